// Storing one step of a vtable column with 1,000,000 parent combinations.
// Argument 0: the column's own row count (1: the slice is contiguous; 12: it
// is strided); argument 1: the value's element count (1: broadcast).

#include <cstdint>
#include <utility>

#include <benchmark/benchmark.h>

#include "columns/column.hpp"
#include "columns/store.hpp"

namespace {

constexpr std::uint64_t kCombinations = 1'000'000;

template <class Dst, class Src>
void storeStep(benchmark::State& state) {
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  const auto m = static_cast<std::uint64_t>(state.range(1));
  auto destination = keelo::Column::create(keelo::dataTypeOf<Dst>, {rows, kCombinations});
  auto source = keelo::NdArray<Src>::create({m});
  if (!destination || !source) {
    state.SkipWithError("allocation failed");
    return;
  }
  Src* in = source->data();
  for (std::uint64_t i = 0; i < m; ++i) in[i] = static_cast<Src>(i % 1000) + static_cast<Src>(0.5);
  keelo::Column value(std::move(*source));
  // Touch every page first so that the loop measures stores, not page faults.
  destination->visit([](auto& array) { array.fill({}); });
  std::uint64_t step = 0;
  for (auto _ : state) {
    auto stored = keelo::storeColumn(*destination, step, value);
    benchmark::DoNotOptimize(stored);
    step = step + 1 == rows ? 0 : step + 1;
  }
  benchmark::ClobberMemory();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCombinations));
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rows", "m"});
  for (std::int64_t rows : {1, 12}) {
    b->Args({rows, static_cast<std::int64_t>(kCombinations)});
    b->Args({rows, 1});
  }
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(storeStep<double, double>)->Name("store_f64_from_f64")->Apply(shapes);
BENCHMARK(storeStep<double, std::int64_t>)->Name("store_f64_from_i64")->Apply(shapes);
BENCHMARK(storeStep<std::int64_t, double>)->Name("store_i64_from_f64")->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();

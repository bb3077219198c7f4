// Special-function kernels over one step of a vtable with 1,000,000 parent
// combinations, each next to its memory floor: the same result bytes written
// once by std::fill. The ratio kernel / floor is the figure to watch.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "columns/value_view.hpp"
#include "functions/special_functions.hpp"

namespace {

using keelo::DataType;
using keelo::SpecialFunction;

constexpr std::uint64_t kCombinations = 1'000'000;

// Borrows the vector's storage, which must stay alive while the kernel runs. With `rows` left at 1
// the view holds one value per combination, or a literal if the vector has a single element.
template <class T>
keelo::ValueView view(const std::vector<T>& values, DataType type, std::uint64_t rows = 1) {
  return {type, values.data(), values.size(), rows};
}

template <class R>
void runKernel(benchmark::State& state, SpecialFunction fn, DataType resultType, std::vector<keelo::ValueView> args) {
  std::vector<DataType> types;
  for (const auto& arg : args) types.push_back(arg.type);
  // The lookup uses the types tagged on the views themselves, so the kernel chosen and the
  // arguments it receives cannot disagree.
  keelo::Kernel kernel = keelo::findSpecialFunctionKernel(fn, resultType, types);
  std::vector<R> result(kCombinations);
  const keelo::ResultView out{resultType, result.data(), kCombinations, 1};
  // One call before timing checks both the lookup and the fault result; the null test comes first
  // so that the call is not made through a null pointer. The timed loop repeats the same call on
  // the same data and need not check again.
  if (kernel == nullptr || kernel(args, out) != keelo::KernelFault::none) {
    state.SkipWithError("kernel failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel(args, out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCombinations));
}

template <class R>
void memoryFloor(benchmark::State& state) {
  std::vector<R> result(kCombinations);
  for (auto _ : state) {
    std::fill(result.begin(), result.end(), R{1});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCombinations));
}

// Repeats a ramp from -100 to 269.63 every 1000 elements. Elements 0 to 270 are negative (270
// gives about -0.1) and 271 is the first positive one, so both signs reach the kernels.
std::vector<double> ramp(std::uint64_t count) {
  std::vector<double> values(count);
  for (std::uint64_t i = 0; i < count; ++i) values[i] = static_cast<double>(i % 1000) * 0.37 - 100.0;
  return values;
}

void floorAligned(benchmark::State& state) {
  const auto x = ramp(kCombinations);
  runKernel<std::int32_t>(state, SpecialFunction::floor, DataType::i32, {view(x, DataType::f64)});
}

void modAlignedByLiteral(benchmark::State& state) {
  std::vector<std::int64_t> a(kCombinations);
  // Runs from -500000 to 499999, so half of the dividends are negative and the sign handling is
  // part of the time.
  for (std::uint64_t i = 0; i < kCombinations; ++i) a[i] = static_cast<std::int64_t>(i) - 500000;
  const std::vector<std::int64_t> b = {12};
  runKernel<std::int64_t>(state, SpecialFunction::mod, DataType::i64, {view(a, DataType::i64), view(b, DataType::i64)});
}

void maxAlignedByLiteral(benchmark::State& state) {
  const auto x = ramp(kCombinations);
  // Zero lies inside the ramp: 271 of 1000 results come from the literal, the rest from x.
  const std::vector<double> zero = {0.0};
  runKernel<double>(state, SpecialFunction::max, DataType::f64, {view(x, DataType::f64), view(zero, DataType::f64)});
}

void ifAligned(benchmark::State& state) {
  const auto x = ramp(kCombinations);
  // Bytes rather than std::vector<bool>, which packs its bits and has no data() pointer to build a
  // view from.
  std::vector<unsigned char> cond(kCombinations);
  // True for one element in three, starting with the first. Both arms below view the same x, so
  // the choice alters the element read but not the result.
  for (std::uint64_t i = 0; i < kCombinations; ++i) cond[i] = i % 3 == 0;
  const keelo::ValueView c{DataType::boolean, cond.data(), kCombinations, 1};
  runKernel<double>(state, SpecialFunction::if_, DataType::f64, {c, view(x, DataType::f64), view(x, DataType::f64)});
}

void sumGroupsOf12(benchmark::State& state) {
  // 12,000,000 inputs reduce to 1,000,000 sums. The item rate counts the sums, so it is not a rate
  // per value read.
  const auto x = ramp(kCombinations * 12);
  runKernel<double>(state, SpecialFunction::sum, DataType::f64, {view(x, DataType::f64, 12)});
}

BENCHMARK(memoryFloor<std::int32_t>)->Name("floor_memory_i32")->Unit(benchmark::kMicrosecond);
// Here "floor" in the name is the rounding function, while the names starting with floor_memory
// are the write baselines.
BENCHMARK(floorAligned)->Name("floor_f64_aligned")->Unit(benchmark::kMicrosecond);
BENCHMARK(memoryFloor<std::int64_t>)->Name("floor_memory_i64")->Unit(benchmark::kMicrosecond);
BENCHMARK(modAlignedByLiteral)->Name("mod_i64_aligned_literal")->Unit(benchmark::kMicrosecond);
// Serves as baseline for the three f64 kernels registered after it.
BENCHMARK(memoryFloor<double>)->Name("floor_memory_f64")->Unit(benchmark::kMicrosecond);
BENCHMARK(maxAlignedByLiteral)->Name("max_f64_aligned_literal")->Unit(benchmark::kMicrosecond);
BENCHMARK(ifAligned)->Name("if_f64_aligned")->Unit(benchmark::kMicrosecond);
BENCHMARK(sumGroupsOf12)->Name("sum_f64_groups_of_12")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

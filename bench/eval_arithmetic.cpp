// One step of an arithmetic or comparison operator over 1,000,000 parent
// combinations, next to the memory floor: the same result bytes written once.
// "aligned": both operands hold one value per combination; "broadcast": the
// right operand is a literal; "grouped": a range of 4 rows per combination
// compared with one value per combination.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "eval/arithmetic.hpp"

namespace {

using keelo::DataType;
using keelo::KernelFault;
using keelo::ResultView;
using keelo::ValueView;

// Large enough that a f64 result takes 8,000,000 bytes, so the time of a step is mostly the
// element loop and memory traffic, not the cost of the kernel call.
constexpr std::uint64_t kCombinations = 1'000'000;

// Fills a vector with whole numbers from 1 to 1000 in a fixed, scattered order. The multiplier
// leaves 761 modulo 1000, which shares no factor with 1000, so 1000 consecutive elements hit each
// value once before the pattern repeats. With salt 1 the first two elements are 2 and 763; with
// salt 2 they are 3 and 764. The small range keeps integer sums far from overflow, and the added 1
// keeps zero out.
template <class T>
std::vector<T> values(std::uint64_t count, std::uint64_t salt) {
  std::vector<T> v(count);
  for (std::uint64_t i = 0; i < count; ++i) v[i] = static_cast<T>((i * 2654435761u + salt) % 1000) + static_cast<T>(1);
  return v;
}

// Wraps a vector without copying it: the view holds the vector's pointer, so the vector must
// outlive the benchmark loop. `type` has to name the same element type as T, because nothing here
// compares the two. `rows` is the row count per combination, not the total, which comes from the
// vector's size.
template <class T>
ValueView viewOf(const std::vector<T>& v, DataType type, std::uint64_t rows) {
  return {type, v.data(), v.size(), rows};
}

// Runs `kernel` on the two operand views into a result of `count` elements of R.
template <class R>
void runKernel(benchmark::State& state, keelo::Kernel kernel, DataType resultType, ValueView leftView,
               ValueView rightView, std::uint64_t count, std::uint64_t rows) {
  // SkipWithError only marks the run as failed, so the return is what keeps the loop below from
  // calling through a null pointer.
  if (kernel == nullptr) {
    state.SkipWithError("no kernel");
    return;
  }
  auto out = std::make_unique<R[]>(count);  // zero-filled: every page touched before timing
  const ValueView args[] = {leftView, rightView};
  // `resultType` must describe R, since the buffer is sized by R while the kernel sees just the
  // tag. Each iteration writes over this same buffer.
  const ResultView result{resultType, out.get(), count, rows};
  for (auto _ : state) {
    KernelFault fault = kernel(std::span<const ValueView>(args), result);
    // The fault is tested inside the timed loop, at the cost of one comparison per million or more
    // elements. A run that faults is reported as an error, not as a misleadingly short time.
    if (fault != KernelFault::none) {
      state.SkipWithError("kernel fault");
      return;
    }
    // Handing the pointer to DoNotOptimize makes the buffer visible from outside, and
    // ClobberMemory then forces the pending writes to count as read; the stores cannot be dropped
    // as dead.
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  // Items are result elements, not combinations: the grouped comparison counts 4,000,000 per
  // iteration, the others 1,000,000.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  // Counts the bytes of the result and leaves out those read from the operands, so that the rate
  // can be set against writeFloor's, which is computed the same way.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * sizeof(R)));
}

void f64PlusAligned(benchmark::State& state) {
  const auto a = values<double>(kCombinations, 1);
  const auto b = values<double>(kCombinations, 2);
  runKernel<double>(state, keelo::findArithmeticKernel(keelo::ArithmeticOp::plus, DataType::f64, DataType::f64, DataType::f64),
                    DataType::f64, viewOf(a, DataType::f64, 1), viewOf(b, DataType::f64, 1), kCombinations, 1);
}

void f64TimesAligned(benchmark::State& state) {
  const auto a = values<double>(kCombinations, 1);
  const auto b = values<double>(kCombinations, 2);
  runKernel<double>(state, keelo::findArithmeticKernel(keelo::ArithmeticOp::times, DataType::f64, DataType::f64, DataType::f64),
                    DataType::f64, viewOf(a, DataType::f64, 1), viewOf(b, DataType::f64, 1), kCombinations, 1);
}

void f64PlusBroadcast(benchmark::State& state) {
  const auto a = values<double>(kCombinations, 1);
  // A vector of one element is what makes this the broadcast case: its view has an element count
  // of 1 against 1,000,000 on the left.
  const std::vector<double> b{0.5};
  runKernel<double>(state, keelo::findArithmeticKernel(keelo::ArithmeticOp::plus, DataType::f64, DataType::f64, DataType::f64),
                    DataType::f64, viewOf(a, DataType::f64, 1), viewOf(b, DataType::f64, 1), kCombinations, 1);
}

void f64TimesBroadcast(benchmark::State& state) {
  const auto a = values<double>(kCombinations, 1);
  const std::vector<double> b{0.5};
  runKernel<double>(state, keelo::findArithmeticKernel(keelo::ArithmeticOp::times, DataType::f64, DataType::f64, DataType::f64),
                    DataType::f64, viewOf(a, DataType::f64, 1), viewOf(b, DataType::f64, 1), kCombinations, 1);
}

// The operands never exceed 1000, so the largest sum stays below 2001 and cannot overflow; the run
// times the path without a fault.
void i64PlusAligned(benchmark::State& state) {
  const auto a = values<std::int64_t>(kCombinations, 1);
  const auto b = values<std::int64_t>(kCombinations, 2);
  runKernel<std::int64_t>(
      state, keelo::findArithmeticKernel(keelo::ArithmeticOp::plus, DataType::i64, DataType::i64, DataType::i64),
      DataType::i64, viewOf(a, DataType::i64, 1), viewOf(b, DataType::i64, 1), kCombinations, 1);
}

void i64PlusBroadcast(benchmark::State& state) {
  const auto a = values<std::int64_t>(kCombinations, 1);
  const std::vector<std::int64_t> b{7};
  runKernel<std::int64_t>(
      state, keelo::findArithmeticKernel(keelo::ArithmeticOp::plus, DataType::i64, DataType::i64, DataType::i64),
      DataType::i64, viewOf(a, DataType::i64, 1), viewOf(b, DataType::i64, 1), kCombinations, 1);
}

// Mixes a signed 32-bit left operand with an unsigned 64-bit right one and stores 32-bit results.
// The values are at most 1000 on both sides, so each sum fits the narrower type.
void i32PlusUsizeAligned(benchmark::State& state) {
  const auto a = values<std::int32_t>(kCombinations, 1);
  const auto b = values<std::uint64_t>(kCombinations, 2);
  runKernel<std::int32_t>(
      state, keelo::findArithmeticKernel(keelo::ArithmeticOp::plus, DataType::i32, DataType::i32, DataType::usize),
      DataType::i32, viewOf(a, DataType::i32, 1), viewOf(b, DataType::usize, 1), kCombinations, 1);
}

// The salts differ by one, so b is a + 1 except where a is 1000 and b wraps to 1. The comparison
// is therefore true for 999 of 1000 elements.
void f64LtAligned(benchmark::State& state) {
  const auto a = values<double>(kCombinations, 1);
  const auto b = values<double>(kCombinations, 2);
  runKernel<bool>(state, keelo::findComparisonKernel(keelo::ComparisonOp::lt, DataType::f64, DataType::f64),
                  DataType::boolean, viewOf(a, DataType::f64, 1), viewOf(b, DataType::f64, 1), kCombinations, 1);
}

void i64LtBroadcast(benchmark::State& state) {
  const auto a = values<std::int64_t>(kCombinations, 1);
  // Against values spread evenly over 1 to 1000, `< 500` holds for 499 of 1000, in scattered
  // order, so a kernel that branched on the outcome would predict poorly.
  const std::vector<std::int64_t> b{500};
  runKernel<bool>(state, keelo::findComparisonKernel(keelo::ComparisonOp::lt, DataType::i64, DataType::i64),
                  DataType::boolean, viewOf(a, DataType::i64, 1), viewOf(b, DataType::i64, 1), kCombinations, 1);
}

// The left view has 4,000,000 elements in groups of 4 rows, the right one a single value per
// group. The result keeps the left's shape, hence rows * kCombinations elements and `rows` passed
// on to the result view.
void f64GtGrouped(benchmark::State& state) {
  constexpr std::uint64_t rows = 4;
  const auto a = values<double>(rows * kCombinations, 1);
  const auto b = values<double>(kCombinations, 2);
  runKernel<bool>(state, keelo::findComparisonKernel(keelo::ComparisonOp::gt, DataType::f64, DataType::f64),
                  DataType::boolean, viewOf(a, DataType::f64, rows), viewOf(b, DataType::f64, 1),
                  rows * kCombinations, rows);
}

// The floor: the result's bytes written once.
template <class T>
void writeFloor(benchmark::State& state) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  // make_unique zero-fills the array, so its pages are already touched when timing starts, as in
  // runKernel.
  auto out = std::make_unique<T[]>(count);
  for (auto _ : state) {
    std::memset(static_cast<void*>(out.get()), 0, count * sizeof(T));
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * sizeof(T)));
}

// Benchmarks run in the order they are registered, so a floor is printed just ahead of the kernels
// whose results have its element width. Keep that order when adding one.
BENCHMARK(writeFloor<double>)->Name("floor_write_8B")->Arg(kCombinations)->Unit(benchmark::kMicrosecond);
BENCHMARK(f64PlusAligned)->Name("f64_plus_aligned")->Unit(benchmark::kMicrosecond);
BENCHMARK(f64TimesAligned)->Name("f64_times_aligned")->Unit(benchmark::kMicrosecond);
BENCHMARK(f64PlusBroadcast)->Name("f64_plus_broadcast")->Unit(benchmark::kMicrosecond);
BENCHMARK(f64TimesBroadcast)->Name("f64_times_broadcast")->Unit(benchmark::kMicrosecond);
BENCHMARK(i64PlusAligned)->Name("i64_plus_aligned_checked")->Unit(benchmark::kMicrosecond);
BENCHMARK(i64PlusBroadcast)->Name("i64_plus_broadcast_checked")->Unit(benchmark::kMicrosecond);
BENCHMARK(writeFloor<std::int32_t>)->Name("floor_write_4B")->Arg(kCombinations)->Unit(benchmark::kMicrosecond);
BENCHMARK(i32PlusUsizeAligned)->Name("i32_plus_usize_aligned_checked")->Unit(benchmark::kMicrosecond);
BENCHMARK(writeFloor<bool>)->Name("floor_write_1B")->Arg(kCombinations)->Unit(benchmark::kMicrosecond);
BENCHMARK(f64LtAligned)->Name("f64_lt_aligned")->Unit(benchmark::kMicrosecond);
BENCHMARK(i64LtBroadcast)->Name("i64_lt_broadcast")->Unit(benchmark::kMicrosecond);
// The grouped comparison writes four booleans per combination, so it needs a floor of 4,000,000
// bytes instead of the 1,000,000 used above.
BENCHMARK(writeFloor<bool>)->Name("floor_write_1B_x4")->Arg(4 * kCombinations)->Unit(benchmark::kMicrosecond);
BENCHMARK(f64GtGrouped)->Name("f64_gt_grouped_4_rows")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

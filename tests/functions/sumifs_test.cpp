/*
 * Checks the sumifs kernel, which adds the values of the rows where each condition is true. The
 * second argument of col and dates gives the rows per group, and each combination sums its own
 * group, so values and conditions must hold matching groups. The tests fix the order and precision
 * of float sums, the zero of an empty sum, overflow limited to matching rows, and the value types
 * that bind.
 */
#include <limits>

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

TEST(Sumifs, AddsTheMatchingValuesInRowOrderInTheResultPrecision) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Rows 0, 2, 4 match both conditions; row 1's NaN and row 3's 1000 do not.
  const Arg values = col<float>({16777216.0f, nan, 1.0f, 1000.0f, 1.0f}, 5);
  // The NaN in the last row counts as true, so that row is added.
  const Arg c1 = col<double>({1, 1, 2, 0, std::numeric_limits<double>::quiet_NaN()}, 5);
  const Arg c2 = col<std::int64_t>({1, 0, 1, 1, 1}, 5);
  Outcome out = call(SF::sumifs, DataType::f32, 1, {values, c1, c2});
  ASSERT_EQ(out.fault, KernelFault::none);
  // 16777216 + 1 rounds back to 16777216 in f32, twice in a row. Adding the two ones first, or
  // summing in f64, would give 16777218.
  EXPECT_EQ(out.at<float>(0), 16777216.0f);  // each + 1 is lost to f32 rounding
  // A group matching only -0.0 gives +0.0; one without matches gives +0.0.
  Outcome zeros = call(SF::sumifs, DataType::f64, 2, {col<double>({-0.0, 3.0, -0.0, 4.0}, 2), col<bool>({true, false, false, false}, 2)});
  // The total starts from +0.0, and +0.0 plus -0.0 is +0.0, so the sign of the only matching value
  // does not show.
  EXPECT_TRUE(sameElement(zeros.at<double>(0), 0.0));
  EXPECT_TRUE(sameElement(zeros.at<double>(1), 0.0));
}

TEST(Sumifs, CountsTrueValuesAndSumsDateSeconds) {
  Outcome count = call(SF::sumifs, DataType::usize, 1,
                       {col<bool>({true, true, false, true}, 4), col<std::int32_t>({1, 0, 1, 1}, 4)});
  // Row 1 is true but its condition is 0, and row 2 matches but holds false, which leaves rows 0
  // and 3.
  EXPECT_EQ(count.at<std::uint64_t>(0), 2u);
  Outcome days = call(SF::sumifs, DataType::date, 1, {dates({86400, 172800, 5}, 3), dates({1, 1, 0}, 3)});
  EXPECT_EQ(days.at<Date>(0), static_cast<Date>(3 * 86400));
}

TEST(Sumifs, SumsEachParentCombinationsGroupAlone) {
  // Six values in groups of three serve two combinations: the first adds 1 and 3, the second 20
  // and 30.
  const Arg values = col<std::int64_t>({1, 2, 3, 10, 20, 30}, 3);
  const Arg cond = col<std::int32_t>({1, 0, 1, 0, 1, 1}, 3);
  Outcome out = call(SF::sumifs, DataType::i64, 2, {values, cond});
  EXPECT_EQ(out.at<std::int64_t>(0), 4);
  EXPECT_EQ(out.at<std::int64_t>(1), 50);
  // The result written over a one-row condition temporary of the same type.
  Outcome inPlace = callInPlace(SF::sumifs, DataType::i64, 3,
                                {col<std::int64_t>({5, 6, 7}), col<std::int64_t>({1, 0, 2})}, 1);
  EXPECT_EQ(inPlace.at<std::int64_t>(0), 5);
  // Its condition is 0, so nothing is added. The condition at each position has to be read before
  // the result lands on it.
  EXPECT_EQ(inPlace.at<std::int64_t>(1), 0);
  EXPECT_EQ(inPlace.at<std::int64_t>(2), 7);
}

TEST(Sumifs, FaultsOnIntegerOverflowAndOnGroupShape) {
  EXPECT_EQ(call(SF::sumifs, DataType::i32, 1, {col<std::int32_t>({INT32_MAX, 1}, 2), col<bool>({true, true}, 2)}).fault,
            KernelFault::overflow);
  // Overflow only counts at matching rows.
  EXPECT_EQ(call(SF::sumifs, DataType::i32, 1, {col<std::int32_t>({INT32_MAX, 1}, 2), col<bool>({true, false}, 2)}).fault,
            KernelFault::none);
  // The exact sum is 2^64, which would wrap to 0 in a usize.
  EXPECT_EQ(call(SF::sumifs, DataType::usize, 1,
                 {col<std::uint64_t>({UINT64_MAX, 1}, 2), col<bool>({true, true}, 2)})
                .fault,
            KernelFault::overflow);
  EXPECT_EQ(call(SF::sumifs, DataType::date, 1, {dates({INT64_MIN, -1}, 2), col<bool>({true, true}, 2)}).fault,
            KernelFault::overflow);
  // Three combinations of two rows need six elements, but there are three values and two
  // conditions.
  EXPECT_EQ(call(SF::sumifs, DataType::i64, 3, {col<std::int64_t>({1, 2, 3}, 2), col<bool>({true, true}, 2)}).fault,
            KernelFault::groupShape);
  // An empty range sums to 0 in every combination.
  Outcome none = call(SF::sumifs, DataType::f32, 2, {empty(DataType::f32), empty(DataType::i32)});
  // Unlike the kernels that fault on an empty argument, a sum over no rows is valid.
  EXPECT_EQ(none.fault, KernelFault::none);
  EXPECT_TRUE(sameElement(none.at<float>(1), 0.0f));
}

TEST(Sumifs, BindsValuesOfTheResultTypeOrBool) {
  const DataType boolValues[] = {DataType::boolean, DataType::i32};
  EXPECT_NE(findSpecialFunctionKernel(SF::sumifs, DataType::usize, boolValues), nullptr);
  EXPECT_NE(findSpecialFunctionKernel(SF::sumifs, DataType::f64, boolValues), nullptr);
  const DataType strings[] = {DataType::string, DataType::i32};
  EXPECT_EQ(findSpecialFunctionKernel(SF::sumifs, DataType::string, strings), nullptr);
  // Values are not widened to the result type: i32 values under an i64 result bind nothing, while
  // bool values bind as counts.
  const DataType otherValues[] = {DataType::i32, DataType::i32};
  EXPECT_EQ(findSpecialFunctionKernel(SF::sumifs, DataType::i64, otherValues), nullptr);
}

}  // namespace
}  // namespace keelo::kernel_tests

/*
 * Runs the sum, minRange, maxRange and rows kernels on small columns and checks their results and
 * faults. A reduction argument stores its groups back to back: the first `rows` elements belong to
 * result element 0, the next `rows` to element 1, and so on. The tests go from this grouping, also
 * with the result written over the argument, to precision, overflow, NaN and empty ranges, and
 * then to the shapes that are refused. The last test covers rows, which depends on the row count
 * alone.
 */
#include <limits>

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

// With two rows per group the six values split into {1, 2}, {-5, 7} and {4, 4}, so the sums are 3,
// 2 and 8.
TEST(GroupReductions, ReduceEachParentCombinationsOwnGroup) {
  // Three combinations of two rows.
  const Arg values = col<std::int64_t>({1, 2, -5, 7, 4, 4}, 2);
  struct Case {
    SF fn;
    std::int64_t expected[3];
  };
  for (const Case& c : {Case{SF::sum, {3, 2, 8}}, Case{SF::minRange, {1, -5, 4}}, Case{SF::maxRange, {2, 7, 4}}}) {
    Outcome out = call(c.fn, DataType::i64, 3, {values});
    ASSERT_EQ(out.fault, KernelFault::none);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(out.at<std::int64_t>(e), c.expected[e]) << static_cast<int>(c.fn) << " " << e;
  }
  // A one-element argument (a literal inside a vtable) is every group.
  Outcome literal = call(SF::sum, DataType::f64, 3, {col<double>({5.0})});
  // The single element is used once per result, not once per combination: the sum stays 5 and does
  // not grow to 15.
  for (int e = 0; e < 3; ++e) EXPECT_EQ(literal.at<double>(e), 5.0);
}

// Each group is one element, stored exactly where its result goes. A kernel that wrote its start
// value there before reading would lose the input, and sum would give 0 instead of 1.5.
TEST(GroupReductions, ResultSharingTheArgumentReadsTheGroupFirst) {
  for (SF fn : {SF::sum, SF::minRange, SF::maxRange}) {
    Outcome out = callInPlace(fn, DataType::f32, 3, {col<float>({1.5f, -2.0f, 3.0f})}, 0);
    EXPECT_EQ(out.at<float>(0), 1.5f);
    EXPECT_EQ(out.at<float>(1), -2.0f);
    EXPECT_EQ(out.at<float>(2), 3.0f);
  }
}

// Neighbouring f32 values are 2 apart from 16777216 on, so each added 1 is a tie that rounds back
// to the even 16777216. Accumulating in f64 and narrowing at the end would give 16777218 and fail
// here.
TEST(Sum, AddsInTheResultTypesPrecisionAndCountsTrueElements) {
  // 16777216 + 1 + 1 stays 16777216 in f32 and is 16777218 in f64.
  EXPECT_EQ(call(SF::sum, DataType::f32, 1, {col<float>({16777216.0f, 1.0f, 1.0f}, 3)}).at<float>(0), 16777216.0f);
  EXPECT_EQ(call(SF::sum, DataType::f64, 1, {col<double>({16777216.0, 1.0, 1.0}, 3)}).at<double>(0), 16777218.0);
  // A sum carries NaN through, while the range reductions below skip it.
  EXPECT_TRUE(std::isnan(call(SF::sum, DataType::f64, 1, {col<double>({1.0, std::nan("")}, 2)}).at<double>(0)));
  // The groups are {true, false, true} and {true, true, true}; the second one counts 3.
  EXPECT_EQ(call(SF::sum, DataType::usize, 2, {col<bool>({true, false, true, true, true, true}, 3)}).at<std::uint64_t>(1),
            3u);
  EXPECT_EQ(call(SF::sum, DataType::date, 1, {dates({86400, 172800}, 2)}).at<Date>(0), static_cast<Date>(259200));
}

// The running sum is checked at every step, not just the total. INT32_MAX, 1, -1 faults at the
// second element although the total would fit, while INT32_MAX, -1, 1 never leaves the range.
// Element order therefore decides the outcome.
TEST(Sum, FaultsWhenAnIntegerSumLeavesItsType) {
  EXPECT_EQ(call(SF::sum, DataType::i32, 1, {col<std::int32_t>({INT32_MAX, 1}, 2)}).fault, KernelFault::overflow);
  EXPECT_EQ(call(SF::sum, DataType::i32, 1, {col<std::int32_t>({INT32_MAX, 1, -1}, 3)}).fault, KernelFault::overflow);
  EXPECT_EQ(call(SF::sum, DataType::i64, 1, {col<std::int64_t>({INT64_MIN, -1}, 2)}).fault, KernelFault::overflow);
  EXPECT_EQ(call(SF::sum, DataType::usize, 1, {col<std::uint64_t>({UINT64_MAX, 1}, 2)}).fault, KernelFault::overflow);
  EXPECT_EQ(call(SF::sum, DataType::date, 1, {dates({INT64_MAX, 1}, 2)}).fault, KernelFault::overflow);
  EXPECT_EQ(call(SF::sum, DataType::i32, 1, {col<std::int32_t>({INT32_MAX, -1, 1}, 3)}).fault, KernelFault::none);
}

TEST(RangeReductions, SkipNaNAndGiveTheStartValueForEmptyGroups) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(call(SF::maxRange, DataType::f64, 1, {col<double>({1.0, nan, 3.0}, 3)}).at<double>(0), 3.0);
  EXPECT_EQ(call(SF::minRange, DataType::f64, 1, {col<double>({nan, 2.0, nan}, 3)}).at<double>(0), 2.0);
  // With nothing but NaN in the group the start value is left over: the lowest finite f64, neither
  // NaN nor minus infinity.
  EXPECT_EQ(call(SF::maxRange, DataType::f64, 1, {col<double>({nan, nan}, 2)}).at<double>(0),
            std::numeric_limits<double>::lowest());
  EXPECT_EQ(call(SF::minRange, DataType::i64, 1, {col<std::int64_t>({4, -2, 7}, 3)}).at<std::int64_t>(0), -2);
  // Dates compare as signed seconds, so -30 is the smallest.
  EXPECT_EQ(call(SF::minRange, DataType::date, 1, {dates({500, -30, 20}, 3)}).at<Date>(0), static_cast<Date>(-30));
  // usize compares unsigned.
  EXPECT_EQ(call(SF::maxRange, DataType::usize, 1, {col<std::uint64_t>({1, UINT64_MAX}, 2)}).at<std::uint64_t>(0),
            UINT64_MAX);

  // Reading element 1 of two shows that the start value reaches every result; an unwritten one
  // would still hold the 0xA5 marker bytes.
  EXPECT_EQ(call(SF::maxRange, DataType::f32, 2, {empty(DataType::f32)}).at<float>(1), std::numeric_limits<float>::lowest());
  EXPECT_EQ(call(SF::minRange, DataType::f32, 2, {empty(DataType::f32)}).at<float>(1), std::numeric_limits<float>::max());
  EXPECT_EQ(call(SF::maxRange, DataType::i32, 1, {empty(DataType::i32)}).at<std::int32_t>(0), INT32_MIN);
  EXPECT_EQ(call(SF::minRange, DataType::i32, 1, {empty(DataType::i32)}).at<std::int32_t>(0), INT32_MAX);
  EXPECT_EQ(call(SF::maxRange, DataType::date, 1, {empty(DataType::date)}).at<Date>(0), static_cast<Date>(INT64_MIN));
  EXPECT_EQ(call(SF::minRange, DataType::date, 1, {empty(DataType::date)}).at<Date>(0), static_cast<Date>(INT64_MAX));
  // The lowest unsigned value is 0, so an empty maximum of usize looks the same as a real maximum
  // of 0.
  EXPECT_EQ(call(SF::maxRange, DataType::usize, 1, {empty(DataType::usize)}).at<std::uint64_t>(0), 0u);
  EXPECT_EQ(call(SF::minRange, DataType::usize, 1, {empty(DataType::usize)}).at<std::uint64_t>(0), UINT64_MAX);
  EXPECT_EQ(call(SF::maxRange, DataType::boolean, 1, {empty(DataType::boolean)}).at<bool>(0), false);
  EXPECT_EQ(call(SF::minRange, DataType::boolean, 1, {empty(DataType::boolean)}).at<bool>(0), true);
  EXPECT_EQ(call(SF::sum, DataType::i64, 1, {empty(DataType::i64)}).at<std::int64_t>(0), 0);
}

// As false orders below true, the maximum is true if one element is, and the minimum only if all
// are. The groups {true, false}, {true, true} and {false, false} cover the mixed and both uniform
// cases.
TEST(RangeReductions, BoolGroupsAreAnyAndAll) {
  const Arg groups = col<bool>({true, false, true, true, false, false}, 2);
  Outcome any = call(SF::maxRange, DataType::boolean, 3, {groups});
  Outcome all = call(SF::minRange, DataType::boolean, 3, {groups});
  const bool anyExpected[] = {true, true, false};
  const bool allExpected[] = {false, true, false};
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(any.at<bool>(e), anyExpected[e]);
    EXPECT_EQ(all.at<bool>(e), allExpected[e]);
  }
}

TEST(GroupReductions, RefuseArgumentsWithoutOneGroupPerCombination) {
  for (SF fn : {SF::sum, SF::minRange, SF::maxRange}) {
    // Four elements in groups of two make two groups, which cannot serve three results.
    EXPECT_EQ(call(fn, DataType::i32, 3, {col<std::int32_t>({1, 2, 3, 4}, 2)}).fault, KernelFault::groupShape);
    EXPECT_EQ(call(fn, DataType::i32, 2, {col<std::int32_t>({1, 2, 3}, 1)}).fault, KernelFault::groupShape);
    // A group of rows without the elements behind it.
    EXPECT_EQ(call(fn, DataType::i32, 1, {empty(DataType::i32, 2)}).fault, KernelFault::groupShape);
    // With no results to fill, the same bad shape is accepted.
    EXPECT_EQ(call(fn, DataType::i32, 0, {empty(DataType::i32, 2)}).fault, KernelFault::none);
  }
}

TEST(Rows, GivesTheFirstAxisLengthOfAnyType) {
  Arg longStrings = strings({"a"});
  // The count stays 1 while the row count says 11, so a kernel that went by the elements would
  // give 1.
  longStrings.rows = 11;  // elements are never read
  Outcome out = call(SF::rows, DataType::i32, 2, {longStrings});
  EXPECT_EQ(out.at<std::int32_t>(0), 11);
  EXPECT_EQ(out.at<std::int32_t>(1), 11);
  // 2^31 is one more than INT32_MAX. It is reported as a conversion fault, not as an overflow.
  Arg huge{DataType::f64, {}, 0, std::uint64_t{1} << 31};
  EXPECT_EQ(call(SF::rows, DataType::i32, 1, {huge}).fault, KernelFault::conversion);
  EXPECT_EQ(call(SF::rows, DataType::i32, 1, {empty(DataType::boolean)}).at<std::int32_t>(0), 0);
}

}  // namespace
}  // namespace keelo::kernel_tests

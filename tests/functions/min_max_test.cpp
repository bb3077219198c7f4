/*
 * Runs the two-argument minimum and maximum kernels through call, which takes a result type, a
 * count of combinations and the argument columns, and reads elements or a fault from the Outcome.
 * The expected results depend on the result type: float results skip a lone NaN, integer results
 * are compared after conversion, and bool results act as logic operators. Other tests cover
 * in-place results, type lists that bind no kernel, and faults raised before any comparison could
 * matter.
 */
#include <limits>

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

TEST(MinMax, FloatsFollowMinNumAndMaxNum) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double first, second, min, max;
  };
  // A NaN loses to a number from either side, so only two NaNs give NaN. Columns three and four
  // hold the expected min and max.
  const Case cases[] = {
      {nan, 2.0, 2.0, 2.0},
      {2.0, nan, 2.0, 2.0},
      {nan, nan, nan, nan},
      {-0.0, 0.0, 0.0, 0.0},  // equal values: the second argument's
      {0.0, -0.0, -0.0, -0.0},
      {-1.5, 3.0, -1.5, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << ", " << c.second);
    const std::vector<Arg> args = {col<double>({c.first}), col<double>({c.second})};
    EXPECT_TRUE(sameElement(call(SF::min, DataType::f64, 1, args).at<double>(0), c.min));
    EXPECT_TRUE(sameElement(call(SF::max, DataType::f64, 1, args).at<double>(0), c.max));
    // The same table serves f32 because 2.0, -1.5, 3.0 and the zeros convert exactly, so narrowing
    // changes no expected value.
    const std::vector<Arg> singles = {col<float>({static_cast<float>(c.first)}), col<float>({static_cast<float>(c.second)})};
    EXPECT_TRUE(sameElement(call(SF::min, DataType::f32, 1, singles).at<float>(0), static_cast<float>(c.min)));
    EXPECT_TRUE(sameElement(call(SF::max, DataType::f32, 1, singles).at<float>(0), static_cast<float>(c.max)));
  }
}

TEST(MinMax, IntegersCompareInTheResultType) {
  // Read as signed, UINT64_MAX would be -1 and win the minimum; expecting 1 pins the unsigned
  // comparison.
  EXPECT_EQ(call(SF::min, DataType::usize, 1, {col<std::uint64_t>({UINT64_MAX}), col<std::uint64_t>({1})})
                .at<std::uint64_t>(0),
            1u);
  EXPECT_EQ(call(SF::max, DataType::i64, 1, {col<std::int32_t>({-3}), col<std::int64_t>({-7})}).at<std::int64_t>(0), -3);
  // Two bools give i32 0 / 1.
  EXPECT_EQ(call(SF::min, DataType::i32, 1, {col<bool>({true}), col<bool>({false})}).at<std::int32_t>(0), 0);
  EXPECT_EQ(call(SF::max, DataType::i32, 1, {col<bool>({true}), col<bool>({false})}).at<std::int32_t>(0), 1);
  // A number with a date is seconds: $max(d, 0) never lies before 1970.
  EXPECT_EQ(call(SF::max, DataType::date, 1, {dates({-86400}), col<std::int64_t>({0})}).at<Date>(0), Date{});
  // A literal is used at every position; a longer argument only below R.
  Outcome out = call(SF::max, DataType::i64, 3, {col<std::int64_t>({1, 5, 2, 99}), col<std::int64_t>({2})});
  // Against the literal 2 the first three elements give 2, 5, 2; the 99 lies at position 3, past
  // the three combinations.
  EXPECT_EQ(out.at<std::int64_t>(0), 2);
  EXPECT_EQ(out.at<std::int64_t>(1), 5);
  EXPECT_EQ(out.at<std::int64_t>(2), 2);
  // The last argument picks the argument whose storage takes the result, here the second. Each
  // position must be read before it is written: min(1, 4) is 1 and min(9, 3) is 3.
  Outcome inPlace = callInPlace(SF::min, DataType::i64, 2, {col<std::int64_t>({1, 9}), col<std::int64_t>({4, 3})}, 1);
  EXPECT_EQ(inPlace.at<std::int64_t>(0), 1);
  EXPECT_EQ(inPlace.at<std::int64_t>(1), 3);
}

TEST(MinMax, BoolResultsAreAndAndOr) {
  const Arg p = col<bool>({true, true, false, false});
  const Arg q = col<bool>({true, false, true, false});
  Outcome lower = call(SF::min, DataType::boolean, 4, {p, q});
  Outcome upper = call(SF::max, DataType::boolean, 4, {p, q});
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(lower.at<bool>(e), p.at<bool>(e) && q.at<bool>(e));
    EXPECT_EQ(upper.at<bool>(e), p.at<bool>(e) || q.at<bool>(e));
  }
  // A bool result needs two bool arguments; with an i32 among them the lookup returns null.
  const DataType mixed[] = {DataType::boolean, DataType::i32};
  EXPECT_EQ(findSpecialFunctionKernel(SF::min, DataType::boolean, mixed), nullptr);
}

TEST(MinMax, FaultsOnUnrepresentableElementsAndEmptyArguments) {
  // 2^31 is one above the i32 maximum, so converting it faults even though the minimum, 0, would
  // fit.
  EXPECT_EQ(call(SF::min, DataType::i32, 1, {col<std::uint64_t>({std::uint64_t{1} << 31}), col<std::int32_t>({0})}).fault,
            KernelFault::conversion);
  EXPECT_EQ(call(SF::max, DataType::date, 1, {dates({0}), col<double>({1e300})}).fault, KernelFault::conversion);
  EXPECT_EQ(call(SF::max, DataType::date, 1, {dates({0}), col<float>({std::numeric_limits<float>::quiet_NaN()})}).fault,
            KernelFault::conversion);
  EXPECT_EQ(call(SF::min, DataType::f64, 2, {empty(DataType::f64), col<double>({1.0})}).fault,
            KernelFault::emptyArgument);
}

}  // namespace
}  // namespace keelo::kernel_tests

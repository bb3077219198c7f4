/*
 * Checks the mod kernel for integer, date and float results, including mixed operand types,
 * faults, and operands of different lengths. Integer and date results take the sign of the
 * divisor, while float results are corrected only for a negative dividend, so the two tables
 * differ on purpose for a positive dividend and a negative divisor. The helper mod handles the
 * single-element cases and checks the fault on each call; tests with several combinations use call
 * and callInPlace directly.
 */
#include <limits>

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

// R sets both the result type asked of the kernel and the type the element is read as, so the two
// cannot drift apart. Where a fault is expected, callers drop the returned value, which then means
// nothing.
template <class R>
R mod(Arg a, Arg b, KernelFault expected = KernelFault::none) {
  Outcome out = call(SF::mod, dataTypeOf<R>, 1, {a, b});
  EXPECT_EQ(out.fault, expected);
  return out.at<R>(0);
}

TEST(Mod, IntegerResultsTakeTheDivisorsSign) {
  struct Case {
    std::int64_t a, b, expected;
  };
  // The truncated remainder gains the divisor when it is nonzero and the signs differ: -5 by 3
  // leaves -2, and -2 + 3 is 1; 5 by -3 leaves 2, and 2 - 3 is -1. An exact division such as -6 by
  // 3 must stay 0.
  const Case cases[] = {{-5, 3, 1}, {5, -3, -1}, {-5, -3, -2}, {5, 3, 2}, {-6, 3, 0}, {7, 2, 1}, {2, 7, 2},
                        {7, -2, -1}, {-7, 2, 1}, {25, 12, 1}, {24, 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " mod " << c.b);
    EXPECT_EQ(mod<std::int64_t>(col<std::int64_t>({c.a}), col<std::int64_t>({c.b})), c.expected);
    EXPECT_EQ(mod<std::int32_t>(col<std::int32_t>({static_cast<std::int32_t>(c.a)}),
                                col<std::int32_t>({static_cast<std::int32_t>(c.b)})),
              c.expected);
    EXPECT_EQ(mod<Date>(dates({c.a}), col<std::int64_t>({c.b})), static_cast<Date>(c.expected));
  }
  // 18446744073709551615 ends in 5, hence 5. Treated as a signed -1 it would give 9.
  EXPECT_EQ(mod<std::uint64_t>(col<std::uint64_t>({UINT64_MAX}), col<std::uint64_t>({10})), 5u);
  // bool counts 1 in the other operand's type; two bools give i32.
  EXPECT_EQ(mod<std::int64_t>(col<bool>({true}), col<std::int64_t>({2})), 1);
  EXPECT_EQ(mod<std::int32_t>(col<std::uint64_t>({7}), col<bool>({true})), 0);
}

TEST(Mod, FloatResultsCorrectNegativeDividends) {
  struct Case {
    double a, b, expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A positive dividend keeps the plain remainder, so 5.0 by -3.0 is 2.0 where the integer table
  // has -1. The negative rows follow fmod(fmod(a, b) + b, b): -5.0 by 3.0 gives -2, then 1. With
  // an infinite divisor that sum becomes infinite, which is why -1.0 gives NaN while 1.0 stays
  // 1.0.
  const Case cases[] = {{-5.0, 3.0, 1.0}, {5.5, 2.0, 1.5},  {5.0, -3.0, 2.0}, {-5.0, -3.0, -2.0}, {-0.5, 3.0, 2.5},
                        {-6.0, 3.0, 0.0}, {-7.5, 2.0, 0.5}, {7.5, -2.0, 1.5}, {1.0, 0.0, nan},    {-1.0, inf, nan},
                        {1.0, inf, 1.0},  {inf, 2.0, nan},  {nan, 2.0, nan}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " mod " << c.b);
    EXPECT_TRUE(sameElement(mod<double>(col<double>({c.a}), col<double>({c.b})), c.expected));
    EXPECT_TRUE(sameElement(mod<float>(col<float>({static_cast<float>(c.a)}), col<float>({static_cast<float>(c.b)})),
                            static_cast<float>(c.expected)));
  }
  // Mixed operands convert to the promoted type first.
  EXPECT_NEAR(mod<double>(col<double>({7.9}), col<std::int64_t>({2})), 1.9, 1e-12);
  // 7 less two times 2.5 is exactly 2.0, so this can be compared without a tolerance, unlike 7.9,
  // which has no exact binary form.
  EXPECT_EQ(mod<double>(col<std::int64_t>({7}), col<double>({2.5})), 2.0);
  // 16777217 becomes 16777216 as an f32 before the remainder.
  EXPECT_EQ(mod<float>(col<std::int64_t>({16777217}), col<float>({2.0f})), 0.0f);
}

TEST(Mod, FaultsOnZeroDivisorsOverflowAndUnrepresentableOperands) {
  mod<std::int32_t>(col<std::int32_t>({5}), col<std::int32_t>({0}), KernelFault::divisionByZero);
  mod<std::int64_t>(col<std::int64_t>({5}), col<bool>({false}), KernelFault::divisionByZero);
  mod<std::uint64_t>(col<std::uint64_t>({5}), col<std::uint64_t>({0}), KernelFault::divisionByZero);
  mod<Date>(dates({5}), dates({0}), KernelFault::divisionByZero);
  // The remainder would be 0, but the quotient 2147483648 does not fit an i32, so the kernel must
  // report overflow.
  mod<std::int32_t>(col<std::int32_t>({INT32_MIN}), col<std::int32_t>({-1}), KernelFault::overflow);
  mod<std::int64_t>(col<std::int64_t>({INT64_MIN}), col<std::int64_t>({-1}), KernelFault::overflow);
  // The divisor is only an i32, yet the pair must be checked at the 64-bit width of the date.
  mod<Date>(dates({INT64_MIN}), col<std::int32_t>({-1}), KernelFault::overflow);
  // usize beyond i64, a float date NaN.
  mod<std::int64_t>(col<std::uint64_t>({std::uint64_t{1} << 63}), col<std::int64_t>({3}), KernelFault::conversion);
  mod<Date>(col<double>({std::nan("")}), dates({3}), KernelFault::conversion);
  EXPECT_EQ(call(SF::mod, DataType::i64, 1, {col<std::int64_t>({1}), empty(DataType::i64)}).fault,
            KernelFault::emptyArgument);
}

TEST(Mod, ReadsEachOperandAtItsOwnPosition) {
  // A literal divisor, a per-combination dividend, and a two-element range
  // wrapping over four combinations.
  Outcome literal = call(SF::mod, DataType::i64, 4, {col<std::int64_t>({5, 6, 7, 8}), col<std::int64_t>({3})});
  // The divisors repeat as 3, 5, 3, 5, which gives 5 mod 3 = 2, 6 mod 5 = 1, 7 mod 3 = 1 and 8 mod
  // 5 = 3.
  Outcome wrapped = call(SF::mod, DataType::i64, 4, {col<std::int64_t>({5, 6, 7, 8}), col<std::int64_t>({3, 5}, 2)});
  Outcome literalDividend = call(SF::mod, DataType::i64, 4, {col<std::int64_t>({9}), col<std::int64_t>({2, 4, 5, 7})});
  const std::int64_t literalExpected[] = {2, 0, 1, 2};
  const std::int64_t wrappedExpected[] = {2, 1, 1, 3};
  const std::int64_t dividendExpected[] = {1, 1, 4, 2};
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(literal.at<std::int64_t>(e), literalExpected[e]);
    EXPECT_EQ(wrapped.at<std::int64_t>(e), wrappedExpected[e]);
    EXPECT_EQ(literalDividend.at<std::int64_t>(e), dividendExpected[e]);
  }
  // The result replaces the dividends. -7 by 4 leaves -3, and adding 4 gives 1.
  Outcome inPlace = callInPlace(SF::mod, DataType::i64, 2, {col<std::int64_t>({7, -7}), col<std::int64_t>({4})}, 0);
  EXPECT_EQ(inPlace.at<std::int64_t>(0), 3);
  EXPECT_EQ(inPlace.at<std::int64_t>(1), 1);
}

}  // namespace
}  // namespace keelo::kernel_tests

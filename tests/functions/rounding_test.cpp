/*
 * Checks the floor and ceiling kernels, which turn a number, bool or date into an i32 or report a
 * conversion fault. A table fixes named edge cases with separate expectations for the two
 * directions, and a second test covers how short arguments repeat over the combinations. The last
 * test sweeps generated values in f64 and f32 and takes std::floor and std::ceil as the reference.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

// One argument with its outcome in both directions. The faults are separate because a value can
// round into range one way and out of it the other. Where a fault is expected, the matching number
// is a filler 0 that is not compared.
struct RoundCase {
  const char* name;
  Arg arg;
  KernelFault floorFault;
  std::int32_t floor;
  KernelFault ceilingFault;
  std::int32_t ceiling;
};

TEST(Rounding, RoundsInTheArgumentsOwnPrecisionAndChecksTheI32Range) {
  constexpr auto ok = KernelFault::none;
  constexpr auto bad = KernelFault::conversion;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The range check applies to the rounded value, not the input: 2147483647.5 floors to
  // 2147483647, which fits, but its ceiling 2147483648 does not. -2147483648.5 is the mirror
  // image, with only the ceiling in range.
  const RoundCase cases[] = {
      {"2.5", col<double>({2.5}), ok, 2, ok, 3},
      {"-2.5", col<double>({-2.5}), ok, -3, ok, -2},
      {"3.0", col<double>({3.0}), ok, 3, ok, 3},
      {"-0.5 ceils to 0", col<double>({-0.5}), ok, -1, ok, 0},
      // 13 / 12 in f32 is 1.0833334: rounded as an f32.
      {"f32 13/12", col<float>({13.0f / 12.0f}), ok, 1, ok, 2},
      // 16777217 rounds to 16777216 as an f32 before any division.
      {"f32 16777217/1", col<float>({16777217.0f / 1.0f}), ok, 16777216, ok, 16777216},
      {"i64", col<std::int64_t>({7}), ok, 7, ok, 7},
      {"i32 min", col<std::int32_t>({INT32_MIN}), ok, INT32_MIN, ok, INT32_MIN},
      {"bool", col<bool>({true}), ok, 1, ok, 1},
      {"date seconds", dates({86400}), ok, 86400, ok, 86400},
      {"usize", col<std::uint64_t>({2147483647}), ok, 2147483647, ok, 2147483647},
      {"f64 2147483647.5", col<double>({2147483647.5}), ok, 2147483647, bad, 0},
      {"f64 -2147483648.5", col<double>({-2147483648.5}), bad, 0, ok, INT32_MIN},
      // The largest f32 below 2^31 is 2147483520; 2^31 itself does not fit.
      {"f32 2^31", col<float>({2147483648.0f}), bad, 0, bad, 0},
      {"f32 NaN", col<float>({nan}), bad, 0, bad, 0},
      {"f64 infinity", col<double>({std::numeric_limits<double>::infinity()}), bad, 0, bad, 0},
      {"i64 2^31", col<std::int64_t>({std::int64_t{1} << 31}), bad, 0, bad, 0},
      {"usize 2^31", col<std::uint64_t>({std::uint64_t{1} << 31}), bad, 0, bad, 0},
      {"date before i32", dates({-2147483649}), bad, 0, bad, 0},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome down = call(SF::floor, DataType::i32, 1, {c.arg});
    Outcome up = call(SF::ceiling, DataType::i32, 1, {c.arg});
    EXPECT_EQ(down.fault, c.floorFault);
    EXPECT_EQ(up.fault, c.ceilingFault);
    // After a fault the element has no defined meaning here, so it is read only when success was
    // expected.
    if (c.floorFault == ok) {
      EXPECT_EQ(down.at<std::int32_t>(0), c.floor);
    }
    if (c.ceilingFault == ok) {
      EXPECT_EQ(up.at<std::int32_t>(0), c.ceiling);
    }
  }
}

TEST(Rounding, BroadcastsALiteralAndRoundsPerCombination) {
  Outcome literal = call(SF::ceiling, DataType::i32, 3, {col<float>({0.25f})});
  Outcome per = call(SF::floor, DataType::i32, 3, {col<double>({-1.5, 0.5, 2.5})});
  // Two elements over three combinations wrap, so position 2 reads -1.5 again and gives -2.
  Outcome wrapped = call(SF::floor, DataType::i32, 3, {col<double>({-1.5, 0.5})});
  const std::int32_t perExpected[] = {-2, 0, 2};
  const std::int32_t wrappedExpected[] = {-2, 0, -2};
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(literal.at<std::int32_t>(e), 1);
    EXPECT_EQ(per.at<std::int32_t>(e), perExpected[e]);
    EXPECT_EQ(wrapped.at<std::int32_t>(e), wrappedExpected[e]);
  }
  // A fault in a later element is still reported.
  EXPECT_EQ(call(SF::floor, DataType::i32, 3, {col<double>({1, 2, 1e12})}).fault, KernelFault::conversion);
  EXPECT_EQ(call(SF::floor, DataType::i32, 1, {empty(DataType::f64)}).fault, KernelFault::emptyArgument);
}

// The kernels round by truncating and stepping; compare with the library's
// floor and ceil over values near integers, near the i32 bounds and tiny ones.
TEST(Rounding, AgreesWithTheLibraryRoundingEverywhereInRange) {
  // The smallest subnormals must still step to 1 or -1 in the direction away from zero.
  // 0.49999999999999994 is the largest double below 0.5, where adding a half would already round
  // up to 1. The values near 2^52 still carry a fraction but lie far outside i32, so they must
  // fault.
  std::vector<double> values = {0.0, -0.0, 1e-300, -1e-300, 4.9e-324, -4.9e-324, 0.49999999999999994,
                                -0.49999999999999994, 4503599627370495.5, -4503599627370495.5};
  for (double base : {0.0, 1.0, -1.0, 1e6, -1e6, 2147483647.0, -2147483648.0, 2147483646.0, -2147483647.0,
                      2147483648.0, -2147483649.0}) {
    // Near 2^31 doubles are about 2.4e-7 apart, so the 1e-9 steps vanish into the base there;
    // around 1e6 and below they survive.
    for (double delta : {-0.75, -0.5, -1e-9, 0.0, 1e-9, 0.5, 0.75}) values.push_back(base + delta);
  }
  auto reference = [](double rounded) -> std::optional<std::int32_t> {
    // The bounds are tested before the cast because converting an out-of-range double to an
    // integer is undefined in C++. The negated form also turns a NaN away.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return std::nullopt;
    return static_cast<std::int32_t>(rounded);
  };
  for (double x : values) {
    for (bool single : {false, true}) {
      // The reference must round what the kernel receives. 2147483647.0 becomes 2147483648 as an
      // f32, so the f32 pass expects a fault where the f64 pass expects a number.
      const double v = single ? static_cast<double>(static_cast<float>(x)) : x;
      const Arg arg = single ? col<float>({static_cast<float>(x)}) : col<double>({x});
      // Hexadecimal output shows the exact value, so neighbours that print alike in decimal can be
      // told apart.
      SCOPED_TRACE(::testing::Message() << std::hexfloat << v << (single ? " f32" : " f64"));
      for (SF fn : {SF::floor, SF::ceiling}) {
        const auto expected = reference(fn == SF::floor ? std::floor(v) : std::ceil(v));
        Outcome out = call(fn, DataType::i32, 1, {arg});
        EXPECT_EQ(out.fault, expected ? KernelFault::none : KernelFault::conversion);
        if (expected) {
          EXPECT_EQ(out.at<std::int32_t>(0), *expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace keelo::kernel_tests

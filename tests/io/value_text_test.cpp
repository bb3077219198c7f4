// Number texts of CSV files and console listings.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "io/value_text.hpp"

namespace keelo {
namespace {

template <class T>
std::string text(T value) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, formatNumber(value, buffer));
}

std::string cell(std::string_view positional) {
  char buffer[kListingCellWidth];
  return std::string(buffer, fitNumberToCell(positional, buffer));
}

template <class F>
struct FloatCase {
  F value;
  std::string expected;
};

std::string zeros(std::size_t n) { return std::string(n, '0'); }

TEST(NumberText, FloatsArePositionalShortestAndIntegralWithoutPoint) {
  using Limits = std::numeric_limits<double>;
  const FloatCase<double> cases[] = {
      {30.0, "30"},
      {-120.0, "-120"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {1234.5678, "1234.5678"},
      {0.0000015, "0.0000015"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000"},
      // Past 2^53 only the shortest digits are written; the rest of the
      // integer part is zeros, not the exact binary value's digits.
      {9223372036854775808.0, "9223372036854776000"},
      {1e23, "1" + zeros(23)},
      {1e308, "1" + zeros(308)},
      {Limits::max(), "17976931348623157" + zeros(292)},
      {-Limits::max(), "-17976931348623157" + zeros(292)},
      {Limits::min(), "0." + zeros(307) + "22250738585072014"},
      {Limits::denorm_min(), "0." + zeros(323) + "5"},
      {-Limits::denorm_min(), "-0." + zeros(323) + "5"},
      {Limits::infinity(), "inf"},
      {-Limits::infinity(), "-inf"},
      {Limits::quiet_NaN(), "nan"},
      {-Limits::quiet_NaN(), "-nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.value), c.expected) << c.expected.substr(0, 40);
}

TEST(NumberText, F32UsesItsOwnPrecision) {
  using Limits = std::numeric_limits<float>;
  const FloatCase<float> cases[] = {
      {0.1f, "0.1"},
      {1.1f, "1.1"},
      {-0.0f, "-0"},
      {16777216.0f, "16777216"},
      {1e10f, "10000000000"},
      // Exactly 2147483520, but 2147483500 already reads back as this f32.
      {2147483520.0f, "2147483500"},
      {-2147483520.0f, "-2147483500"},
      {Limits::max(), "34028235" + zeros(31)},
      {Limits::denorm_min(), "0." + zeros(44) + "1"},
      {1e-7f, "0.0000001"},
      {Limits::infinity(), "inf"},
      {-Limits::quiet_NaN(), "-nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.value), c.expected) << c.expected.substr(0, 40);
}

// The significant digits of a decimal text: sign, point, exponent and the
// zeros at either end dropped.
std::string significant(std::string_view decimal) {
  decimal = decimal.substr(0, decimal.find_first_of("eE"));
  std::string digits;
  for (char c : decimal) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return digits.substr(first, digits.find_last_not_of('0') + 1 - first);
}

// Over many bit patterns of every magnitude: the text reads back as the
// very same value, carries the digits of fmt's shortest form (an independent
// shortest-digit algorithm) and never an exponent.
template <class F, class Bits>
void checkRoundTrips(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  for (int i = 0; i < 200000; ++i) {
    auto bits = static_cast<Bits>(random());
    F value = std::bit_cast<F>(bits);
    if (!std::isfinite(value)) continue;
    std::string written = text(value);
    ASSERT_EQ(written.find_first_of("eE"), std::string::npos) << written;
    F back{};
    auto parsed = std::from_chars(written.data(), written.data() + written.size(), back);
    ASSERT_EQ(parsed.ec, std::errc{}) << written;
    ASSERT_EQ(parsed.ptr, written.data() + written.size()) << written;
    ASSERT_EQ(std::bit_cast<Bits>(back), bits) << written;
    ASSERT_EQ(significant(written), significant(fmt::format("{}", value))) << fmt::format("{}", value);
  }
}

TEST(NumberText, EveryFiniteFloatReadsBackWithItsShortestDigits) {
  checkRoundTrips<double, std::uint64_t>(1);
  checkRoundTrips<float, std::uint32_t>(2);
}

TEST(NumberText, IntegersInBaseTen) {
  EXPECT_EQ(text(std::int32_t{-5}), "-5");
  EXPECT_EQ(text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(ListingCell, LongNumbersAreCutOnlyWhereTheyKeepTheirMagnitude) {
  struct Case {
    const char* positional;
    const char* shown;
  };
  const Case cases[] = {
      // 16 characters or fewer: unchanged.
      {"1.5", "1.5"},
      {"-inf", "-inf"},
      {"1234567890123456", "1234567890123456"},
      // The plain cut keeps the integer digits and enough digits to read.
      {"0.30000000000000004", "0.30000000000000"},
      {"123456.78901234567", "123456.789012345"},
      {"0.0000012345678901", "0.00000123456789"},
      {"1234567890123456.5", "1234567890123456"},
      // Otherwise exponent notation, rounded to fit the cell.
      {"100000000000000000000", "1e+20"},
      {"0.000000000000000000015", "1.5e-20"},
      {"0.00000000001234567", "1.234567e-11"},
      {"12345678901234567", "1.2345678901e+16"},
      {"12345678901234567.5", "1.2345678901e+16"},
      {"-9223372036854775808", "-9.223372037e+18"},
      {"9999999999999999999", "1e+19"},
      {"18446744073709551615", "1.8446744074e+19"},
  };
  for (const Case& c : cases) EXPECT_EQ(cell(c.positional), c.shown) << c.positional;
}

TEST(ListingCell, ExtremeDoublesFit) {
  EXPECT_EQ(cell(text(std::numeric_limits<double>::max())), "1.797693135e+308");
  EXPECT_EQ(cell(text(std::numeric_limits<double>::denorm_min())), "5e-324");
  EXPECT_EQ(cell(text(-1.5e-300)), "-1.5e-300");
}

}  // namespace
}  // namespace keelo

// Number texts of CSV files and console listings.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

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

TEST(NumberText, FloatsArePositionalShortestAndIntegralWithoutPoint) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {30.0, "30"},
      {-120.0, "-120"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {1234.5678, "1234.5678"},
      {0.0000015, "0.0000015"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.value), c.expected) << c.expected;
  // The longest text, a subnormal, fits the buffer.
  EXPECT_EQ(text(std::numeric_limits<double>::denorm_min()).size(), 326u);
}

TEST(NumberText, F32UsesItsOwnPrecision) {
  EXPECT_EQ(text(0.1f), "0.1");
  EXPECT_EQ(text(1.1f), "1.1");
  EXPECT_EQ(text(16777216.0f), "16777216");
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

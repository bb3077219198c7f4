#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

std::int32_t field(SF fn, std::int64_t seconds) {
  Outcome out = call(fn, DataType::i32, 1, {dates({seconds})});
  EXPECT_EQ(out.fault, KernelFault::none);
  return out.at<std::int32_t>(0);
}

TEST(CalendarFields, ReadTheUtcCalendarInEveryZone) {
  struct Case {
    std::int64_t seconds;
    std::int32_t year, month, day;
  };
  const Case cases[] = {
      {0, 1970, 1, 1},
      {-1, 1969, 12, 31},
      {951782400, 2000, 2, 29},             // 2000-02-29 00:00 UTC
      {1727740799, 2024, 9, 30},            // 2024-09-30 23:59:59 UTC
      {-2208988800, 1900, 1, 1},
  };
  for (const char* zone : kTimeZones) {
    TimeZone tz(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << zone << " " << c.seconds);
      EXPECT_EQ(field(SF::year, c.seconds), c.year);
      EXPECT_EQ(field(SF::month, c.seconds), c.month);
      EXPECT_EQ(field(SF::day, c.seconds), c.day);
    }
  }
}

TEST(CalendarFields, ReadEachArgumentElementAtItsOwnPosition) {
  TimeZone tz("UTC");
  Outcome per = call(SF::day, DataType::i32, 3, {dates({0, 86400, 2 * 86400})});
  Outcome wrapped = call(SF::day, DataType::i32, 3, {dates({0, 86400})});
  Outcome literal = call(SF::day, DataType::i32, 3, {dates({86400})});
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(per.at<std::int32_t>(e), e + 1);
    EXPECT_EQ(wrapped.at<std::int32_t>(e), e % 2 + 1);
    EXPECT_EQ(literal.at<std::int32_t>(e), 2);
  }
}

TEST(CalendarFields, FaultOnDatesTheCalendarCannotHoldAndOnEmptyArguments) {
  TimeZone tz("UTC");
  EXPECT_EQ(call(SF::year, DataType::i32, 1, {dates({INT64_MAX})}).fault, KernelFault::dateRange);
  EXPECT_EQ(call(SF::month, DataType::i32, 1, {dates({INT64_MIN})}).fault, KernelFault::dateRange);
  EXPECT_EQ(call(SF::day, DataType::i32, 2, {empty(DataType::date)}).fault, KernelFault::emptyArgument);
  // No result elements: nothing is read.
  EXPECT_EQ(call(SF::day, DataType::i32, 0, {empty(DataType::date)}).fault, KernelFault::none);
}

std::int64_t makeDate(Arg year, Arg month, Arg day, KernelFault expected = KernelFault::none) {
  Outcome out = call(SF::date, DataType::date, 1, {year, month, day});
  EXPECT_EQ(out.fault, expected);
  return static_cast<std::int64_t>(out.at<Date>(0));
}
std::int64_t makeDate(std::int64_t y, std::int64_t m, std::int64_t d) {
  return makeDate(col<std::int64_t>({y}), col<std::int64_t>({m}), col<std::int64_t>({d}));
}

TEST(MakeDate, BuildsLocalMidnightWithNormalisedFields) {
  for (const char* zone : kTimeZones) {
    TimeZone tz(zone);
    SCOPED_TRACE(zone);
    EXPECT_EQ(makeDate(2024, 9, 30), localMidnight(2024, 9, 30));  // daylight saving time in New York
    EXPECT_EQ(makeDate(2024, 1, 15), localMidnight(2024, 1, 15));
    EXPECT_EQ(makeDate(2020, 13, 1), makeDate(2021, 1, 1));
    EXPECT_EQ(makeDate(2020, 3, 0), makeDate(2020, 2, 29));
    EXPECT_EQ(makeDate(2021, 2, 30), makeDate(2021, 3, 2));
    EXPECT_EQ(makeDate(2021, 0, 1), makeDate(2020, 12, 1));
    // Floats truncate toward zero, bool counts 0 or 1.
    EXPECT_EQ(makeDate(col<double>({2020.9}), col<float>({1.7f}), col<bool>({true})), makeDate(2020, 1, 1));
    EXPECT_EQ(makeDate(col<std::uint64_t>({2020}), col<std::int32_t>({1}), dates({1})), makeDate(2020, 1, 1));
  }
}

TEST(MakeDate, MidnightEastOfUtcFallsOnThePreviousUtcDay) {
  struct Case {
    const char* zone;
    std::int32_t year, day;
  };
  for (const Case& c : {Case{"UTC", 2020, 1}, Case{"Asia/Tokyo", 2019, 31}, Case{"Europe/Berlin", 2019, 31},
                        Case{"America/New_York", 2020, 1}}) {
    TimeZone tz(c.zone);
    SCOPED_TRACE(c.zone);
    const std::int64_t newYear = makeDate(2020, 1, 1);
    EXPECT_EQ(field(SF::year, newYear), c.year);
    EXPECT_EQ(field(SF::day, newYear), c.day);
  }
}

TEST(MakeDate, ReadsArgumentsOfDifferentCountsCyclically) {
  TimeZone tz("Asia/Tokyo");
  Outcome out = call(SF::date, DataType::date, 4,
                     {col<std::int64_t>({2020}), col<std::int64_t>({1, 2}), col<std::int64_t>({1, 2, 3, 4})});
  ASSERT_EQ(out.fault, KernelFault::none);
  const std::int64_t expected[] = {localMidnight(2020, 1, 1), localMidnight(2020, 2, 2), localMidnight(2020, 1, 3),
                                   localMidnight(2020, 2, 4)};
  for (int e = 0; e < 4; ++e) EXPECT_EQ(static_cast<std::int64_t>(out.at<Date>(e)), expected[e]) << e;
}

TEST(MakeDate, FaultsOnArgumentsOutsideI32AndOnDatesMktimeCannotBuild) {
  TimeZone tz("Europe/Berlin");
  const Arg one = col<std::int64_t>({1});
  makeDate(col<double>({std::nan("")}), one, one, KernelFault::conversion);
  makeDate(one, col<double>({3e9}), one, KernelFault::conversion);
  makeDate(one, one, col<std::int64_t>({std::int64_t{1} << 40}), KernelFault::conversion);
  makeDate(one, one, col<std::uint64_t>({std::uint64_t{1} << 31}), KernelFault::conversion);
  // The year 1900 offset and the month offset leave i32.
  makeDate(col<std::int32_t>({INT32_MIN}), one, one, KernelFault::dateRange);
  makeDate(one, col<std::int32_t>({INT32_MIN}), one, KernelFault::dateRange);
  // Normalising the month carries the year past what tm_year holds.
  makeDate(col<std::int32_t>({INT32_MAX}), col<std::int32_t>({INT32_MAX}), one, KernelFault::dateRange);
  EXPECT_EQ(call(SF::date, DataType::date, 1, {one, empty(DataType::i64), one}).fault, KernelFault::emptyArgument);
}

}  // namespace
}  // namespace keelo::kernel_tests

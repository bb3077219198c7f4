#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

std::int32_t field(SF fn, std::int64_t seconds) {
  Outcome out = call(fn, DataType::i32, 1, {dates({seconds})});
  EXPECT_EQ(out.fault, KernelFault::none);
  return out.at<std::int32_t>(0);
}

std::int64_t makeDate(Arg year, Arg month, Arg day, KernelFault expected = KernelFault::none) {
  Outcome out = call(SF::date, DataType::date, 1, {year, month, day});
  EXPECT_EQ(out.fault, expected);
  return static_cast<std::int64_t>(out.at<Date>(0));
}
std::int64_t makeDate(std::int64_t y, std::int64_t m, std::int64_t d) {
  return makeDate(col<std::int64_t>({y}), col<std::int64_t>({m}), col<std::int64_t>({d}));
}

// West of UTC, UTC, east of it up to +14, and zones whose clock skips a
// midnight.
constexpr const char* kCalendarZones[] = {
    "UTC", "Europe/Berlin", "Asia/Tokyo", "America/New_York", "Pacific/Kiritimati", "America/Sao_Paulo"};

struct Day {
  std::int32_t year, month, day;
};

// The local calendar, not the UTC one: the first and last second of 1970
// UTC lie on other local days away from UTC.
TEST(CalendarFields, ReadTheLocalCalendar) {
  struct Case {
    const char* zone;
    std::int64_t seconds;
    Day local;
  };
  const Case cases[] = {
      {"UTC", 0, {1970, 1, 1}},
      {"UTC", -1, {1969, 12, 31}},
      {"Asia/Tokyo", -1, {1970, 1, 1}},
      {"Europe/Berlin", -3600, {1970, 1, 1}},
      {"America/New_York", 0, {1969, 12, 31}},
      {"Pacific/Kiritimati", 951732000, {2000, 2, 29}},   // 2000-02-28 10:00 UTC
      {"Asia/Tokyo", 951750000, {2000, 2, 29}},           // 2000-02-28 15:00 UTC
      {"America/Sao_Paulo", 1735700399, {2024, 12, 31}},  // 2025-01-01 02:59:59 UTC
  };
  for (const Case& c : cases) {
    TimeZone tz(c.zone);
    SCOPED_TRACE(::testing::Message() << c.zone << " " << c.seconds);
    EXPECT_EQ(field(SF::year, c.seconds), c.local.year);
    EXPECT_EQ(field(SF::month, c.seconds), c.local.month);
    EXPECT_EQ(field(SF::day, c.seconds), c.local.day);
  }
}

// $year, $month and $day give back the day $date was given, from its first
// instant to its last second, in every zone.
TEST(CalendarFields, GiveBackTheDayOfDate) {
  const Day days[] = {{1969, 12, 31}, {1970, 1, 1},  {2000, 2, 29}, {2024, 1, 1},
                      {2024, 12, 31}, {2018, 11, 4}, {2019, 2, 16}, {2024, 3, 31}};
  for (const char* zone : kCalendarZones) {
    TimeZone tz(zone);
    for (const Day& d : days) {
      SCOPED_TRACE(::testing::Message() << zone << " " << d.year << "-" << d.month << "-" << d.day);
      const std::int64_t first = makeDate(d.year, d.month, d.day);
      const std::int64_t last = makeDate(d.year, d.month, d.day + 1) - 1;
      for (std::int64_t seconds : {first, last}) {
        EXPECT_EQ(field(SF::year, seconds), d.year);
        EXPECT_EQ(field(SF::month, seconds), d.month);
        EXPECT_EQ(field(SF::day, seconds), d.day);
      }
    }
  }
}

TEST(CalendarFields, ReadEachArgumentElementAtItsOwnPosition) {
  TimeZone tz("UTC");
  Outcome per = call(SF::day, DataType::i32, 3, {dates({0, 86400, 2 * 86400})});
  // A repeated date and one after it: the last date read is not reused for the next.
  Outcome runs = call(SF::day, DataType::i32, 5, {dates({0, 0, 86400, 86400, 0})});
  const std::int32_t runDays[] = {1, 1, 2, 2, 1};
  for (int e = 0; e < 5; ++e) EXPECT_EQ(runs.at<std::int32_t>(e), runDays[e]) << e;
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

TEST(MakeDate, BuildsLocalMidnightWithNormalisedFields) {
  for (const char* zone : kCalendarZones) {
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

std::tm localFields(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  return local;
}

bool isLocalDay(std::int64_t seconds, const Day& d) {
  const std::tm local = localFields(seconds);
  return local.tm_year + 1900 == d.year && local.tm_mon + 1 == d.month && local.tm_mday == d.day;
}

// Whether `seconds` is the first instant of its local day `d`.
void expectFirstInstantOf(std::int64_t seconds, const Day& d) {
  EXPECT_TRUE(isLocalDay(seconds, d));
  EXPECT_FALSE(isLocalDay(seconds - 1, d));
}

// One call over days around a midnight the clock skips: the skipped day gets
// its first instant (01:00), the one a CSV input of that day gets, and the
// days after it get their midnight again.
TEST(MakeDate, EveryElementStartsAtItsOwnMidnight) {
  struct Case {
    const char* zone;
    Day days[5];  // the day before, the skipped day, the day after, a later day, the skipped day again
  };
  const Case cases[] = {
      {"America/Sao_Paulo", {{2018, 11, 3}, {2018, 11, 4}, {2018, 11, 5}, {2019, 6, 1}, {2018, 11, 4}}},
      {"America/Havana", {{2024, 3, 9}, {2024, 3, 10}, {2024, 3, 11}, {2024, 6, 1}, {2024, 3, 10}}},
      {"Asia/Beirut", {{2024, 3, 30}, {2024, 3, 31}, {2024, 4, 1}, {2024, 6, 1}, {2024, 3, 31}}},
      {"Africa/Cairo", {{2024, 4, 25}, {2024, 4, 26}, {2024, 4, 27}, {2024, 8, 1}, {2024, 4, 26}}},
  };
  for (const Case& c : cases) {
    TimeZone tz(c.zone);
    SCOPED_TRACE(c.zone);
    const Day* d = c.days;
    Outcome out = call(SF::date, DataType::date, 5,
                       {col<std::int32_t>({d[0].year, d[1].year, d[2].year, d[3].year, d[4].year}),
                        col<std::int32_t>({d[0].month, d[1].month, d[2].month, d[3].month, d[4].month}),
                        col<std::int32_t>({d[0].day, d[1].day, d[2].day, d[3].day, d[4].day})});
    ASSERT_EQ(out.fault, KernelFault::none);
    for (int e = 0; e < 5; ++e) {
      SCOPED_TRACE(e);
      const std::int64_t seconds = static_cast<std::int64_t>(out.at<Date>(e));
      expectFirstInstantOf(seconds, d[e]);
      EXPECT_EQ(seconds, localMidnight(d[e].year, d[e].month, d[e].day));  // as a CSV input converts it
      const std::tm local = localFields(seconds);
      EXPECT_EQ(local.tm_hour, e == 1 || e == 4 ? 1 : 0);
      EXPECT_EQ(local.tm_min, 0);
    }
  }
}

// Where the clock goes back over midnight, the day starts at the first of
// its two midnights, whatever was converted before.
TEST(MakeDate, AMidnightTheClockPassesTwiceIsTheEarlierOne) {
  struct Case {
    const char* zone;
    Day twice;
  };
  for (const Case& c : {Case{"America/Havana", {2024, 11, 3}}, Case{"Asia/Tokyo", {1948, 9, 12}}}) {
    TimeZone tz(c.zone);
    SCOPED_TRACE(c.zone);
    const Day& d = c.twice;
    std::int64_t seen[2] = {};
    for (int before = 0; before < 2; ++before) {
      // A summer day, then a winter day, converted right before.
      const std::int32_t month = before == 0 ? 7 : 12;
      Outcome out = call(SF::date, DataType::date, 2,
                         {col<std::int32_t>({d.year, d.year}), col<std::int32_t>({month, d.month}),
                          col<std::int32_t>({1, d.day})});
      ASSERT_EQ(out.fault, KernelFault::none);
      seen[before] = static_cast<std::int64_t>(out.at<Date>(1));
      expectFirstInstantOf(seen[before], d);
    }
    EXPECT_EQ(seen[0], seen[1]);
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

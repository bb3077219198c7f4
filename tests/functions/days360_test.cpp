#include "functions/days360.hpp"

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

struct Day {
  int year, month, day;
};

TEST(Days360, CountsThirtyDayMonthsWithTheMonthEndRulesInEveryZone) {
  struct Case {
    Day start, end;
    std::int32_t expected;
  };
  const Case cases[] = {
      {{2024, 1, 31}, {2024, 3, 31}, 60},   // both 31sts become 30
      {{2024, 1, 15}, {2024, 1, 31}, 16},   // end 31 stays: start below 30
      {{2023, 2, 28}, {2023, 3, 31}, 30},   // start is February's last day
      {{2024, 2, 28}, {2024, 3, 1}, 3},     // not the last day in a leap year
      {{2024, 2, 29}, {2025, 2, 28}, 360},  // both last days of February
      {{2023, 1, 31}, {2023, 2, 28}, 28},   // only the end is
      {{2100, 2, 28}, {2100, 3, 1}, 1},     // 2100 is no leap year
      {{2000, 2, 29}, {2000, 3, 1}, 1},     // 2000 is
      {{2024, 3, 31}, {2024, 1, 15}, -75},  // end before start
  };
  for (const char* zone : kTimeZones) {
    TimeZone tz(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << zone << " " << c.start.year << "-" << c.start.month << "-" << c.start.day
                                        << " to " << c.end.year << "-" << c.end.month << "-" << c.end.day);
      Outcome out = call(SF::days360, DataType::i32, 1,
                         {dates({localMidnight(c.start.year, c.start.month, c.start.day)}),
                          dates({localMidnight(c.end.year, c.end.month, c.end.day)})});
      ASSERT_EQ(out.fault, KernelFault::none);
      EXPECT_EQ(out.at<std::int32_t>(0), c.expected);
    }
  }
}

TEST(Days360, BreaksDatesDownInLocalTime) {
  // 2024-01-31 15:00 UTC is February 1st in Tokyo and January 31st in New York.
  const std::int64_t instant = 1706713200;
  struct Case {
    const char* zone;
    std::int32_t expected;  // from that instant to 2024-03-01 local midnight
  };
  for (const Case& c : {Case{"Asia/Tokyo", 30}, Case{"America/New_York", 31}, Case{"UTC", 31}}) {
    TimeZone tz(c.zone);
    Outcome out = call(SF::days360, DataType::i32, 1, {dates({instant}), dates({localMidnight(2024, 3, 1)})});
    EXPECT_EQ(out.at<std::int32_t>(0), c.expected) << c.zone;
  }
}

TEST(Days360, PairsEveryStartWithASingleEnd) {
  TimeZone tz("Europe/Berlin");
  Outcome out = call(SF::days360, DataType::i32, 3,
                     {dates({localMidnight(2024, 1, 1), localMidnight(2024, 2, 1), localMidnight(2024, 3, 1)}),
                      dates({localMidnight(2024, 4, 1)})});
  ASSERT_EQ(out.fault, KernelFault::none);
  EXPECT_EQ(out.at<std::int32_t>(0), 90);
  EXPECT_EQ(out.at<std::int32_t>(1), 60);
  EXPECT_EQ(out.at<std::int32_t>(2), 30);
}

TEST(Days360, FaultsOutsideI32OnUnbreakableDatesAndEmptyArguments) {
  TimeZone tz("America/New_York");
  // About six million years apart: more than 2^31 days on a 360-day year.
  const std::int64_t farFuture = std::int64_t{6000000} * 365 * 86400;
  EXPECT_EQ(call(SF::days360, DataType::i32, 1, {dates({0}), dates({farFuture})}).fault, KernelFault::overflow);
  EXPECT_EQ(call(SF::days360, DataType::i32, 1, {dates({farFuture}), dates({0})}).fault, KernelFault::overflow);
  EXPECT_EQ(call(SF::days360, DataType::i32, 1, {dates({0}), dates({INT64_MAX})}).fault, KernelFault::dateRange);
  EXPECT_EQ(call(SF::days360, DataType::i32, 1, {empty(DataType::date), dates({0})}).fault, KernelFault::emptyArgument);
}

TEST(Days360, LastDayOfFebruaryFollowsTheGregorianLeapYears) {
  using functions::isLastDayOfFebruary;
  EXPECT_TRUE(isLastDayOfFebruary(2024, 2, 29));
  EXPECT_FALSE(isLastDayOfFebruary(2024, 2, 28));
  EXPECT_TRUE(isLastDayOfFebruary(1900, 2, 28));
  EXPECT_TRUE(isLastDayOfFebruary(2000, 2, 29));
  EXPECT_FALSE(isLastDayOfFebruary(2023, 3, 28));
}

}  // namespace
}  // namespace keelo::kernel_tests

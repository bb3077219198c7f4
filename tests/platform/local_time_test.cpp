// The instant of a local wall-clock time, where the clock goes back over it,
// skips it, or neither.

#include <cstdint>
#include <ctime>
#include <optional>

#include <gtest/gtest.h>

#include "platform/local_time.hpp"
#include "support/time_zone.hpp"

namespace keelo::platform {
namespace {

std::tm wallTime(int year, int month, int day, int hour = 0, int minute = 0) {
  std::tm wall{};
  wall.tm_year = year - 1900;
  wall.tm_mon = month - 1;
  wall.tm_mday = day;
  wall.tm_hour = hour;
  wall.tm_min = minute;
  return wall;
}

// Leaves glibc's mktime guessing the offset of `month` of 2024 next.
void convertBefore(int month) {
  std::tm other = wallTime(2024, month, 1, 12);
  other.tm_isdst = -1;
  std::mktime(&other);
}

TEST(LocalTime, FirstInstantOfAWallTime) {
  struct Case {
    const char* zone;
    std::tm wall;
    std::int64_t instant;
  };
  const Case cases[] = {
      {"UTC", wallTime(2024, 7, 1, 12), 1719835200},
      {"Asia/Tokyo", wallTime(1970, 1, 1), -32400},
      {"America/New_York", wallTime(2024, 7, 1, 12), 1719849600},      // EDT
      {"America/New_York", wallTime(2024, 11, 3, 1, 30), 1730611800},  // twice: the EDT one
      {"America/New_York", wallTime(2024, 3, 10, 2, 30), 1710055800},  // skipped: 03:30 EDT
      {"America/Havana", wallTime(2024, 11, 3), 1730606400},           // midnight twice: the first
      {"America/Sao_Paulo", wallTime(2018, 11, 4), 1541300400},        // midnight skipped: 01:00
      {"Pacific/Kiritimati", wallTime(1994, 12, 31), 788868000},       // a skipped day: the next one's start
      {"America/New_York", wallTime(2024, 13, 0, 24), 1735707600},     // normalised: 2025-01-01 00:00 EST
  };
  for (const Case& c : cases) {
    test::TimeZone tz(c.zone);
    for (int month : {1, 7}) {
      SCOPED_TRACE(::testing::Message() << c.zone << " " << c.instant << " after month " << month);
      convertBefore(month);
      EXPECT_EQ(firstInstantOfLocalTime(c.wall), std::optional<std::int64_t>{c.instant});
    }
  }
}

TEST(LocalTime, NoneBeyondWhatTheCLibraryRepresents) {
  test::TimeZone tz("Europe/Berlin");
  std::tm wall = wallTime(2024, 1, 1);
  wall.tm_year = INT32_MAX;
  wall.tm_mon = 24;
  EXPECT_EQ(firstInstantOfLocalTime(wall), std::nullopt);
}

}  // namespace
}  // namespace keelo::platform

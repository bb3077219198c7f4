#include "platform/local_time.hpp"

#include <array>

namespace keelo::platform {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t floorDivide(std::int64_t a, std::int64_t b) noexcept {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Days from 1970-01-01 to the first of a month on the proleptic Gregorian
// calendar (month 1 to 12).
std::int64_t daysToFirstOfMonth(std::int64_t year, std::int64_t month) noexcept {
  if (month <= 2) --year;
  const std::int64_t era = floorDivide(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The wall time of the fields as seconds on a clock without time zones,
// fields normalised as mktime normalises them. Every int field fits: the
// result stays far inside 64 bits.
std::int64_t wallSeconds(const std::tm& fields) noexcept {
  const std::int64_t months = static_cast<std::int64_t>(fields.tm_mon);
  const std::int64_t year = static_cast<std::int64_t>(fields.tm_year) + 1900 + floorDivide(months, 12);
  const std::int64_t month = months - floorDivide(months, 12) * 12 + 1;
  const std::int64_t days = daysToFirstOfMonth(year, month) + static_cast<std::int64_t>(fields.tm_mday) - 1;
  return days * kSecondsPerDay + static_cast<std::int64_t>(fields.tm_hour) * 3600 +
         static_cast<std::int64_t>(fields.tm_min) * 60 + static_cast<std::int64_t>(fields.tm_sec);
}

struct LocalReading {
  std::int64_t wall = 0;    // wallSeconds of the local time
  std::int64_t offset = 0;  // seconds east of UTC
};

std::optional<LocalReading> readLocal(std::int64_t instant) noexcept {
  const std::time_t time = static_cast<std::time_t>(instant);
  std::tm fields{};
  if (::localtime_r(&time, &fields) == nullptr) return std::nullopt;
  return LocalReading{wallSeconds(fields), static_cast<std::int64_t>(fields.tm_gmtoff)};
}

}  // namespace

std::optional<std::int64_t> firstInstantOfLocalTime(const std::tm& wall) noexcept {
  static_assert(sizeof(std::time_t) == sizeof(std::int64_t), "dates need a 64-bit time_t");
  std::tm fields{};
  fields.tm_year = wall.tm_year;
  fields.tm_mon = wall.tm_mon;
  fields.tm_mday = wall.tm_mday;
  fields.tm_hour = wall.tm_hour;
  fields.tm_min = wall.tm_min;
  fields.tm_sec = wall.tm_sec;
  fields.tm_isdst = -1;
  fields.tm_wday = -1;  // mktime sets it on success only: -1 is also a valid time
  const std::time_t converted = std::mktime(&fields);
  if (converted == static_cast<std::time_t>(-1) && fields.tm_wday == -1) return std::nullopt;
  const std::int64_t instant = static_cast<std::int64_t>(converted);
  const std::int64_t asked = wallSeconds(wall);
  const std::int64_t shown = wallSeconds(fields);
  const std::int64_t offset = static_cast<std::int64_t>(fields.tm_gmtoff);

  // The clock kept one offset over the day before: no earlier instant shows
  // this time, and mktime's instant shows it.
  const std::optional<LocalReading> dayBefore = readLocal(instant - kSecondsPerDay);
  if (dayBefore && dayBefore->offset == offset && shown == asked) return instant;

  // The offset changed nearby: every offset of the two days around is a
  // candidate. The earliest instant that shows the time wins; where none
  // does (a gap), the earliest that shows a later time.
  const std::optional<LocalReading> dayAfter = readLocal(instant + kSecondsPerDay);
  std::array<std::int64_t, 3> offsets = {offset, offset, offset};
  if (dayBefore) offsets[1] = dayBefore->offset;
  if (dayAfter) offsets[2] = dayAfter->offset;
  std::optional<std::int64_t> exact;
  std::optional<std::int64_t> afterGap;
  for (const std::int64_t candidateOffset : offsets) {
    const std::int64_t candidate = instant + (asked - shown) - (candidateOffset - offset);
    const std::optional<LocalReading> reading = readLocal(candidate);
    if (!reading) continue;
    if (reading->wall == asked) {
      if (!exact || candidate < *exact) exact = candidate;
    } else if (reading->wall > asked) {
      if (!afterGap || candidate < *afterGap) afterGap = candidate;
    }
  }
  if (exact) return exact;
  if (afterGap) return afterGap;
  return instant;
}

std::int64_t instantAtOffset(const std::tm& wall, std::int64_t offset) noexcept { return wallSeconds(wall) - offset; }

}  // namespace keelo::platform

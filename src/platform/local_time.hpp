#pragma once
// The instant of a local wall-clock time in the C library's time zone (TZ),
// or of a wall time at a given offset from UTC.
//
// mktime alone is not enough: where the clock goes back, a wall time happens
// twice and glibc's mktime picks either instant depending on the offset of
// the conversion before it, so one calendar day could become two different
// dates within one run. Here the earlier instant is taken every time.

#include <cstdint>
#include <ctime>
#include <optional>

namespace keelo::platform {

// The first instant at which the local clock shows the wall time of
// tm_year, tm_mon, tm_mday, tm_hour, tm_min and tm_sec, normalised as mktime
// does (month 12 is January of the next year, day 0 the last day of the
// month before); tm_isdst and the other fields are ignored. A time that a
// gap skips gets mktime's answer, the instant as far after the gap as the
// time lies into it (01:00 for a midnight skipped by a gap of one hour).
// None where the C library cannot represent the time.
std::optional<std::int64_t> firstInstantOfLocalTime(const std::tm& wall) noexcept;

// The instant at which a clock `offset` seconds east of UTC shows the wall
// time of the fields, normalised as above; the C library's zone plays no
// part. Every int field fits: the result stays far inside 64 bits.
std::int64_t instantAtOffset(const std::tm& wall, std::int64_t offset) noexcept;

}  // namespace keelo::platform

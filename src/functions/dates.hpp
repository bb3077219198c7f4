#pragma once
// $year, $month, $day: the calendar fields of a date on the local calendar,
// the one every output prints dates in.
// $date(year, month, day): the first instant of that local calendar day
// (local midnight; 01:00 where a gap skips midnight; the earlier midnight
// where the clock goes back over it), month and day normalised as mktime
// normalises them (month 13 is January of the next year, day 0 the last day
// of the month before).

#include "columns/value_view.hpp"

namespace keelo::functions {

enum class CalendarField : std::uint8_t { year, month, day };

// i32 result from one date argument.
Kernel findCalendarFieldKernel(CalendarField field, DataType result, DataType arg) noexcept;
// date result from three numeric arguments (year, month, day).
Kernel findMakeDateKernel(DataType result, DataType year, DataType month, DataType day) noexcept;

}  // namespace keelo::functions

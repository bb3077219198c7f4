#pragma once
// $days360(start, end): the day count from start to end on a 360-day year
// (30-day months), both dates broken down in local time:
//   the last day of February counts as day 30 for the start, and for the end
//   too when the start is one; a start day 31 counts as 30; an end day 31
//   counts as 30 when the start day (so adjusted) is 30 or more.
// Result: (y2 - y1) * 360 + (m2 - m1) * 30 + (d2 - d1) as i32, negative when
// the end lies before the start; KernelFault::overflow when it leaves i32 and
// KernelFault::dateRange when the C library cannot break a date down.

#include "columns/value_view.hpp"

namespace keelo::functions {

bool isLastDayOfFebruary(std::int64_t year, int month, int day) noexcept;

Kernel findDays360Kernel(DataType result, DataType start, DataType end) noexcept;

}  // namespace keelo::functions

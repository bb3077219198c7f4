/*
 * Counts the days between two dates as if each month had 30. Both dates are first broken down into
 * local calendar days, the day numbers are then adjusted in a fixed order, and the difference is
 * range-tested before it is stored as i32.
 */
#include "functions/days360.hpp"

#include <limits>

#include "functions/kernel_support.hpp"
#include "functions/local_calendar.hpp"
#include "platform/calendar.hpp"

namespace keelo::functions {
namespace {

template <class StartReader, class EndReader>
KernelFault days360Loop(StartReader starts, EndReader ends, std::int32_t* out, std::uint64_t count) noexcept {
  LocalDayCache startCache;
  LocalDayCache endCache;
  for (std::uint64_t e = 0; e < count; ++e) {
    CalendarDay start;
    CalendarDay end;
    if (!startCache.get(starts.at(e), start) || !endCache.get(ends.at(e), end)) return KernelFault::dateRange;
    starts.next();
    ends.next();
    // Both flags are taken from the unadjusted days, because a February day raised to 30 would no
    // longer pass the test.
    const bool startIsFebruaryEnd = isLastDayOfFebruary(start.year, start.month, start.day);
    const bool endIsFebruaryEnd = isLastDayOfFebruary(end.year, end.month, end.day);
    if (startIsFebruaryEnd) start.day = 30;
    if (startIsFebruaryEnd && endIsFebruaryEnd) end.day = 30;
    if (start.day == 31) start.day = 30;
    // Must follow the start adjustments. 31 January to 31 March becomes 30 to 30 and gives 60; 15
    // January to 31 March keeps its 31 and gives 2 * 30 + 16 = 76.
    if (end.day == 31 && start.day >= 30) end.day = 30;
    // Years from tm_year (an int) plus 1900 differ by less than 2^33, so the
    // count fits comfortably in 64 bits before the range test.
    const std::int64_t days = (end.year - start.year) * 360 + (end.month - start.month) * 30 + (end.day - start.day);
    // At 360 days a year, i32 is left after roughly 5.97 million years.
    if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max()) {
      return KernelFault::overflow;
    }
    out[e] = static_cast<std::int32_t>(days);
  }
  return KernelFault::none;
}

KernelFault days360Kernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  return withElementwiseReaders<Date, Date>(args, result.count, [&](auto starts, auto ends) {
    return days360Loop(starts, ends, result.as<std::int32_t>(), result.count);
  });
}

}  // namespace

// The leap year decides: 28 February counts in 2023 but not in 2024, where only the 29th does.
bool isLastDayOfFebruary(std::int64_t year, int month, int day) noexcept {
  return month == 2 && day == (platform::isLeapYear(year) ? 29 : 28);
}

Kernel findDays360Kernel(DataType result, DataType start, DataType end) noexcept {
  if (result != DataType::i32 || start != DataType::date || end != DataType::date) return nullptr;
  return &days360Kernel;
}

}  // namespace keelo::functions

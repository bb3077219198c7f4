#include "functions/days360.hpp"

#include <ctime>
#include <limits>

#include "functions/kernel_support.hpp"

namespace keelo::functions {
namespace {

struct CalendarDay {
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
};

// The local calendar day of a date, kept for the next element: a one-element
// argument is broken down once per call.
class LocalDayCache {
 public:
  bool get(Date date, CalendarDay& out) noexcept {
    if (!valid_ || date != last_) {
      const std::time_t seconds = static_cast<std::time_t>(static_cast<std::int64_t>(date));
      std::tm fields{};
      if (localtime_r(&seconds, &fields) == nullptr) return false;
      day_ = {static_cast<std::int64_t>(fields.tm_year) + 1900, fields.tm_mon + 1, fields.tm_mday};
      last_ = date;
      valid_ = true;
    }
    out = day_;
    return true;
  }

 private:
  bool valid_ = false;
  Date last_{};
  CalendarDay day_;
};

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
    const bool startIsFebruaryEnd = isLastDayOfFebruary(start.year, start.month, start.day);
    const bool endIsFebruaryEnd = isLastDayOfFebruary(end.year, end.month, end.day);
    if (startIsFebruaryEnd) start.day = 30;
    if (startIsFebruaryEnd && endIsFebruaryEnd) end.day = 30;
    if (start.day == 31) start.day = 30;
    if (end.day == 31 && start.day >= 30) end.day = 30;
    // Years from tm_year (an int) plus 1900 differ by less than 2^33, so the
    // count fits comfortably in 64 bits before the range test.
    const std::int64_t days = (end.year - start.year) * 360 + (end.month - start.month) * 30 + (end.day - start.day);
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

bool isLeapYear(std::int64_t year) noexcept {
  if (year % 400 == 0) return true;
  if (year % 100 == 0) return false;
  return year % 4 == 0;
}

bool isLastDayOfFebruary(std::int64_t year, int month, int day) noexcept {
  return month == 2 && day == (isLeapYear(year) ? 29 : 28);
}

Kernel findDays360Kernel(DataType result, DataType start, DataType end) noexcept {
  if (result != DataType::i32 || start != DataType::date || end != DataType::date) return nullptr;
  return &days360Kernel;
}

}  // namespace keelo::functions

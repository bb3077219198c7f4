/*
 * Converts between dates and calendar numbers in local time. The two find functions turn element
 * types into a kernel instantiated for them, or a null pointer where the types do not fit; the
 * kernel then fills the result element by element and returns at the first fault, with the earlier
 * elements already written. Both directions save work on runs of equal days, one through a
 * LocalDayCache and the other by remembering the last converted day.
 */
#include "functions/dates.hpp"

#include <ctime>
#include <limits>
#include <optional>

#include "functions/kernel_support.hpp"
#include "functions/local_calendar.hpp"
#include "platform/local_time.hpp"
#include "platform/panic.hpp"

namespace keelo::functions {
namespace {

template <CalendarField Field, class Reader>
KernelFault calendarFieldLoop(Reader dates, std::int32_t* out, std::uint64_t count) noexcept {
  LocalDayCache cache;
  for (std::uint64_t e = 0; e < count; ++e) {
    CalendarDay day;
    // The element is read before next() moves the reader on, and a failed lookup ends the loop
    // before day is used.
    if (!cache.get(dates.at(e), day)) return KernelFault::dateRange;
    dates.next();
    if constexpr (Field == CalendarField::year) {
      // A year comes from an int tm_year plus 1900, so it can exceed the i32 maximum by up to
      // 1900. Month and day need no such test.
      if (day.year < std::numeric_limits<std::int32_t>::min() ||
          day.year > std::numeric_limits<std::int32_t>::max()) {
        return KernelFault::overflow;
      }
      out[e] = static_cast<std::int32_t>(day.year);
    } else if constexpr (Field == CalendarField::month) {
      out[e] = day.month;
    } else {
      out[e] = day.day;
    }
  }
  return KernelFault::none;
}

template <CalendarField Field>
KernelFault calendarFieldKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  return withElementwiseReaders<Date>(args, result.count, [&](auto dates) {
    return calendarFieldLoop<Field>(dates, result.as<std::int32_t>(), result.count);
  });
}

// Tests the range before converting, so out keeps its old value when the result is false.
template <class T>
bool toInt32(const T& value, std::int32_t& out) noexcept {
  if (!castFits<std::int32_t>(value)) return false;
  out = castValue<std::int32_t>(value);
  return true;
}

// Every element converts a record of its own: whatever mktime normalised for
// one day (01:00 for a day whose midnight a gap skips) must not reach the
// next. Equal calendar days in a row convert once.
template <class Y, class M, class D>
KernelFault makeDateKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  // The conversion dominates the cost, so one wrapping loop serves every shape.
  KEELO_CHECK(args.size() == 3, "$date received another number of arguments than three");
  // This test comes first, so an empty result succeeds even when an argument is empty too. With
  // results wanted, an argument without elements gives the wrapping readers nothing to repeat.
  if (result.count == 0) return KernelFault::none;
  if (args[0].count == 0 || args[1].count == 0 || args[2].count == 0) return KernelFault::emptyArgument;
  WrappingReader<Y> years{args[0].as<Y>(), args[0].count};
  WrappingReader<M> months{args[1].as<M>(), args[1].count};
  WrappingReader<D> days{args[2].as<D>(), args[2].count};
  Date* out = result.as<Date>();
  bool haveLast = false;
  std::int32_t lastYear = 0;
  std::int32_t lastMonth = 0;
  std::int32_t lastDay = 0;
  Date last{};
  for (std::uint64_t e = 0; e < result.count; ++e) {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    if (!toInt32(years.at(e), year) || !toInt32(months.at(e), month) || !toInt32(days.at(e), day)) {
      return KernelFault::conversion;
    }
    years.next();
    months.next();
    days.next();
    // haveLast is needed because the remembered fields start at zero: without it a first row of 0,
    // 0, 0 would match them and store the zero date unconverted.
    if (!haveLast || year != lastYear || month != lastMonth || day != lastDay) {
      std::tm midnight{};
      // tm_year counts from 1900 and tm_mon from 0, and near the lowest i32 the subtraction would
      // overflow. $date(2023, 14, 0) becomes tm_year 123, tm_mon 13, tm_mday 0, which normalises
      // to 31 January 2024.
      if (__builtin_sub_overflow(year, 1900, &midnight.tm_year)) return KernelFault::dateRange;
      if (__builtin_sub_overflow(month, 1, &midnight.tm_mon)) return KernelFault::dateRange;
      midnight.tm_mday = day;
      const std::optional<std::int64_t> seconds = platform::firstInstantOfLocalTime(midnight);
      if (!seconds) return KernelFault::dateRange;
      // The remembered fields change only after a successful conversion, so they and last describe
      // the same day.
      last = static_cast<Date>(*seconds);
      lastYear = year;
      lastMonth = month;
      lastDay = day;
      haveLast = true;
    }
    out[e] = last;
  }
  return KernelFault::none;
}

}  // namespace

Kernel findCalendarFieldKernel(CalendarField field, DataType result, DataType arg) noexcept {
  // The kernel is instantiated for Date input and i32 output only, so other types are turned away
  // here.
  if (result != DataType::i32 || arg != DataType::date) return nullptr;
  switch (field) {
    case CalendarField::year: return &calendarFieldKernel<CalendarField::year>;
    case CalendarField::month: return &calendarFieldKernel<CalendarField::month>;
    case CalendarField::day: return &calendarFieldKernel<CalendarField::day>;
  }
  return nullptr;
}

Kernel findMakeDateKernel(DataType result, DataType year, DataType month, DataType day) noexcept {
  if (result != DataType::date) return nullptr;
  // Each nested pick fixes one argument's type, so year, month and day may have three different
  // numeric types.
  return pickNumeric(year, [&](auto y) {
    return pickNumeric(month, [&](auto m) {
      return pickNumeric(day, [&](auto d) -> Kernel {
        return &makeDateKernel<typename decltype(y)::type, typename decltype(m)::type, typename decltype(d)::type>;
      });
    });
  });
}

}  // namespace keelo::functions

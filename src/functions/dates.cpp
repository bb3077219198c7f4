#include "functions/dates.hpp"

#include <ctime>

#include "functions/kernel_support.hpp"
#include "platform/panic.hpp"

namespace keelo::functions {
namespace {

static_assert(sizeof(std::time_t) == sizeof(std::int64_t), "dates need a 64-bit time_t");

template <CalendarField Field, class Reader>
KernelFault calendarFieldLoop(Reader dates, std::int32_t* out, std::uint64_t count) noexcept {
  for (std::uint64_t e = 0; e < count; ++e) {
    const std::time_t seconds = static_cast<std::time_t>(static_cast<std::int64_t>(dates.at(e)));
    dates.next();
    std::tm fields{};
    if (gmtime_r(&seconds, &fields) == nullptr) return KernelFault::dateRange;
    std::int32_t value = 0;
    if constexpr (Field == CalendarField::year) {
      if (__builtin_add_overflow(fields.tm_year, 1900, &value)) return KernelFault::overflow;
    } else if constexpr (Field == CalendarField::month) {
      value = fields.tm_mon + 1;
    } else {
      value = fields.tm_mday;
    }
    out[e] = value;
  }
  return KernelFault::none;
}

template <CalendarField Field>
KernelFault calendarFieldKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  return withElementwiseReaders<Date>(args, result.count, [&](auto dates) {
    return calendarFieldLoop<Field>(dates, result.as<std::int32_t>(), result.count);
  });
}

template <class T>
bool toInt32(const T& value, std::int32_t& out) noexcept {
  if (!castFits<std::int32_t>(value)) return false;
  out = castValue<std::int32_t>(value);
  return true;
}

// One record for the whole call: each element sets the calendar day and lets
// mktime decide daylight saving time; the time of day stays as the previous
// conversion normalised it (midnight wherever local midnight exists).
template <class Y, class M, class D>
KernelFault makeDateKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  // mktime dominates the cost, so one wrapping loop serves every shape.
  KEELO_CHECK(args.size() == 3, "$date received another number of arguments than three");
  if (result.count == 0) return KernelFault::none;
  if (args[0].count == 0 || args[1].count == 0 || args[2].count == 0) return KernelFault::emptyArgument;
  WrappingReader<Y> years{args[0].as<Y>(), args[0].count};
  WrappingReader<M> months{args[1].as<M>(), args[1].count};
  WrappingReader<D> days{args[2].as<D>(), args[2].count};
  Date* out = result.as<Date>();
  std::tm record{};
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
    if (__builtin_sub_overflow(year, 1900, &record.tm_year)) return KernelFault::dateRange;
    if (__builtin_sub_overflow(month, 1, &record.tm_mon)) return KernelFault::dateRange;
    record.tm_mday = day;
    record.tm_isdst = -1;
    record.tm_wday = -1;  // mktime sets it on success only: -1 is also a valid time
    const std::time_t seconds = std::mktime(&record);
    if (seconds == static_cast<std::time_t>(-1) && record.tm_wday == -1) return KernelFault::dateRange;
    out[e] = static_cast<Date>(static_cast<std::int64_t>(seconds));
  }
  return KernelFault::none;
}

}  // namespace

Kernel findCalendarFieldKernel(CalendarField field, DataType result, DataType arg) noexcept {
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
  return pickNumeric(year, [&](auto y) {
    return pickNumeric(month, [&](auto m) {
      return pickNumeric(day, [&](auto d) -> Kernel {
        return &makeDateKernel<typename decltype(y)::type, typename decltype(m)::type, typename decltype(d)::type>;
      });
    });
  });
}

}  // namespace keelo::functions

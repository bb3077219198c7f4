#pragma once
// The local calendar day of a date, as every output prints it: the kernels
// that read a date's year, month or day break it down in local time.

#include <cstdint>
#include <ctime>

#include "columns/value_types.hpp"

namespace keelo::functions {

struct CalendarDay {
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
};

// Keeps the last date it broke down: a run of equal dates (a one-element
// argument read for every result element, a date repeated down a column)
// costs one localtime_r.
class LocalDayCache {
 public:
  // False when the C library cannot break the date down.
  bool get(Date date, CalendarDay& out) noexcept {
    if (!valid_ || date != last_) {
      const std::time_t seconds = static_cast<std::time_t>(static_cast<std::int64_t>(date));
      std::tm fields{};
      if (::localtime_r(&seconds, &fields) == nullptr) return false;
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

}  // namespace keelo::functions

#pragma once
// The proleptic Gregorian calendar, which every date of a model is on.

#include <cstdint>

namespace keelo::platform {

constexpr bool isLeapYear(std::int64_t year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

}  // namespace keelo::platform

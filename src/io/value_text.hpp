#pragma once
// Values as text for CSV table files and console listings. Numbers:
// integers in base 10; floats with the fewest significant digits that read
// back as the same value of their own type (an f32 as an f32), laid out in
// positional notation without exponent and without a decimal point when
// integral (30, 2147483500, 0.0000001, -0). NaN and infinity are "nan" and
// "inf", with a "-" when the sign bit is set. Dates: the local calendar date.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "columns/value_types.hpp"

namespace keelo {

// Room every number text fits in (the longest, a negative subnormal double
// written out, needs fewer than 330 characters).
inline constexpr std::size_t kNumberTextCapacity = 1024;

// Each writes the text at `out`, which has kNumberTextCapacity bytes of room,
// and returns its length.
std::size_t formatNumber(double value, char* out) noexcept;
std::size_t formatNumber(float value, char* out) noexcept;
std::size_t formatNumber(std::int32_t value, char* out) noexcept;
std::size_t formatNumber(std::int64_t value, char* out) noexcept;
std::size_t formatNumber(std::uint64_t value, char* out) noexcept;

// Room for a local date text.
inline constexpr std::size_t kDateTextCapacity = 32;
// Writes the local date of the value as YYYY-MM-DD at `out`, which has
// kDateTextCapacity bytes of room; returns 0 when the C library cannot break
// the value down into local time.
std::size_t formatLocalDate(Date value, char* out) noexcept;

// Width of a console listing cell.
inline constexpr std::size_t kListingCellWidth = 16;

// Fits a number text (as formatNumber made it) into a listing cell: a text
// of at most 16 characters unchanged; a longer one cut to its first 16
// characters when that keeps every digit before the decimal point and at
// least 6 significant digits; otherwise the value in exponent notation with
// as many significant digits as fit (1e+20, -1.2345678e-07). Returns the
// length written to `out` (at most 16).
std::size_t fitNumberToCell(std::string_view text, char* out) noexcept;

}  // namespace keelo

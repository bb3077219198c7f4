#pragma once
// Conversion of one element between any two value types.
//
// castValue<To, From> is total and never undefined: inside the defined ranges
// it truncates floats toward zero, rounds to nearest (ties to even) into the
// float types and keeps integer values; outside them it saturates:
//   - a float whose truncation lies below / above the integer target's range
//     becomes the target's minimum / maximum (0 / 2^64-1 for usize);
//   - a NaN becomes -2147483648 (i32), -9223372036854775808 (i64, date) or
//     9223372036854775808 (usize);
//   - an integer that does not fit a narrower or unsigned target is clamped.
// castFits<To, From> tells whether a value lies in the defined range, so that
// a store can refuse a value that its column cannot hold instead of clamping.
//
// string converts only to string; the other 14 string pairs exist so that a
// switch over two run-time types compiles, and end the process if reached.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "columns/value_types.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace conv_detail {

template <class T>
inline constexpr bool isFloat = std::is_same_v<T, float> || std::is_same_v<T, double>;
template <class T>
inline constexpr bool isString = std::is_same_v<T, StringCell>;
template <class T>
inline constexpr bool isBool = std::is_same_v<T, bool>;
// i32, i64, date, usize
template <class T>
inline constexpr bool isInteger = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
                                  std::is_same_v<T, Date> || std::is_same_v<T, std::uint64_t>;

// The machine number that carries an integer-like element (Date -> int64).
template <class T>
struct Carrier {
  using type = T;
};
template <>
struct Carrier<Date> {
  using type = std::int64_t;
};
template <class T>
using CarrierT = typename Carrier<T>::type;

template <class T>
constexpr CarrierT<T> toCarrier(T v) noexcept {
  if constexpr (std::is_same_v<T, Date>) {
    return static_cast<std::int64_t>(v);
  } else {
    return v;
  }
}
template <class T>
constexpr T fromCarrier(CarrierT<T> v) noexcept {
  if constexpr (std::is_same_v<T, Date>) {
    return static_cast<Date>(v);
  } else {
    return v;
  }
}

// Open bounds (lo, hi) of the floats whose truncation fits the integer
// carrier, exact as doubles: lo < x < hi.
template <class I>
struct TruncBounds;
template <>
struct TruncBounds<std::int32_t> {
  static constexpr double lo = -2147483649.0;
  static constexpr double hi = 2147483648.0;
};
template <>
struct TruncBounds<std::int64_t> {
  // -2^63 - 1 is no double; x > -2^63 - 1 is x >= -2^63 for doubles.
  static constexpr double loInclusive = -9223372036854775808.0;
  static constexpr double hi = 9223372036854775808.0;
};
template <>
struct TruncBounds<std::uint64_t> {
  static constexpr double lo = -1.0;
  static constexpr double hi = 18446744073709551616.0;
};

template <class I>
constexpr bool truncFits(double x) noexcept {
  // Written without short-circuit so that checking loops vectorise; NaN fails.
  if constexpr (std::is_same_v<I, std::int64_t>) {
    return (x >= TruncBounds<I>::loInclusive) & (x < TruncBounds<I>::hi);
  } else {
    return (x > TruncBounds<I>::lo) & (x < TruncBounds<I>::hi);
  }
}

// Float to integer carrier, saturating outside the range.
template <class I>
constexpr I truncSaturate(double x) noexcept {
  if (truncFits<I>(x)) [[likely]] {
    if constexpr (std::is_same_v<I, std::uint64_t>) {
      // (-1, 0] gives 0; the conversion of a negative double is not defined.
      return x <= 0.0 ? 0 : static_cast<std::uint64_t>(x);
    } else {
      return static_cast<I>(x);
    }
  }
  if (std::isnan(x)) {
    if constexpr (std::is_same_v<I, std::uint64_t>) {
      return std::uint64_t{1} << 63;
    } else {
      return std::numeric_limits<I>::min();
    }
  }
  return x < 0 ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
}

// Integer carrier to integer carrier: does the value fit?
template <class To, class From>
constexpr bool intFits(From v) noexcept {
  if constexpr (std::is_signed_v<From> == std::is_signed_v<To> && sizeof(To) >= sizeof(From)) {
    return true;
  } else if constexpr (std::is_signed_v<From> == std::is_signed_v<To>) {
    return v >= std::numeric_limits<To>::min() && v <= std::numeric_limits<To>::max();
  } else if constexpr (std::is_signed_v<From>) {  // signed -> unsigned
    return v >= 0 && static_cast<std::make_unsigned_t<From>>(v) <= std::numeric_limits<To>::max();
  } else {  // unsigned -> signed
    return v <= static_cast<std::make_unsigned_t<To>>(std::numeric_limits<To>::max());
  }
}

template <class To, class From>
constexpr To intSaturate(From v) noexcept {
  if (intFits<To>(v)) [[likely]] return static_cast<To>(v);
  if constexpr (std::is_signed_v<From>) {
    if (v < 0) return std::numeric_limits<To>::min();
  }
  return std::numeric_limits<To>::max();
}

template <class T>
[[noreturn]] inline void mixedStringCast() noexcept {
  panic("conversion between string and another value type");
}

}  // namespace conv_detail

// Converts one element; see the top of this file for the policy outside the
// defined ranges.
template <class To, class From>
constexpr To castValue(From v) noexcept {
  using namespace conv_detail;
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else if constexpr (isString<To> || isString<From>) {
    mixedStringCast<To>();
  } else if constexpr (isBool<To>) {
    // NaN compares unequal to zero and so gives true; -0.0 gives false.
    return toCarrier(v) != 0;
  } else if constexpr (isBool<From>) {
    return fromCarrier<To>(static_cast<CarrierT<To>>(v ? 1 : 0));
  } else if constexpr (isFloat<To>) {
    // One rounding straight from the source (i64 -> f32 is never via f64).
    return static_cast<To>(toCarrier(v));
  } else if constexpr (isFloat<From>) {
    return fromCarrier<To>(truncSaturate<CarrierT<To>>(static_cast<double>(v)));
  } else {
    return fromCarrier<To>(intSaturate<CarrierT<To>>(toCarrier(v)));
  }
}

// Whether castValue<To>(v) lies in the defined range (no saturation).
template <class To, class From>
constexpr bool castFits(From v) noexcept {
  using namespace conv_detail;
  if constexpr (isInteger<To> && isFloat<From>) {
    return truncFits<CarrierT<To>>(static_cast<double>(v));
  } else if constexpr (isInteger<To> && isInteger<From>) {
    return intFits<CarrierT<To>>(toCarrier(v));
  } else {
    return true;
  }
}

// Whether some value of From can fall outside the defined range of To.
template <class To, class From>
inline constexpr bool castCanFail =
    (conv_detail::isInteger<To> && conv_detail::isFloat<From>) ||
    (conv_detail::isInteger<To> && conv_detail::isInteger<From> &&
     !std::is_same_v<conv_detail::CarrierT<To>, conv_detail::CarrierT<From>> &&
     !(std::is_same_v<From, std::int32_t> && std::is_same_v<conv_detail::CarrierT<To>, std::int64_t>));

// The converted value, or nothing when it lies outside the defined range.
template <class To, class From>
constexpr std::optional<To> castChecked(From v) noexcept {
  if (!castFits<To>(v)) return std::nullopt;
  return castValue<To>(v);
}

// Whether string meets a non-string type (the pairs no caller may ask for).
template <class To, class From>
inline constexpr bool castMixesString = conv_detail::isString<To> != conv_detail::isString<From>;

}  // namespace keelo

#pragma once
// Storing one step's value into a table column.
//
// The destination has shape [rows, s1, ..., sk]; the slice of step p is the
// n = s1 * ... * sk elements at positions p + g * rows (g = 0 .. n-1, t1
// varying fastest). The value's m elements are converted to the column's
// type and written onto the slice, element g taking value element g mod m:
// one element is broadcast, m == n maps one to one, m > n uses the first n,
// other m repeat cyclically. m == 0 or n == 0 writes nothing.

#include <algorithm>
#include <cstdint>

#include "columns/column.hpp"
#include "columns/conversions.hpp"
#include "columns/nd_array.hpp"
#include "error/error.hpp"
#include "platform/panic.hpp"

namespace keelo {

// Converts and stores value into the slice of step `step` of destination.
// A value element outside the defined range of its conversion to the
// column's type (a float too large for an integer column, NaN into an
// integer column, a negative number into usize ...) makes it return
// Error::Overflow; the slice of this step may then be partly written (the
// run ends with the error). It does NOT log: the caller, which knows the
// table, column and step, logs the message.
// Preconditions (internal invariants, checked): the destination is sized,
// step < its row count, and string meets only string.
Result<void> storeColumn(Column& destination, std::uint64_t step, const Column& value) noexcept;

// Writes element `step` of the literal column into the column at row `step`
// of every combination of the other axes. The literal has the column's type
// and at least step + 1 elements (internal invariants, checked).
void storeLiteralAtStep(Column& destination, std::uint64_t step, const Column& literal) noexcept;

// The typed forms, for callers that already hold the element types.

// Writes value at row `step` of every combination of the other axes.
template <class T>
void storeLiteralAtStep(NdArray<T>& destination, std::uint64_t step, const T& value) noexcept {
  auto shape = destination.shape();
  KEELO_CHECK(!shape.empty() && step < shape[0], "store step out of range");
  const std::uint64_t rows = shape[0];
  const std::uint64_t n = destination.elementCount() / rows;
  // No parent combinations (a vtable under a table without rows): there is
  // no storage to point into.
  if (n == 0) return;
  T* out = destination.data() + step;
  for (std::uint64_t g = 0; g < n; ++g, out += rows) *out = value;
}

namespace store_detail {

// out[i * stride] = castValue(in[i]) for i < count. The checked form stops
// at the first element outside the defined range and returns false; the
// elements before it are already written.
template <bool kChecked, class Dst, class Src>
inline bool convertRun(Dst* out, std::uint64_t stride, const Src* in, std::uint64_t count) noexcept {
  if constexpr (kChecked) {
    for (std::uint64_t i = 0; i < count; ++i, out += stride) {
      const Src x = in[i];
      if (!castFits<Dst>(x)) [[unlikely]] return false;
      *out = castValue<Dst>(x);
    }
  } else if (stride == 1) {
    if constexpr (std::is_same_v<Dst, Src>) {
      std::copy(in, in + count, out);
    } else {
      for (std::uint64_t i = 0; i < count; ++i) out[i] = castValue<Dst>(in[i]);
    }
  } else {
    for (std::uint64_t i = 0; i < count; ++i, out += stride) *out = castValue<Dst>(in[i]);
  }
  return true;
}

}  // namespace store_detail

// The typed store; see storeColumn for the rules and the error.
template <class Dst, class Src>
Result<void> copyConvert(NdArray<Dst>& destination, std::uint64_t step, const NdArray<Src>& value) noexcept {
  static_assert(!castMixesString<Dst, Src>, "string meets only string");
  auto shape = destination.shape();
  KEELO_CHECK(!shape.empty() && step < shape[0], "store step out of range");
  const std::uint64_t rows = shape[0];
  const std::uint64_t n = destination.elementCount() / rows;
  const std::uint64_t m = value.elementCount();
  if (n == 0 || m == 0) return {};
  const Src* in = value.data();
  Dst* out = destination.data() + step;
  if (m == 1) {
    if constexpr (castCanFail<Dst, Src>) {
      if (!castFits<Dst>(in[0])) return fail(Error::Overflow);
    }
    const Dst v = castValue<Dst>(in[0]);
    if (rows == 1) {
      std::fill(out, out + n, v);
    } else {
      for (std::uint64_t g = 0; g < n; ++g, out += rows) *out = v;
    }
    return {};
  }
  // The first run of the value is checked; later runs repeat the same
  // elements (m < n), so they need no check and no modulo per element.
  const std::uint64_t run = std::min(m, n);
  if (!store_detail::convertRun<castCanFail<Dst, Src>>(out, rows, in, run)) return fail(Error::Overflow);
  for (std::uint64_t g = run; g < n; g += run) {
    store_detail::convertRun<false>(out + g * rows, rows, in, std::min(run, n - g));
  }
  return {};
}

}  // namespace keelo

#pragma once
// Binding of the special functions ($year, $sum, $lookup ...) to their
// kernels. The evaluator asks once per call site, when a table is compiled,
// and keeps the kernel; every step then calls it with the argument views in
// source order (the first argument first) and the result view.
//
// How kernels read their arguments (R = result elements, one per parent
// combination; n = an argument's first-axis length; m = its element count):
//   - element-wise ($year $month $day $date $floor $ceiling $if $mod $min
//     $max $days360): result element e reads each argument at e mod m;
//   - group ($sum $min_range $max_range $lookup $sumifs): result element e
//     reduces elements e*n .. e*n+n-1; an argument must hold exactly R*n
//     elements, or be one element (the same one-element group for every e);
//   - aligned ($or): ((e div L)*n + (e mod n)) mod m with L = 1;
//   - $rows reads only the argument's first-axis length.
// Faults a kernel reports (KernelFault): overflow of integer sums, of
// $days360, of $year on a far date and of MIN mod -1; conversion when a value
// does not fit the type it is converted to (NaN into an integer included);
// divisionByZero for an integer $mod by zero; emptyArgument for an
// element-wise or aligned argument without elements; groupShape for a group
// argument of another element count; dateRange when the C library cannot
// break a date down or build one.

#include <cstdint>
#include <span>

#include "columns/value_types.hpp"
#include "columns/value_view.hpp"

namespace keelo {

enum class SpecialFunction : std::uint8_t {
  year,
  month,
  day,
  floor,
  date,
  if_,
  lookup,
  sum,
  days360,
  ceiling,
  mod,
  or_,
  min,
  max,
  minRange,
  maxRange,
  rows,
  sumifs,
  and_,
  not_,
};

// The kernel for a call whose arguments (in source order) have these
// DataTypes and whose result has type `result`; nullptr when no kernel exists
// ($and, $not, or a combination the type rules never produce).
Kernel findSpecialFunctionKernel(SpecialFunction fn, DataType result, std::span<const DataType> argTypes) noexcept;

}  // namespace keelo

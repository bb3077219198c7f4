#pragma once
// $mod(dividend, divisor), element-wise in the promotion of the two argument
// types, both converted to it first (a value it cannot hold is
// KernelFault::conversion).
//   i32, i64, date: the floored modulo, which takes the divisor's sign
//                   (7 mod -2 is -1, -7 mod 2 is 1); a divisor of 0 is
//                   KernelFault::divisionByZero, the lowest value mod -1
//                   KernelFault::overflow.
//   usize:          the plain remainder; a divisor of 0 is divisionByZero.
//   f32, f64:       r = fmod(x, y) in the type's precision, then
//                   fmod(r + y, y) when x < 0 (-7.5 mod 2 is 0.5, 7.5 mod -2
//                   is 1.5); a divisor of 0 gives NaN.

#include "columns/value_view.hpp"

namespace keelo::functions {

Kernel findModKernel(DataType result, DataType dividend, DataType divisor) noexcept;

}  // namespace keelo::functions

#pragma once
// $sum, $min_range, $max_range and $rows: one value per parent combination e
// from group e of the argument (elements e*n .. e*n+n-1, n its first-axis
// length). The argument holds R*n elements, or a single element that is the
// group of every e (a literal such as $sum(5) inside a vtable); any other
// count is KernelFault::groupShape. Each group is read whole before its
// result is stored, so the result may share the argument's storage.
//
//   $sum        0 plus the elements in order, in the result type (f32 sums in
//               f32); bool elements count 0 or 1; an integer sum that leaves
//               its type is KernelFault::overflow.
//   $max_range  the largest element, NaN skipped, starting from the lowest
//               finite value of the type (false for bool: any true);
//   $min_range  the smallest, from the highest finite value (true for bool:
//               all true). An empty group yields the start value.
//   $rows       the argument's first-axis length as i32 (elements never read);
//               a length beyond i32 is KernelFault::conversion.

#include "columns/value_view.hpp"

namespace keelo::functions {

enum class Extreme : std::uint8_t { min, max };

// result one of f32 i32 f64 i64 date usize; arg of the result type or bool.
Kernel findSumKernel(DataType result, DataType arg) noexcept;
// arg of the result type, bool included.
Kernel findRangeKernel(Extreme extreme, DataType result, DataType arg) noexcept;
// result i32, arg of any type.
Kernel findRowsKernel(DataType result) noexcept;

}  // namespace keelo::functions

#pragma once
// $sumifs(values, condition...): for every parent combination e, the sum of
// the values of group e at the rows where every condition is truthy (as for
// $lookup), added in row order in the result type's own precision (one
// rounding per addition for floats; an integer sum that leaves its type is
// KernelFault::overflow). bool values count 0 or 1 into the result type.
// 0 (+0.0) for a group without matches. Argument shapes as for $lookup.

#include <span>

#include "columns/value_view.hpp"

namespace keelo::functions {

// result one of f32 i32 f64 i64 date usize; values of the result type or bool.
Kernel findSumifsKernel(DataType result, DataType values, std::span<const DataType> conditions) noexcept;

}  // namespace keelo::functions

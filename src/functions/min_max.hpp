#pragma once
// $min(a, b) and $max(a, b), element-wise in the promotion of the two
// argument types; both elements are converted first (a value the result type
// cannot hold is KernelFault::conversion). Integers and dates compare as
// numbers (usize unsigned). Floats follow minNum / maxNum: a NaN on one side
// gives the other side, NaN on both gives NaN, and of two equal values (+0
// and -0) the second argument's is taken.
// With a bool result (two bool arguments) $min is and, $max is or.

#include "columns/value_view.hpp"
#include "functions/group_reductions.hpp"

namespace keelo::functions {

Kernel findMinMaxKernel(Extreme extreme, DataType result, DataType first, DataType second) noexcept;

}  // namespace keelo::functions

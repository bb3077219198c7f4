#pragma once
// $or(a, b): true where either argument is non-zero (NaN true, -0.0 false,
// the date 0 false). Each argument is read by the aligned rule: result
// element e reads position ((e div L) * n + (e mod n)) mod m, n being the
// argument's first-axis length, m its element count and L = 1 the result's;
// so an argument shaped like the result is read at e and a literal at 0.
// An argument with no elements (or no rows) is KernelFault::emptyArgument.

#include "columns/value_view.hpp"

namespace keelo::functions {

Kernel findOrKernel(DataType result, DataType first, DataType second) noexcept;

}  // namespace keelo::functions

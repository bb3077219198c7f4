#pragma once
// $lookup(values, condition...): for every parent combination e, the value
// at the first row j of group e (group order) where every condition is
// truthy (non-zero after castValue to bool: NaN true, -0.0 false); the
// type's zero value (0, 0.0, false, the date 0, the empty text) when no row
// matches or the group is empty.
//
// Arguments: args[0] the values (any type; n = its first-axis length), then
// the conditions in the order written (numbers). Each argument holds R*n
// elements, row j of group e at e*n + j; a one-element argument stands for
// every group (a literal); any other count is KernelFault::groupShape.

#include <span>

#include "columns/value_view.hpp"

namespace keelo::functions {

Kernel findLookupKernel(DataType result, DataType values, std::span<const DataType> conditions) noexcept;

}  // namespace keelo::functions

#pragma once
// $if(condition, value if true, value if false), element-wise. The condition
// is true where it is non-zero (NaN true, -0.0 false). Both branches are read
// and converted to the result type at every element, whichever is selected,
// so a branch value the result type cannot hold is a conversion fault even
// where it is not chosen; string results copy only the selected cell.

#include "columns/value_view.hpp"

namespace keelo::functions {

// result must be the promotion of the two branch types, or string for two
// string branches.
Kernel findIfKernel(DataType result, DataType condition, DataType ifTrue, DataType ifFalse) noexcept;

}  // namespace keelo::functions

#pragma once
// The work columns of one run of a table: one zero-filled column per WorkColumnSpec,
// of shape [its length, enclosing axes ...]. Columns 0 to maxIndexLevel are
// the index columns t, t1 ... (usize, length 1); this fills t1 ... tN with
// the row of each enclosing table for every parent combination and leaves t
// at zero (the runner writes the step into it).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "columns/column.hpp"
#include "columns/value_types.hpp"
#include "error/error.hpp"

namespace keelo {

struct WorkColumnSpec {
  std::uint64_t length;  // element count on axis 0
  DataType type;
};

// shape: the caller's working copy of the hypertable's shape (at least one
// axis); axis 0 is overwritten and ends as the last WorkColumnSpec's length.
// Errors: OutOfMemory / Overflow from creating a column (not logged).
// maxIndexLevel must not exceed the number of enclosing axes
// (shape.size() - 1), and work columns 1 to maxIndexLevel must be specs of
// type usize (internal invariants).
Result<std::vector<Column>> allocateWorkColumns(std::span<const WorkColumnSpec> specs,
                                                std::span<std::uint64_t> shape,
                                                std::size_t maxIndexLevel) noexcept;

}  // namespace keelo

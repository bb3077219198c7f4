/*
 * Creates the work columns in order, then precomputes the index columns among them. Each spec's
 * length goes into axis 0 of the caller's shape before its column is created, and a second pass
 * fills columns 1 to maxIndexLevel through fillCoordinates. That pass reads the enclosing lengths
 * from the same shape, so axes 1 and up must still hold them.
 */
#include "columns/work_columns.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "columns/coordinates.hpp"
#include "platform/panic.hpp"

namespace keelo {

Result<std::vector<Column>> allocateWorkColumns(std::span<const WorkColumnSpec> specs,
                                                std::span<std::uint64_t> shape,
                                                std::size_t maxIndexLevel) noexcept {
  KEELO_CHECK(!shape.empty(), "work columns need a shape with at least one axis");
  KEELO_CHECK(maxIndexLevel < shape.size(), "an index beyond the enclosing tables");
  KEELO_CHECK(maxIndexLevel < specs.size(), "index work columns missing");
  std::vector<Column> columns;
  try {
    columns.reserve(specs.size());
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  for (const WorkColumnSpec& workSpec : specs) {
    shape[0] = workSpec.length;
    auto column = Column::create(workSpec.type, shape);
    if (!column) return fail(column.error());
    columns.push_back(std::move(*column));  // capacity reserved: cannot throw
  }
  // Work column k holds, at element p, the row of the k-th enclosing table
  // for parent combination p: (p / (L1 * ... * L(k-1))) mod Lk.
  std::uint64_t stride = 1;
  // With enclosing lengths 2 and 3, t1 gets stride 1 and holds 0 1 0 1 0 1, and t2 gets stride 2
  // and holds 0 0 1 1 2 2.
  for (std::size_t k = 1; k <= maxIndexLevel; ++k) {
    const std::uint64_t length = shape[k];
    KEELO_CHECK(columns[k].type() == DataType::usize, "index work column is not usize");
    KEELO_CHECK(specs[k].length == 1, "index work column of length other than 1");
    auto& array = columns[k].array<DataType::usize>();
    fillCoordinates(array.data(), array.elementCount(), stride, length);
    stride *= length;
  }
  return columns;
}

}  // namespace keelo

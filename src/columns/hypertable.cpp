/*
 * Keeps a set of named columns and the one shape they share. Columns are added unsized, reshape
 * then gives them all storage of the same shape, and fillIndexColumns writes each axis's
 * coordinates into its index column. That order is required: filling before the shape is set ends
 * in a failed check.
 */
#include "columns/hypertable.hpp"

#include <new>
#include <utility>

#include <fmt/format.h>

#include "columns/coordinates.hpp"
#include "platform/panic.hpp"

namespace keelo {

// Axis 0 gives "t", axis 1 "t1" and axis 2 "t2".
std::string indexColumnName(std::size_t axis) {
  if (axis == 0) return "t";
  return fmt::format("t{}", axis);
}

Result<void> Hypertable::addColumn(std::string_view name, DataType type) noexcept {
  try {
    columns_.put(name, Column::unsized(type));
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  return {};
}

Result<void> Hypertable::reshape(std::span<const std::uint64_t> shape) noexcept {
  // Everything new is made first, so that a failure leaves the hypertable
  // as it was (never a shape that disagrees with its columns).
  if (shape.empty()) return fail(Error::Overflow);
  // Only the overflow check matters here: lengths 4294967296 and 4294967296 multiply to 2^64, so
  // the reshape fails before any allocation.
  std::uint64_t cells = 1;
  for (std::uint64_t length : shape) {
    if (__builtin_mul_overflow(cells, length, &cells)) return fail(Error::Overflow);
  }
  std::vector<std::uint64_t> shapeCopy;
  std::vector<Column> fresh;
  try {
    shapeCopy.assign(shape.begin(), shape.end());
    fresh.reserve(columns_.size());
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  for (const auto& entry : columns_) {
    auto column = Column::create(entry.second.type(), shape);
    if (!column) return fail(column.error());
    fresh.push_back(std::move(*column));  // capacity reserved: cannot throw
  }
  std::size_t i = 0;
  // fresh was filled in the iteration order of columns_, so index i pairs each entry with its
  // replacement. The new columns are zero-filled; old values are not carried over.
  for (auto& entry : columns_) entry.second = std::move(fresh[i++]);
  shape_ = std::move(shapeCopy);
  return {};
}

std::uint64_t Hypertable::elementCount() const noexcept {
  if (columns_.empty()) return 0;
  return columns_.at(0).second.elementCount();
}

Result<void> Hypertable::fillIndexColumns() noexcept {
  KEELO_CHECK(shape_.has_value(), "index columns filled before the hypertable is sized");
  const std::uint64_t count = elementCount();
  // The first axis varies fastest. For shape {2, 3}, t has stride 1 and reads 0 1 0 1 0 1, while
  // t1 has stride 2 and reads 0 0 1 1 2 2.
  std::uint64_t stride = 1;
  for (std::size_t k = 0; k < shape_->size(); ++k) {
    const std::uint64_t length = (*shape_)[k];
    std::string name;
    try {
      name = indexColumnName(k);
    } catch (...) {
      return fail(Error::OutOfMemory);
    }
    Column* column = columns_.find(name);
    KEELO_CHECK(column != nullptr, "hypertable lacks an index column");
    KEELO_CHECK(column->type() == DataType::usize, "index column is not usize");
    auto& array = column->array<DataType::usize>();
    KEELO_CHECK(array.elementCount() == count, "index column of another size");
    if (count == 0) return {};  // some axis is empty: no cells, no coordinates
    fillCoordinates(array.data(), count, stride, length);
    stride *= length;
  }
  return {};
}

}  // namespace keelo

#pragma once
// The stored data of one input, table or vtable reference: named columns in
// registration order that all share one shape. A table's or vtable's
// hypertable carries one usize index column per axis, "t", "t1", "t2" ...,
// registered before its declared columns.
//
// Unsized (no shape, every column the unsized array of its type) until
// reshape gives it [own rows, rows of each enclosing table, innermost first].

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "columns/column.hpp"
#include "columns/ordered_map.hpp"
#include "columns/value_types.hpp"
#include "error/error.hpp"

namespace keelo {

enum class HypertableKind : std::uint8_t { input, table, vtable };

// The name of the index column of an axis: "t" for axis 0, else "t1", "t2" ...
std::string indexColumnName(std::size_t axis);

class Hypertable {
 public:
  // An empty, unsized hypertable; allocates nothing.
  static Hypertable init(HypertableKind kind) noexcept { return Hypertable(kind); }

  Hypertable(Hypertable&&) noexcept = default;
  Hypertable& operator=(Hypertable&&) noexcept = default;
  Hypertable(const Hypertable&) = delete;
  Hypertable& operator=(const Hypertable&) = delete;

  // Registers a column holding the unsized array of the type. A name already
  // present keeps its position and takes the new (unsized) column; the old
  // one is released. Error: OutOfMemory, the map unchanged. Logs nothing.
  Result<void> addColumn(std::string_view name, DataType type) noexcept;

  // Gives every column a zero-filled array of the shape (at least one axis)
  // and keeps a copy of the shape; earlier arrays are released. Errors:
  // Overflow (an empty shape, or the cell count does not fit), OutOfMemory;
  // on an error the hypertable is left exactly as it was. Logs nothing.
  Result<void> reshape(std::span<const std::uint64_t> shape) noexcept;
  Result<void> reshape(std::initializer_list<std::uint64_t> shape) noexcept {
    return reshape(std::span<const std::uint64_t>(shape.begin(), shape.size()));
  }

  // Cells per column: the first column's element count; 0 without columns
  // or while unsized.
  std::uint64_t elementCount() const noexcept;
  // The length of axis 0; 0 while unsized.
  std::uint64_t rowCount() const noexcept { return shape_ && !shape_->empty() ? (*shape_)[0] : 0; }

  // Writes every cell's coordinate on axis k into the usize column of that
  // axis ("t", "t1" ...). The hypertable must be sized and have those
  // columns (an internal invariant). Never fails today; the result is kept
  // for the callers' uniform error paths.
  Result<void> fillIndexColumns() noexcept;

  const std::optional<std::vector<std::uint64_t>>& shape() const noexcept { return shape_; }
  OrderedMap<Column>& columns() noexcept { return columns_; }
  const OrderedMap<Column>& columns() const noexcept { return columns_; }
  HypertableKind kind() const noexcept { return kind_; }

  Column* findColumn(std::string_view name) noexcept { return columns_.find(name); }
  const Column* findColumn(std::string_view name) const noexcept { return columns_.find(name); }

 private:
  explicit Hypertable(HypertableKind kind) noexcept : kind_(kind) {}

  OrderedMap<Column> columns_;
  std::optional<std::vector<std::uint64_t>> shape_;
  HypertableKind kind_;
};

}  // namespace keelo

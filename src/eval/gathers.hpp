#pragma once
// The reads of self and table references, bound once per table run.
//
// A self reference copies, for every parent combination e, the cell of row
// index[e] of a column of the table being computed. A table reference copies
// the cells that one index (or a full range) per axis addresses in a column
// of any hypertable; the result holds the ranged cells of each parent
// combination in the referenced column's storage order. Both test every
// index against the length of its axis and report the first one outside it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "columns/column.hpp"
#include "columns/value_view.hpp"
#include "error/error.hpp"
#include "eval/eval_cursor.hpp"

namespace keelo {

class SelfGather {
 public:
  // source: the referenced column of the hypertable being computed; result:
  // the work column (same type, one element per parent combination).
  // previousRow: null, or the referenced column's row t - 1 held contiguously.
  static SelfGather bind(const Column& source, std::string_view referencedName, ValueView index,
                         ResultView result, const Column* previousRow = nullptr) noexcept;

  // Logs the out-of-bounds message and returns ReferenceOutOfBounds, or
  // ArgumentShapeInvalid for an index without elements; result elements of
  // the combinations before the failing one are written.
  Result<void> run(const EvalCursor& cursor) const noexcept;

  using RunFn = Result<void> (*)(const SelfGather&, const EvalCursor&) noexcept;

  const void* source = nullptr;
  const void* previousRow = nullptr;  // the referenced column's row t - 1, one element per combination
  std::uint64_t rows = 0;  // the table's own row count
  ValueView index;
  ResultView result;
  std::string_view referencedName;
  RunFn runFn = nullptr;
};

// One axis of a table reference: a full range, or an index column.
struct GatherAxis {
  bool range = false;
  ValueView index;         // when not a range
  bool invariant = false;  // the index holds the same values at every step of the run
};

class TableGather {
 public:
  // axes: one per axis of the source, in axis order. Allocates its scratch
  // (coordinates and positions); errors OutOfMemory and Overflow.
  static Result<TableGather> bind(const Column& source, std::vector<GatherAxis> axes,
                                  std::string_view refTablePath, std::string_view refColumn,
                                  ResultView result) noexcept;

  // Logs the out-of-bounds message and returns ReferenceOutOfBounds (or
  // ArgumentShapeInvalid for an index without elements); on failure the
  // result is left as it was.
  Result<void> run(const EvalCursor& cursor) const noexcept;

  using CoordFn = std::uint64_t (*)(const ValueView& index, std::uint64_t axisLength, std::uint64_t count,
                                    std::uint64_t* coords) noexcept;
  using LogFn = Error (*)(const ValueView& index, std::uint64_t position, std::string_view refTablePath,
                          std::string_view refColumn, const EvalCursor& cursor) noexcept;
  using CopyFn = void (*)(const TableGather&) noexcept;

  struct BoundAxis {
    std::uint64_t length = 0;      // S[a]
    std::uint64_t multiplier = 0;  // product of the lengths before a
    ValueView index;
    std::uint64_t used = 0;  // index values read: min(index count, parent combinations)
    bool invariant = false;
    mutable std::vector<std::uint64_t> coords;
    CoordFn coordFn = nullptr;
    LogFn logFn = nullptr;
  };

  const void* source = nullptr;
  std::vector<BoundAxis> singleAxes;       // the axes with an index
  std::vector<std::uint64_t> rangeOffsets;  // offset of ranged position k (empty: k itself)
  std::uint64_t rangeLength = 1;           // L
  std::uint64_t parents = 0;               // P
  mutable std::vector<std::uint64_t> base;  // per parent combination
  // The positions' part from the axes whose indexes never change, computed
  // at the first run; later runs test and add only the other axes.
  mutable std::vector<std::uint64_t> invariantBase;
  mutable bool invariantReady = false;
  bool hasInvariantAxes = false;
  ResultView result;
  std::string_view refTablePath;
  std::string_view refColumn;
  CopyFn copyFn = nullptr;
};

}  // namespace keelo

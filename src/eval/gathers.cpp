/*
 * Reads the cells that self references and table references address, through function pointers
 * chosen once by bind so that run need not switch on types. A self reference turns each index into
 * a row and copies in the same loop, while a table reference first tests its indexes, sums them
 * into flat positions and only then copies. Storage has the first axis fastest, so a coordinate
 * weighs the product of the lengths before its axis. A table gather's run is const but changes its
 * scratch vectors and reuse flag, so one object must not run on two threads at once.
 */
#include "eval/gathers.hpp"

#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "columns/conversions.hpp"
#include "eval/eval_messages.hpp"
#include "platform/panic.hpp"

namespace keelo {
namespace {

// Cells are copied as plain units of their size.
template <DataType D>
using CopyUnit = std::conditional_t<
    D == DataType::string, StringCell,
    std::conditional_t<sizeof(Element<D>) == 1, std::uint8_t,
                       std::conditional_t<sizeof(Element<D>) == 4, std::uint32_t, std::uint64_t>>>;

// The two failures are kept apart because selfRow prints a negative index as computed but a too
// large one as its row.
enum class IndexCheck : std::uint8_t { inside, negative, pastEnd };

// The row an index value names; a float is truncated toward zero (NaN and
// values beyond the usize range saturate, which is always past the end), a
// bool reads as 0 or 1.
template <class U>
inline IndexCheck indexToRow(U value, std::uint64_t length, std::uint64_t& row) noexcept {
  if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, std::uint64_t>) {
    row = static_cast<std::uint64_t>(value);
  } else if constexpr (std::is_same_v<U, Date>) {
    // The sign is tested before the cast, since -1 as an unsigned number would be a huge row and
    // count as past the end. row stays unwritten for a negative index.
    if (static_cast<std::int64_t>(value) < 0) return IndexCheck::negative;
    row = static_cast<std::uint64_t>(value);
  } else {
    // The test comes before truncation, so -0.5 is negative although it would truncate to row 0.
    // NaN compares false here and goes on to the saturating cast.
    if (value < 0) return IndexCheck::negative;
    row = castValue<std::uint64_t>(value);
  }
  // With length 3, the index 2.9 gives row 2 and is inside, while 3.0 gives row 3 and is past the
  // end. row is set in both cases.
  return row < length ? IndexCheck::inside : IndexCheck::pastEnd;
}

// The row a self reference's index names, or false after the out-of-bounds
// message (a negative index shown as computed, one past the end as the row
// it names).
template <class U>
bool selfRow(const SelfGather& gather, const EvalCursor& cursor, U value, std::uint64_t& row) noexcept {
  switch (indexToRow(value, gather.rows, row)) {
    case IndexCheck::inside:
      return true;
    case IndexCheck::negative:
      // The error the logger returns is dropped, and the caller builds its own from the false
      // result. With 5 rows, -0.5 is shown as "-0.5" and 7.6 as "7".
      logSelfReferenceOutOfBounds(gather.referencedName, cursor, indexValueText(value));
      return false;
    case IndexCheck::pastEnd:
      logSelfReferenceOutOfBounds(gather.referencedName, cursor, indexValueText(row));
      return false;
  }
  return false;
}

template <class Unit, class U>
Result<void> runSelfGather(const SelfGather& gather, const EvalCursor& cursor) noexcept {
  const std::uint64_t parents = gather.result.count;
  // This test comes before the one for an empty index, so a run without parent combinations
  // succeeds whatever its index holds.
  if (parents == 0) return {};
  const std::uint64_t n = gather.index.count;
  if (n == 0) return fail(logKernelFault(KernelFault::emptyArgument, NodeKind::SelfRef, cursor));
  const U* index = gather.index.as<U>();
  const Unit* source = static_cast<const Unit*>(gather.source);
  Unit* out = gather.result.as<Unit>();
  const std::uint64_t rows = gather.rows;
  if (n == 1) {
    // One row for every parent combination (t, a literal, t - 1 ...).
    const U value = index[0];
    std::uint64_t row = 0;
    if (!selfRow(gather, cursor, value, row)) return fail(Error::ReferenceOutOfBounds);
    // Adding 1 to the row, instead of subtracting 1 from the step, keeps step 0 from wrapping
    // around. At step 4 only row 3 takes this path; other rows are read from the source column.
    if (gather.previousRow != nullptr && row + 1 == cursor.step) {
      // The previous row is contiguous and bind checked that it has one cell per parent
      // combination. memmove allows it to overlap the result.
      std::memmove(static_cast<void*>(out), gather.previousRow, parents * sizeof(Unit));
      return {};
    }
    const Unit* from = source + row;
    // The same row of neighbouring parent combinations lies rows cells apart: with 4 rows, row 2
    // is read from cells 2, 6 and 10.
    for (std::uint64_t e = 0; e < parents; ++e, from += rows) out[e] = *from;
    return {};
  }
  // j follows e mod n without a division, so two index values over four parent combinations are
  // used in the order 0, 1, 0, 1.
  std::uint64_t j = 0;
  const Unit* block = source;  // the rows of parent combination e
  for (std::uint64_t e = 0; e < parents; ++e, block += rows) {
    const U value = index[j];
    if (++j == n) j = 0;
    std::uint64_t row = 0;
    // Testing and copying share this loop, so a failure at e leaves the results before e written.
    if (!selfRow(gather, cursor, value, row)) return fail(Error::ReferenceOutOfBounds);
    out[e] = block[row];
  }
  return {};
}

// Unit is already fixed by the result's type, and this switch adds the index type, giving one
// instantiation for each pair.
template <class Unit>
SelfGather::RunFn selfRunFor(DataType indexType) noexcept {
  switch (indexType) {
    case DataType::f32: return &runSelfGather<Unit, float>;
    case DataType::i32: return &runSelfGather<Unit, std::int32_t>;
    case DataType::f64: return &runSelfGather<Unit, double>;
    case DataType::i64: return &runSelfGather<Unit, std::int64_t>;
    case DataType::date: return &runSelfGather<Unit, Date>;
    case DataType::boolean: return &runSelfGather<Unit, bool>;
    case DataType::usize: return &runSelfGather<Unit, std::uint64_t>;
    case DataType::string: break;
  }
  panic("a string index reached a self reference");
}

// Coordinates of the first `count` index values along an axis of the given
// length; returns the position of the first value outside the axis, or
// `count` when all are inside.
template <class U>
std::uint64_t indexCoordinates(const ValueView& index, std::uint64_t length, std::uint64_t count,
                               std::uint64_t* coords) noexcept {
  const U* values = index.as<U>();
  for (std::uint64_t j = 0; j < count; ++j) {
    std::uint64_t row = 0;
    // Both kinds of failure end the scan alike, because the message later prints the index value
    // itself. The coordinates before the returned position are already stored.
    if (indexToRow(values[j], length, row) != IndexCheck::inside) return j;
    coords[j] = row;
  }
  return count;
}

template <class U>
Error logTableIndex(const ValueView& index, std::uint64_t position, std::string_view refTablePath,
                    std::string_view refColumn, const EvalCursor& cursor) noexcept {
  // The index is shown as computed, so 7.6 past the end prints as "7.6", where a self reference
  // would print the row 7.
  return logTableReferenceOutOfBounds(refTablePath, refColumn, cursor,
                                      indexValueText(index.as<U>()[position]));
}

template <class U>
void bindIndexType(TableGather::BoundAxis& axis) noexcept {
  // Both pointers must be bound with the same U, since the log function reads again the index
  // values that the coordinate function rejected.
  axis.coordFn = &indexCoordinates<U>;
  axis.logFn = &logTableIndex<U>;
}

void bindAxisFunctions(TableGather::BoundAxis& axis) noexcept {
  // The choice rests on axis.index, which has to be set before this call.
  switch (axis.index.type) {
    case DataType::f32: return bindIndexType<float>(axis);
    case DataType::i32: return bindIndexType<std::int32_t>(axis);
    case DataType::f64: return bindIndexType<double>(axis);
    case DataType::i64: return bindIndexType<std::int64_t>(axis);
    case DataType::date: return bindIndexType<Date>(axis);
    case DataType::boolean: return bindIndexType<bool>(axis);
    case DataType::usize: return bindIndexType<std::uint64_t>(axis);
    case DataType::string: break;
  }
  panic("a string index reached a table reference");
}

// result[k + L*e] = source[base[e] + offset(k)]; ranged positions that are
// the leading axes of the source are consecutive and copy as one block.
template <class Unit>
void copyTableCells(const TableGather& gather) noexcept {
  const Unit* source = static_cast<const Unit*>(gather.source);
  Unit* out = gather.result.as<Unit>();
  const std::uint64_t parents = gather.parents;
  const std::uint64_t length = gather.rangeLength;
  const std::uint64_t* base = gather.base.data();
  // A single ranged position has offset 0, so base alone addresses the cell; bind builds no
  // offsets for this case.
  if (length == 1) {
    for (std::uint64_t e = 0; e < parents; ++e) out[e] = source[base[e]];
  } else if (gather.rangeOffsets.empty()) {
    for (std::uint64_t e = 0; e < parents; ++e, out += length) {
      // memcpy requires separate memory, so the result must not overlap the cells being read.
      std::memcpy(static_cast<void*>(out), source + base[e], length * sizeof(Unit));
    }
  } else {
    const std::uint64_t* offsets = gather.rangeOffsets.data();
    for (std::uint64_t e = 0; e < parents; ++e, out += length) {
      const Unit* from = source + base[e];
      for (std::uint64_t k = 0; k < length; ++k) out[k] = from[offsets[k]];
    }
  }
}

template <class F>
decltype(auto) withCopyUnit(DataType type, F&& f) {
  // The null pointer only carries the unit type into the generic lambda; the callers use its type
  // and never read through it.
  return dispatchDataType(type, [&](auto tag) { return f(static_cast<CopyUnit<decltype(tag)::value>*>(nullptr)); });
}

// The pointer is borrowed, so the column must outlive the gather and keep its storage in place.
const void* columnData(const Column& column) noexcept {
  return column.visit([](const auto& array) -> const void* { return array.data(); });
}

}  // namespace

SelfGather SelfGather::bind(const Column& source, std::string_view referencedName, ValueView index,
                            ResultView result, const Column* previousRow) noexcept {
  KEELO_CHECK(source.type() == result.type, "self reference into a work column of another type");
  SelfGather gather;
  gather.source = columnData(source);
  // A source without a shape, or with no rows, gives 0, and then every index that is not negative
  // is past the end.
  gather.rows = source.shape().empty() ? 0 : source.shape()[0];
  // Dividing the cells by the rows gives the parent combinations the source holds, so 12 cells in
  // 4 rows allow at most 3 results. A larger result would make run read beyond the column; the
  // first test also avoids dividing by zero.
  KEELO_CHECK(gather.rows == 0 || source.elementCount() / gather.rows >= result.count,
              "self reference result larger than its table");
  gather.index = index;
  gather.result = result;
  gather.referencedName = referencedName;
  if (previousRow != nullptr) {
    // run copies one cell per result element from this row without a further test, so type and
    // count must match exactly.
    KEELO_CHECK(previousRow->type() == result.type && previousRow->elementCount() == result.count,
                "previous row of another shape");
    gather.previousRow = columnData(*previousRow);
  }
  gather.runFn = withCopyUnit(result.type, [&](auto* unit) {
    using Unit = std::remove_pointer_t<decltype(unit)>;
    return selfRunFor<Unit>(index.type);
  });
  return gather;
}

Result<void> SelfGather::run(const EvalCursor& cursor) const noexcept { return runFn(*this, cursor); }

Result<TableGather> TableGather::bind(const Column& source, std::vector<GatherAxis> axes,
                                      std::string_view refTablePath, std::string_view refColumn,
                                      ResultView result) noexcept {
  KEELO_CHECK(source.type() == result.type, "table reference into a work column of another type");
  auto shape = source.shape();
  KEELO_CHECK(axes.size() == shape.size(), "table reference with one index per axis expected");
  // bind is noexcept, so everything that may allocate stays inside this guard, which turns a
  // failure into an error result.
  return guardAllocation([&]() -> Result<TableGather> {
    TableGather gather;
    gather.source = columnData(source);
    gather.result = result;
    gather.refTablePath = refTablePath;
    gather.refColumn = refColumn;
    // Ranged axes, the first fastest, give the offsets of the L ranged
    // positions; they are consecutive when the ranges are the leading axes.
    std::uint64_t multiplier = 1;
    std::uint64_t rangeLength = 1;
    bool leading = true;
    bool sawIndex = false;
    for (std::size_t a = 0; a < axes.size(); ++a) {
      if (axes[a].range) {
        // A ranged axis behind an indexed one has gaps between its cells. With length 1 its only
        // coordinate is 0, so it leaves the order consecutive.
        if (sawIndex && shape[a] > 1) leading = false;
        if (__builtin_mul_overflow(rangeLength, shape[a], &rangeLength)) return fail(Error::Overflow);
      } else {
        sawIndex = true;
      }
      // The last length is left out because no axis comes after it. Passing this check means that
      // the multipliers used below cannot wrap, so they are computed unchecked.
      if (a + 1 < axes.size() && __builtin_mul_overflow(multiplier, shape[a], &multiplier)) {
        return fail(Error::Overflow);
      }
    }
    gather.rangeLength = rangeLength;
    KEELO_CHECK(result.rows == rangeLength, "table reference result length differs from its ranges");
    // An empty range leaves no parent combinations, which avoids the division by zero and lets run
    // return at once. Otherwise 12 results with a range length of 4 make 3 parent combinations.
    gather.parents = rangeLength == 0 ? 0 : result.count / rangeLength;
    // Leaving the offsets empty is the signal for copyTableCells to copy whole blocks.
    if (!leading && rangeLength > 1) {
      gather.rangeOffsets.resize(rangeLength);
      std::uint64_t axisMultiplier = 1;
      std::uint64_t stride = 1;  // product of the ranged lengths before this axis
      for (std::size_t a = 0; a < axes.size(); ++a) {
        if (axes[a].range) {
          for (std::uint64_t k = 0; k < rangeLength; ++k) {
            // k is split into one coordinate per ranged axis, the first fastest. For shape {2, 3,
            // 2} with the middle axis indexed, the multipliers of the ranged axes are 1 and 6 and
            // their strides 1 and 2, so k = 3 gives 1 + 6 = 7 and the offsets are 0, 1, 6, 7.
            gather.rangeOffsets[k] += ((k / stride) % shape[a]) * axisMultiplier;
          }
          stride *= shape[a];
        }
        axisMultiplier *= shape[a];
      }
    }
    std::uint64_t axisMultiplier = 1;
    for (std::size_t a = 0; a < axes.size(); ++a) {
      if (!axes[a].range) {
        BoundAxis axis;
        axis.length = shape[a];
        axis.multiplier = axisMultiplier;
        axis.index = axes[a].index;
        // Index values beyond the number of parent combinations are neither read nor tested.
        axis.used = std::min(axis.index.count, gather.parents);
        axis.invariant = axes[a].invariant;
        gather.hasInvariantAxes = gather.hasInvariantAxes || axis.invariant;
        // Coordinates and positions get their full size here, so run fills them without
        // allocating.
        axis.coords.resize(axis.used);
        bindAxisFunctions(axis);
        gather.singleAxes.push_back(std::move(axis));
      }
      if (a + 1 < axes.size()) axisMultiplier *= shape[a];
    }
    gather.base.resize(gather.parents);
    if (gather.hasInvariantAxes) gather.invariantBase.resize(gather.parents);
    gather.copyFn = withCopyUnit(result.type, [](auto* unit) -> CopyFn {
      return &copyTableCells<std::remove_pointer_t<decltype(unit)>>;
    });
    return gather;
  });
}

namespace {

// positions[e] += coordinate of parent combination e along the axis.
void addAxis(const TableGather::BoundAxis& axis, std::uint64_t* positions, std::uint64_t parents) noexcept {
  const std::uint64_t* coords = axis.coords.data();
  const std::uint64_t m = axis.multiplier;
  // The coordinates must already be filled by coordFn, with at least one in use. A single index
  // value shifts all positions by the same amount.
  if (axis.used == 1) {
    const std::uint64_t add = coords[0] * m;
    for (std::uint64_t e = 0; e < parents; ++e) positions[e] += add;
  } else if (axis.used == parents) {
    for (std::uint64_t e = 0; e < parents; ++e) positions[e] += coords[e] * m;
  } else {
    // Any other count repeats its coordinates: 1 and 0 with multiplier 3 add 3, 0, 3, 0 over four
    // parent combinations.
    std::uint64_t j = 0;
    for (std::uint64_t e = 0; e < parents; ++e) {
      positions[e] += coords[j] * m;
      if (++j == axis.used) j = 0;
    }
  }
}

}  // namespace

Result<void> TableGather::run(const EvalCursor& cursor) const noexcept {
  if (parents == 0) return {};
  // Pass 1: every index value is read and tested before any cell is written
  // (the result may share its storage with an index). The first failing
  // parent combination, and within it the first axis, is reported. Axes
  // whose indexes never change passed their test at the first run.
  const bool reuse = invariantReady;
  const BoundAxis* failedAxis = nullptr;
  // The largest value means no failure yet, so the first bad position replaces it.
  std::uint64_t failedAt = std::numeric_limits<std::uint64_t>::max();
  for (const BoundAxis& axis : singleAxes) {
    if (reuse && axis.invariant) continue;
    // An empty index ends the run at once, even if an earlier axis already failed. Without this
    // test, addAxis would read a coordinate that does not exist.
    if (axis.index.count == 0) {
      return fail(logKernelFault(KernelFault::emptyArgument, NodeKind::HypertableRef, cursor));
    }
    const std::uint64_t bad = axis.coordFn(axis.index, axis.length, axis.used, axis.coords.data());
    // The strict comparison keeps the earlier axis on a tie: failures at 3, 1 and 1 report the
    // second axis.
    if (bad < axis.used && bad < failedAt) {
      failedAt = bad;
      failedAxis = &axis;
    }
  }
  if (failedAxis) {
    return fail(failedAxis->logFn(failedAxis->index, failedAt, refTablePath, refColumn, cursor));
  }
  std::uint64_t* positions = base.data();
  if (hasInvariantAxes) {
    if (!reuse) {
      std::uint64_t* fixed = invariantBase.data();
      std::fill(fixed, fixed + parents, std::uint64_t{0});
      for (const BoundAxis& axis : singleAxes) {
        if (axis.invariant) addAxis(axis, fixed, parents);
      }
      // This is reached only after all axes have passed, so a failed first run leaves the flag off
      // and the next run tests the invariant axes again.
      invariantReady = true;
    }
    // The sum is copied because the loop below adds to positions in place, while the invariant
    // part must stay intact for later runs.
    std::copy(invariantBase.begin(), invariantBase.end(), positions);
  } else {
    std::fill(positions, positions + parents, std::uint64_t{0});
  }
  // Only the changing axes are still to be added. For shape {4, 3}, row 2 in the first axis and 1
  // in the second give position 2 + 1 * 4 = 6.
  for (const BoundAxis& axis : singleAxes) {
    if (!axis.invariant) addAxis(axis, positions, parents);
  }
  // Pass 2: copy.
  copyFn(*this);
  return {};
}

}  // namespace keelo

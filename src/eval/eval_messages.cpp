/*
 * Turns evaluation failures into one log line and one error code, so a caller can log and return
 * in a single expression. The out-of-bounds messages take their index as finished text, which
 * indexValueText produces for a fixed set of number types. The kernel fault and table size
 * messages choose their wording from the fault or error they are given. The store overflow message
 * searches the refused value for an element to name, and goes out without one when none is found
 * or memory runs out.
 */
#include "eval/eval_messages.hpp"

#include <array>
#include <cmath>
#include <new>
#include <type_traits>

#include "columns/column.hpp"
#include "columns/conversions.hpp"
#include "io/value_text.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"

namespace keelo {

template <class U>
std::string indexValueText(U value) {
  // The string is built from pointer and length, so the text needs no terminator and the rest of
  // the buffer is never read.
  std::array<char, kNumberTextCapacity> buffer;
  std::size_t length = 0;
  if constexpr (std::is_same_v<U, Date>) {
    length = formatNumber(static_cast<std::int64_t>(value), buffer.data());
  } else if constexpr (std::is_same_v<U, bool>) {
    // A bool index reads as row 0 or 1, so true prints as "1" to match the row it names.
    length = formatNumber(std::uint64_t{value ? 1u : 0u}, buffer.data());
  } else {
    length = formatNumber(value, buffer.data());
  }
  return std::string(buffer.data(), length);
}

// The template body is visible only in this source file, so a type links only if it is
// instantiated here; a new index type needs its own line.
template std::string indexValueText(float);
template std::string indexValueText(double);
template std::string indexValueText(std::int32_t);
template std::string indexValueText(std::int64_t);
template std::string indexValueText(std::uint64_t);
template std::string indexValueText(Date);
template std::string indexValueText(bool);

Error logOperationNotImplemented(NodeKind kind) noexcept {
  logError("Operation '{}' is not implemented.", kind);
  return Error::NotImplemented;
}

Error logSelfrefRangeNotImplemented() noexcept {
  logError("selfref range is not implemented yet.");
  return Error::NotImplemented;
}

Error logSpecialFunctionNotImplemented(NodeKind kind) noexcept {
  logError("Special function '{}' is not implemented.", kind);
  return Error::NotImplemented;
}

// Taking the index as text lets one function serve every index type and leaves the caller to
// choose between the raw index and the row it was truncated to.
Error logSelfReferenceOutOfBounds(std::string_view referenced, const EvalCursor& cursor,
                                  std::string_view value) noexcept {
  logError("Self Reference to '{}' by column {}.{} got out-of-bounds index '{}' at  t={}.", referenced,
           cursor.tablePath, cursor.columnName, value, cursor.step);
  return Error::ReferenceOutOfBounds;
}

Error logTableReferenceOutOfBounds(std::string_view refTablePath, std::string_view refColumn,
                                   const EvalCursor& cursor, std::string_view value) noexcept {
  logError("Reference to '{}.{}' by column {}.{} got out-of-bounds index '{}' at  t={}.", refTablePath, refColumn,
           cursor.tablePath, cursor.columnName, value, cursor.step);
  return Error::ReferenceOutOfBounds;
}

Error logKernelFault(KernelFault fault, NodeKind kind, const EvalCursor& cursor) noexcept {
  std::string_view what;
  // Overflow and conversion both keep this initial error and differ only in their wording; the
  // other faults replace it.
  Error error = Error::Overflow;
  switch (fault) {
    case KernelFault::none:
      // Reporting success as a fault is a caller's mistake, so the kernel's result must be
      // compared with none before it is passed here.
      panic("a kernel fault without a fault");
    case KernelFault::overflow:
      what = "got a result that does not fit its type";
      break;
    case KernelFault::conversion:
      what = "got a value that does not fit the type it is converted to";
      break;
    case KernelFault::divisionByZero:
      what = "divided by zero";
      error = Error::DivisionByZero;
      break;
    case KernelFault::emptyArgument:
      what = "got an argument without elements";
      error = Error::ArgumentShapeInvalid;
      break;
    case KernelFault::groupShape:
      what = "got an argument that holds neither one group per row nor one element";
      error = Error::ArgumentShapeInvalid;
      break;
    case KernelFault::dateRange:
      what = "got a date outside the calendar's range";
      error = Error::DateOutOfRange;
      break;
  }
  logError("Operation '{}' {} in column {}.{} at  t={}.", kind, what, cursor.tablePath, cursor.columnName,
           cursor.step);
  return error;
}

Error logTableSizeRefused(Error error, std::string_view tablePath,
                          std::span<const std::uint64_t> shape) noexcept {
  KEELO_CHECK(!shape.empty(), "a table without rows in its shape");
  // Any error other than Overflow gets the memory wording, and the error itself is returned
  // unchanged.
  const std::string_view what =
      error == Error::Overflow ? "is too large for 64-bit sizes" : "does not fit in memory";
  // shape[0] is the table's own row count and the later lengths belong to the tables above it, so
  // a single length leaves nothing above to mention.
  if (shape.size() == 1) {
    logError("Table '{}' {}: {} rows.", tablePath, what, shape[0]);
    return error;
  }
  // The tables above were sized before this one: their cells can be counted.
  std::uint64_t above = 1;
  // The shape {10, 4, 3} is logged as 10 rows for each of 12 rows. The product is built inside the
  // condition of the check, so that condition has to be evaluated for the count to be right.
  for (std::uint64_t length : shape.subspan(1)) {
    KEELO_CHECK(!__builtin_mul_overflow(above, length, &above),
                "the tables above a vtable are too large to count");
  }
  logError("Table '{}' {}: {} rows for each of the {} rows of the tables above it.", tablePath, what,
           shape[0], above);
  return error;
}

namespace {

// The first element of the value that the column's type cannot hold, as
// the messages print numbers; empty when every element fits.
std::string firstUnfitElement(DataType columnType, const Column& value) {
  // Two nested dispatches, first on the value's own element type and then on the column's, give
  // the inner lambda both types at compile time.
  return value.visit([columnType](const auto& array) -> std::string {
    using From = typename std::remove_cvref_t<decltype(array)>::Element;
    return dispatchDataType(columnType, [&array](auto tag) -> std::string {
      using To = Element<decltype(tag)::value>;
      // Pairs that mix strings with numbers, or whose cast cannot fail, compile to no loop and
      // return the empty text.
      if constexpr (!castMixesString<To, From> && castCanFail<To, From>) {
        for (std::uint64_t i = 0; i < array.elementCount(); ++i) {
          // The scan follows storage order and stops at the first misfit: for an i32 column and
          // the i64 values 5 and 3000000000, it returns "3000000000".
          if (!castFits<To>(array.data()[i])) return indexValueText(array.data()[i]);
        }
      }
      return {};
    });
  });
}

}  // namespace

Error logStoreOverflow(DataType columnType, const Column& value, const EvalCursor& cursor) noexcept {
  std::string unfit;
  // This function is noexcept, so a failed allocation while building the text would end the
  // program if it were not caught here.
  try {
    unfit = firstUnfitElement(columnType, value);
  } catch (const std::bad_alloc&) {
    // The message goes without the value.
  }
  // Empty text stands both for a failed allocation and for a scan that found no misfit.
  if (unfit.empty()) {
    logError("Column {}.{} of type {} got a value that does not fit it at  t={}.", cursor.tablePath,
             cursor.columnName, columnType, cursor.step);
  } else {
    logError("Column {}.{} of type {} got the value {}, which does not fit it, at  t={}.", cursor.tablePath,
             cursor.columnName, columnType, unfit, cursor.step);
  }
  return Error::Overflow;
}

}  // namespace keelo

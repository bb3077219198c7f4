#include "eval/eval_messages.hpp"

#include <array>
#include <cmath>

#include "io/value_text.hpp"
#include "log/logger.hpp"

namespace keelo {

template <class U>
std::string indexValueText(U value) {
  std::array<char, kNumberTextCapacity> buffer;
  std::size_t length = 0;
  if constexpr (std::is_same_v<U, Date>) {
    length = formatNumber(static_cast<std::int64_t>(value), buffer.data());
  } else if constexpr (std::is_same_v<U, bool>) {
    length = formatNumber(std::uint64_t{value ? 1u : 0u}, buffer.data());
  } else {
    length = formatNumber(value, buffer.data());
  }
  return std::string(buffer.data(), length);
}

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
  Error error = Error::Overflow;
  switch (fault) {
    case KernelFault::none:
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

Error logStoreOverflow(DataType columnType, const EvalCursor& cursor) noexcept {
  logError("Column {}.{} of type {} got a value that does not fit it at  t={}.", cursor.tablePath,
           cursor.columnName, columnType, cursor.step);
  return Error::Overflow;
}

}  // namespace keelo

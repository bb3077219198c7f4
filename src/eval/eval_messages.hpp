#pragma once
// The error messages of table evaluation. Each names the table, the column
// and the step in place of a token position.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "columns/rpn_item.hpp"
#include "columns/value_types.hpp"
#include "columns/value_view.hpp"
#include "error/error.hpp"
#include "eval/eval_cursor.hpp"

namespace keelo {

// A number as the evaluation messages print it: integers in decimal, dates
// as their seconds, floats in plain notation with the fewest digits that read
// back to the same value of their own width ("-0.5", "7", "nan", "-inf").
template <class U>
std::string indexValueText(U value);

// "Operation '.Kind' is not implemented."; returns NotImplemented.
Error logOperationNotImplemented(NodeKind kind) noexcept;
// "selfref range is not implemented yet."; returns NotImplemented.
Error logSelfrefRangeNotImplemented() noexcept;
// "Special function '.Kind' is not implemented."; returns NotImplemented.
Error logSpecialFunctionNotImplemented(NodeKind kind) noexcept;

// The out-of-bounds messages; `value` is already printed. Both return
// ReferenceOutOfBounds.
Error logSelfReferenceOutOfBounds(std::string_view referenced, const EvalCursor& cursor,
                                  std::string_view value) noexcept;
Error logTableReferenceOutOfBounds(std::string_view refTablePath, std::string_view refColumn,
                                   const EvalCursor& cursor, std::string_view value) noexcept;

// A kernel that stopped with a fault; returns the fault's error.
Error logKernelFault(KernelFault fault, NodeKind kind, const EvalCursor& cursor) noexcept;
// A table whose sizes do not fit in 64 bits (Overflow) or whose cells do
// not fit in memory (OutOfMemory), with its rows and those of the tables
// above it (shape); returns the error.
Error logTableSizeRefused(Error error, std::string_view tablePath,
                          std::span<const std::uint64_t> shape) noexcept;

// A step value that does not fit the column's type, named by its first
// element that does not fit; returns Overflow.
Error logStoreOverflow(DataType columnType, const Column& value, const EvalCursor& cursor) noexcept;

}  // namespace keelo

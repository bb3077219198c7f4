#pragma once
// What both bindings of column code share: views of columns, the store of a
// final value, and the kernel family of an operator kind.

#include <optional>

#include "columns/column.hpp"
#include "columns/rpn_item.hpp"
#include "columns/value_view.hpp"
#include "eval/arithmetic.hpp"
#include "eval/column_program.hpp"
#include "functions/special_functions.hpp"

namespace keelo {

ValueView viewOf(const Column& column) noexcept;
ResultView resultViewOf(Column& column) noexcept;

// Stores a value of type `value` at a row of a column of type `target`.
ColumnProgram::StoreFn storeFor(DataType target, DataType value) noexcept;

std::optional<ArithmeticOp> arithmeticOpOf(NodeKind kind) noexcept;
std::optional<ComparisonOp> comparisonOpOf(NodeKind kind) noexcept;
std::optional<SpecialFunction> specialFunctionOf(NodeKind kind) noexcept;

// The text of element i of a string column (a reference's names).
std::string_view cellText(const Column& names, std::uint64_t i) noexcept;

}  // namespace keelo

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

class Hypertable;
class Project;

ValueView viewOf(const Column& column) noexcept;
ResultView resultViewOf(Column& column) noexcept;

// Stores a value of type `value` at a row of a column of type `target`.
ColumnProgram::StoreFn storeFor(DataType target, DataType value) noexcept;

std::optional<ArithmeticOp> arithmeticOpOf(NodeKind kind) noexcept;
std::optional<ComparisonOp> comparisonOpOf(NodeKind kind) noexcept;
std::optional<SpecialFunction> specialFunctionOf(NodeKind kind) noexcept;

// The column a self reference's name value names.
std::string_view selfReferenceName(const Column* nameValue);

// What a table reference's path value names: the hypertable (its key in the
// project's map) and its column.
struct ReferencedColumn {
  std::string_view path;
  const Hypertable* hypertable = nullptr;
  std::string_view columnName;
  const Column* column = nullptr;
};
// `pathValue` holds the hypertable path's names and then the column's.
ReferencedColumn resolveTableReference(const Project& project, const Column* pathValue);

}  // namespace keelo

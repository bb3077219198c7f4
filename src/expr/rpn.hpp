#pragma once
// The postfix items of column expressions: the item types themselves
// (columns/rpn_item.hpp), the special-function table, the constant operator
// records the parser copies, and the appends to a column's code.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "columns/column.hpp"
#include "columns/rpn_item.hpp"
#include "columns/value_types.hpp"
#include "error/error.hpp"
#include "project/definitions.hpp"

namespace keelo {

// A special function's name (the identifier after `$`) and its record:
// operandCount 0 (the parser sets the call's argument count), slot 0,
// resultLength 1.
struct SpecialFunctionEntry {
  std::string_view name;
  Operator record;
};

// The 18 entries, grouped by name length (2 to 9 bytes).
std::span<const SpecialFunctionEntry> specialFunctions() noexcept;

// The record of the function of that name, compared byte for byte (case
// matters), or null. `and` and `not` have node kinds but no entry.
const Operator* findSpecialFunction(std::string_view name) noexcept;

inline constexpr Operator powOperator{2, std::nullopt, std::nullopt, 0, 1, NodeKind::Pow, std::nullopt};
inline constexpr Operator unaryMinusOperator{1, std::nullopt,         std::nullopt, 0,
                                             1, NodeKind::UnaryMinus, std::nullopt};
inline constexpr Operator tOperator{0, std::nullopt, std::nullopt, 0, 1, NodeKind::T, std::nullopt};
inline constexpr Operator rangeOperator{2, std::nullopt, std::nullopt, 0, 1, NodeKind::Range, std::nullopt};

// A two-operand operator or comparison of that kind.
constexpr Operator binaryOperator(NodeKind kind) noexcept {
  return Operator{2, std::nullopt, std::nullopt, 0, 1, kind, std::nullopt};
}
// The index variable tN: its slot names index work column N.
constexpr Operator indexOperator(std::uint64_t level) noexcept {
  return Operator{1, std::nullopt, std::nullopt, level, 1, NodeKind::Tn, std::nullopt};
}

// Appends to column.code. Error: OutOfMemory (nothing logged).
Result<void> emitOperator(TableColumn& column, const Operator& record) noexcept;
Result<void> emitColumnValue(TableColumn& column, Column value) noexcept;
// One-element literals: i64, f64, string and bool values.
Result<void> emitIntLiteral(TableColumn& column, std::int64_t value) noexcept;
Result<void> emitFloatLiteral(TableColumn& column, double value) noexcept;
Result<void> emitStringLiteral(TableColumn& column, const StringCell& cell) noexcept;
Result<void> emitBoolLiteral(TableColumn& column, bool value) noexcept;

}  // namespace keelo

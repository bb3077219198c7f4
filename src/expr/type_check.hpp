#pragma once
// The type checker of compiled column expressions. One walk over a column's
// postfix code simulates the evaluation stack with TypeStackEntry records,
// gives every operator its result type and element count, writes the work
// column that receives its result into Operator.slot, and refuses operand
// types and counts that do not fit.
//
// Every message names the position of the first token of the column's
// expression, whichever operator fails.

#include <cstdint>
#include <optional>
#include <vector>

#include "columns/rpn_item.hpp"
#include "columns/type_promotion.hpp"
#include "columns/value_types.hpp"
#include "error/error.hpp"
#include "lang/token.hpp"
#include "project/definitions.hpp"

namespace keelo {

// One value on the simulated stack. A full range of an index list pushes a
// marker above its two bounds, as the interpreter does, and every reference
// takes one index per axis: a marker with its two bounds, or one value.
struct TypeStackEntry {
  std::uint64_t length = 1;  // elements for one step
  DataType type = DataType::i32;
  // The work column that holds the value; empty for a value item.
  std::optional<std::uint64_t> slot;
  bool rangeMarker = false;
};

// A set of DataTypes as a bit mask over their numbering.
class DataTypeSet {
 public:
  constexpr explicit DataTypeSet(std::uint8_t mask) noexcept : mask_(mask) {}
  constexpr bool contains(DataType type) const noexcept {
    return ((mask_ >> static_cast<unsigned>(type)) & 1U) != 0;
  }
  constexpr std::uint8_t mask() const noexcept { return mask_; }

 private:
  std::uint8_t mask_;
};

// Every type but string.
inline constexpr DataTypeSet numericTypes{0xDF};
// What a prefix minus takes: not date, not string.
inline constexpr DataTypeSet negatableTypes{0xCF};
// Negated into i32.
inline constexpr DataTypeSet negateAsI32Types{0xC0};

// A work column for a new result of `type` and `length` that the column
// does not use yet: the lowest free matching work column, or a new one. Never an
// index column. Errors: TableWorkColumnsExceeded (logged at `position`)
// when the table would need more than kMaxWorkColumns, OutOfMemory.
Result<std::uint64_t> allocateTemporary(TableDefinition& definition, TableColumn& column, DataType type,
                                        std::uint64_t length, const Token& position) noexcept;

// The rule of one operator item: takes its operands off the stack, writes
// op.slot (except for T and Tn), pushes its result. Errors:
// ExpressionRangeInvalid, ExpressionDatatypeInvalid, UnaryMinusRequiresNumeric,
// NotImplemented, those of checkSpecialFunctionArgs and allocateTemporary.
// May throw std::bad_alloc when the stack grows.
Result<void> checkOperatorTypes(TableDefinition& definition, TableColumn& column, const Token& position,
                                std::vector<TypeStackEntry>& stack, Operator& op);

// The rule of a special-function call (kinds strictly between the two
// placeholders). Only $sum, $sumifs, $lookup, $rows, $min_range and
// $max_range take a range of more than one element. Errors:
// SpecialFunctionWrongParameterType, SpecialFunctionMismatchedParameterShape,
// NotImplemented, and those of allocateTemporary. May throw std::bad_alloc.
Result<void> checkSpecialFunctionArgs(TableDefinition& definition, TableColumn& column, const Token& position,
                                      std::vector<TypeStackEntry>& stack, Operator& op);

// Walks column.code once (the index work columns 0 ... maxIndexLevel must be
// registered already) and checks the final value against the declared
// type: a string value needs a string column and the reverse, and a value
// must have one element per row. Errors: TableColumnExpressionMissingValue,
// ExpressionRangeInvalid (final value of several elements), any error of
// the operator rules, OutOfMemory.
Result<void> typeCheckColumn(TableDefinition& definition, TableColumn& column,
                             const Token& position) noexcept;

}  // namespace keelo

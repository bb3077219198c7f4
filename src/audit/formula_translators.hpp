#pragma once
// The steps of the walk over a column's postfix code (see column_formula.hpp
// for the walk itself and formula_stack.hpp for the conventions).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audit/compute_order.hpp"
#include "audit/formula_stack.hpp"
#include "columns/column.hpp"
#include "columns/hypertable.hpp"
#include "columns/ordered_map.hpp"
#include "columns/rpn_item.hpp"
#include "error/error.hpp"
#include "project/definitions.hpp"

namespace keelo {

// What the translation of one column reads and records.
struct FormulaContext {
  // Every hypertable of the run by path: a self reference reads the shape
  // of its own hypertable.
  const OrderedMap<Hypertable>& hypertables;
  // The path of the hypertable being written; its Excel table, like every
  // other, is named as excelTableName says.
  std::string_view path;
  // Set by a reference over a range and by a nested-index reference: their
  // forms compute arrays and must be entered as array formulas.
  bool arrayFormula = false;
  // The run's time zone in standard time, seconds east of UTC: the sheet's
  // date serials are local date-times, keelo's dates count seconds from
  // 1970-01-01 00:00 UTC.
  std::int64_t utcOffset = 0;
  // What the other hypertables held while the column was computed; none:
  // all complete but the sheet's own.
  const ComputeOrder* order = nullptr;
  // The definition of the column and its name: of the sheet's own
  // hypertable, the columns before it are final at the current row.
  const TableDefinition* definition = nullptr;
  std::string_view columnName = {};
  // Why no formula restates the column, once a construct has found it so;
  // the column then holds keelo's values.
  std::optional<std::string> unrestatable = std::nullopt;
};

// What the hypertable at `path` held while the context's column was computed.
ReadState readStateOf(const FormulaContext& context, std::string_view path) noexcept;

// Pushes the pieces of a value item: an empty piece for an open range bound,
// one piece for a one-element value (a number, TRUE/FALSE, or a quoted text
// that also keeps its content), one bare name per element for the path of a
// table reference. Error: NotImplemented for a non-string value of several
// elements (logged).
Result<void> formulaForValueItem(const Column& value, FormulaStack& stack);

// Pops the operands of an operator item and pushes its piece. Errors:
// NotImplemented (logged) for kinds without a translation, NoSpaceLeft.
Result<void> formulaForExpression(FormulaContext& context, const Operator& op, FormulaStack& stack);

// self.col[index] and p1. ... .pm.col[i0, ..., i(m-1)]: pop the reference's
// operands and push what keelo read, as of the step the column was
// computed at (reference_formula.cpp). Errors: NotImplemented, NoSpaceLeft.
Result<void> selfReferenceFormula(FormulaContext& context, const Operator& op, FormulaStack& stack);
Result<void> tableReferenceFormula(FormulaContext& context, const Operator& op, FormulaStack& stack);

// The piece of a range over a hypertable without elements, or of a value
// computed element by element from one; its elements would be of `type`.
FormulaPiece emptyRangePiece(std::optional<DataType> type);

// The zero of a type as keelo's kernels start from it: 0, FALSE, an empty
// text, or for a date the instant 0 as a serial.
FormulaPiece zeroPiece(const FormulaContext& context, std::optional<DataType> type);
// The zero of a piece's type in the piece's form: for a date read as a
// serial, the serial of the instant 0. Error: NoSpaceLeft.
Result<FormulaPiece> zeroLike(const FormulaContext& context, const FormulaPiece& like);

// Pops the arguments of a special-function call and returns the call's
// piece. A call that takes a range without elements gives keelo's result
// over no rows as a constant ($sum, $sumifs and $rows 0, $lookup the zero
// of its type, $min_range and $max_range the highest and lowest value of
// theirs); one that computes element by element gives an empty range again.
// Errors: NotImplemented (logged) for $and and $not, NoSpaceLeft.
Result<FormulaPiece> formulaForSpecialFunction(const FormulaContext& context, const Operator& op, FormulaStack& stack);

// Date values in the formulas, restated as keelo computes them (see
// date_formula.cpp), a range element by element. Errors: NoSpaceLeft.

// Whether the piece is a date value whose text computes a serial.
bool isSerialDate(const FormulaPiece& piece) noexcept;
// The piece as keelo reads its value as a number: a serial date becomes its
// count of seconds; anything else stays.
Result<FormulaPiece> asNumber(const FormulaContext& context, FormulaPiece piece);
// The piece as keelo converts its value to a date, in serial form: a serial
// date stays; a count of seconds (a float truncated toward zero) becomes the
// serial of that instant.
Result<FormulaPiece> asSerialDate(const FormulaContext& context, FormulaPiece piece);
// The piece as keelo converts its value to a date, in seconds: a serial
// date becomes its count of seconds, a float is truncated toward zero.
Result<FormulaPiece> asDateSeconds(const FormulaContext& context, FormulaPiece piece);
// A two-operand operator one of whose operands is a date.
Result<FormulaPiece> dateOperation(const FormulaContext& context, NodeKind kind, FormulaPiece left,
                                   FormulaPiece right);
// The precedence of an operator's text in a formula (formula_stack.hpp).
std::uint64_t operatorPrecedence(NodeKind kind) noexcept;
// The spreadsheet's text of a two-operand operator ("+", "<>" ...).
std::string_view operatorText(NodeKind kind) noexcept;
// The zone's offset from UTC in standard time, seconds east.
std::int64_t standardUtcOffset() noexcept;

// A truth value as the number keelo makes of it, 1 or 0 ("x*1"): a
// spreadsheet compares TRUE with no number, skips it in the sums of
// arrays, and shows a result computed from one as TRUE. Any other piece
// stays as it is.
FormulaPiece truthAsNumber(FormulaPiece piece);

// The text as an operand of an operator of precedence p: in parentheses
// when it binds more loosely, or, on the right side, as loosely.
std::string operandText(const FormulaPiece& piece, std::uint64_t p, bool right);

}  // namespace keelo

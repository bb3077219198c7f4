#pragma once
// The steps of the walk over a column's postfix code (see column_formula.hpp
// for the walk itself and formula_stack.hpp for the conventions).

#include <string_view>

#include "audit/formula_stack.hpp"
#include "columns/column.hpp"
#include "columns/hypertable.hpp"
#include "columns/ordered_map.hpp"
#include "columns/rpn_item.hpp"
#include "error/error.hpp"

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
};

// Pushes the pieces of a value item: an empty piece for an open range bound,
// one piece for a one-element value (a number, TRUE/FALSE, or a quoted text
// that also keeps its content), one bare name per element for the path of a
// table reference. Error: NotImplemented for a non-string value of several
// elements (logged).
Result<void> formulaForValueItem(const Column& value, FormulaStack& stack);

// Pops the operands of an operator item and pushes its piece. Errors:
// NotImplemented (logged) for kinds without a translation, NoSpaceLeft.
Result<void> formulaForExpression(FormulaContext& context, const Operator& op, FormulaStack& stack);

// Pops the arguments of a special-function call and returns the call's
// piece. Errors: NotImplemented (logged) for $and and $not, NoSpaceLeft.
Result<FormulaPiece> formulaForSpecialFunction(const Operator& op, FormulaStack& stack);

}  // namespace keelo

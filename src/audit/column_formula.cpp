/*
 * Builds the spreadsheet formula text that restates one table column, or the reason why the column
 * keeps its stored values. A literal column becomes an INDEX into an inline array; a computed
 * column has its postfix code replayed on a stack of formula pieces, then converted to the
 * column's stored type. The translators report back through a shared context, so its flags are
 * read only after translation ends. Running out of formula space becomes a reason, while other
 * errors go to the caller.
 */
#include "audit/column_formula.hpp"

#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "audit/formula_stack.hpp"
#include "audit/formula_translators.hpp"
#include "io/excel_table_name.hpp"
#include "io/value_text.hpp"
#include "io/xlsx_table.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace {

void appendNumber(std::string& out, auto value) {
  char text[kNumberTextCapacity];
  out.append(text, formatNumber(value, text));
}

// The serial number the worksheet's date cells hold for the value; "#N/A"
// where they hold none.
void appendDateSerial(std::string& out, Date value) {
  const DateCellValue cell = dateCellValue(value);
  if (cell.kind == DateCellValue::Kind::serial) {
    appendNumber(out, cell.serial);
  } else {
    // An unrepresentable date still adds one element, so later elements of an array literal keep
    // their positions.
    out += "#N/A";
  }
}

// The branch is picked at compile time from the element type; bool has its own, otherwise it would
// fall through to the number case.
template <class T>
void appendElement(std::string& out, const T& element) {
  if constexpr (std::is_same_v<T, bool>) {
    out += element ? "TRUE" : "FALSE";
  } else if constexpr (std::is_same_v<T, StringCell>) {
    out += quoteFormulaText(element.text());
  } else if constexpr (std::is_same_v<T, Date>) {
    appendDateSerial(out, element);
  } else {
    appendNumber(out, element);
  }
}

// Booleans and dates belong to neither this group nor the float one, so they never lead to TRUNC.
bool isIntegerType(DataType type) noexcept {
  return type == DataType::i32 || type == DataType::i64 || type == DataType::usize;
}
bool isFloatType(DataType type) noexcept { return type == DataType::f32 || type == DataType::f64; }

// The type the code computes: that of its last item.
DataType resultType(const TableDefinition& definition, const TableColumn& column) {
  // In postfix code the last item yields the final value, so its type is the type of the whole
  // expression. The code must not be empty, which translateCode checks first.
  const RpnItem& last = column.code.back();
  if (last.isValue()) return last.value().type();
  const std::uint64_t slot = last.op().slot;
  KEELO_CHECK(slot < definition.workColumnSpecs.size(), "audit formula: result slot without a work column");
  return definition.workColumnSpecs[slot].type;
}

// Values push pieces and operations combine them, so code such as `a b +` ends as a single piece;
// anything left beneath it stops the run.
Result<std::string> translateCode(FormulaContext& context, const TableColumn& column) {
  KEELO_CHECK(!column.code.empty(), "audit formula: a computed column without code");
  FormulaStack stack;
  for (const RpnItem& item : column.code) {
    Result<void> step = item.isValue() ? formulaForValueItem(item.value(), stack)
                                       : formulaForExpression(context, item.op(), stack);
    if (!step) return fail(step.error());
  }
  FormulaPiece top = stack.take();
  KEELO_CHECK(stack.size() == 0, "audit formula: the code left more than one value");
  if (top.emptyRange) {
    // A column that is a range over nothing has no element in any row.
    top = FormulaPiece{.text = "NA()",
                       .precedence = kAtomPrecedence,
                       .rangeMarker = false,
                       .stringContent = {},
                       .rangeLength = 0,
                       .type = top.type};
  }

  // Stored as the column's type: a date column holds a serial, any other a
  // date's count of seconds, a bool column a truth value, a number column
  // a number (1 or 0 for a truth value, which a spreadsheet does not take
  // for a number everywhere).
  const std::optional<DataType> computed = top.type;
  // `top` is moved from here, which is why its type was copied beforehand: the choices below
  // depend on the type before this conversion.
  auto stored = column.type == DataType::date ? asSerialDate(context, std::move(top)) : asNumber(context, std::move(top));
  if (!stored) return fail(stored.error());
  Result<std::string> text = stored->text;
  // A computed 3 in a bool column becomes `3 <> 0`, which is TRUE. A piece of unknown type is left
  // as it is.
  if (column.type == DataType::boolean && computed && computed != DataType::boolean) {
    text = formatFormula("{} <> 0", operandText(*stored, kComparisonPrecedence, false));
  } else if (column.type != DataType::boolean && column.type != DataType::string && column.type != DataType::date &&
             computed == DataType::boolean) {
    text = truthAsNumber(std::move(*stored)).text;
  } else if (isIntegerType(column.type) && isFloatType(resultType(*context.definition, column))) {
    // TRUNC drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
    text = formatFormula("TRUNC( {} )", *text);
  }
  return text;
}

}  // namespace

Result<std::string> formulaForLiteralColumn(std::string_view table, const Column& literal) {
  const char* separator = literal.type() == DataType::string ? "," : ", ";
  std::string text = "INDEX( {";
  literal.visit([&](const auto& array) {
    const std::uint64_t count = array.elementCount();
    // Stops soon after the text passes the capacity, so a very long column does not build a huge
    // string; the check after the loop then reports it.
    for (std::uint64_t i = 0; i < count && text.size() <= kFormulaCapacity; ++i) {
      if (i > 0) text += separator;
      appendElement(text, array.data()[i]);
    }
  });
  if (text.size() > kFormulaCapacity) return fail(Error::NoSpaceLeft);
  // `}}` is an escaped brace that closes the array. Elements 5 and 7 in table T give `INDEX( {5,
  // 7}, T[[#This Row], [t]] + 1 )`; the + 1 is there because t starts at 0 and INDEX counts from
  // 1.
  return formatFormula("{}}}, {}[[#This Row], [t]] + 1 )", text, table);
}

Result<ColumnFormula> formulaForColumn(const OrderedMap<Hypertable>& hypertables, const ComputeOrder& order,
                                       std::string_view path, const TableDefinition& definition,
                                       std::string_view columnName, const TableColumn& column) {
  ColumnFormula formula;
  Result<std::string> text;
  if (column.literal) {
    text = formulaForLiteralColumn(excelTableName(hypertables, path), *column.literal);
  } else {
    FormulaContext context{.hypertables = hypertables,
                           .path = path,
                           .arrayFormula = false,
                           .utcOffset = standardUtcOffset(),
                           .order = &order,
                           .definition = &definition,
                           .columnName = columnName,
                           .unrestatable = std::nullopt};
    text = translateCode(context, column);
    formula.arrayFormula = context.arrayFormula;
    // Looked at only when translation succeeded, so a real error is not hidden by a reason. The
    // flag is cleared because no formula will be entered.
    if (text && context.unrestatable) {
      formula.constantsReason = std::move(context.unrestatable);
      formula.arrayFormula = false;
      return formula;
    }
  }
  // Covers both the literal and the computed path.
  if (!text && text.error() == Error::NoSpaceLeft) {
    formula.constantsReason =
        fmt::format("its formula would be longer than the {} bytes a formula may have", kFormulaCapacity);
    formula.arrayFormula = false;
    return formula;
  }
  if (!text) return fail(text.error());
  formula.text = std::move(*text);
  return formula;
}

}  // namespace keelo

#include "audit/column_formula.hpp"

#include <string>
#include <type_traits>

#include "audit/formula_stack.hpp"
#include "audit/formula_translators.hpp"
#include "io/excel_table_name.hpp"
#include "io/value_text.hpp"
#include "io/xlsx_table.hpp"
#include "log/logger.hpp"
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
    out += "#N/A";
  }
}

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

bool isIntegerType(DataType type) noexcept {
  return type == DataType::i32 || type == DataType::i64 || type == DataType::usize;
}
bool isFloatType(DataType type) noexcept { return type == DataType::f32 || type == DataType::f64; }

// The type the code computes: that of its last item.
DataType resultType(const TableDefinition& definition, const TableColumn& column) {
  const RpnItem& last = column.code.back();
  if (last.isValue()) return last.value().type();
  const std::uint64_t slot = last.op().slot;
  KEELO_CHECK(slot < definition.workColumnSpecs.size(), "audit formula: result slot without a work column");
  return definition.workColumnSpecs[slot].type;
}

Result<std::string> translateCode(const OrderedMap<Hypertable>& hypertables, std::string_view path,
                                  const TableDefinition& definition, const TableColumn& column, bool& arrayFormula) {
  KEELO_CHECK(!column.code.empty(), "audit formula: a computed column without code");
  FormulaContext context{hypertables, path, false, standardUtcOffset()};
  FormulaStack stack;
  for (const RpnItem& item : column.code) {
    Result<void> step = item.isValue() ? formulaForValueItem(item.value(), stack)
                                       : formulaForExpression(context, item.op(), stack);
    if (!step) return fail(step.error());
  }
  FormulaPiece top = stack.take();
  KEELO_CHECK(stack.size() == 0, "audit formula: the code left more than one value");
  arrayFormula = context.arrayFormula;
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
  // date's count of seconds.
  auto stored = column.type == DataType::date ? asSerialDate(context, std::move(top)) : asNumber(context, std::move(top));
  if (!stored) return fail(stored.error());
  // A guarded range that no aggregate took: its excluded elements have no
  // value.
  std::string text = replaceDefaultValue(stored->text, "NA()");
  if (isIntegerType(column.type) && isFloatType(resultType(definition, column))) {
    auto truncated = formatFormula("TRUNC( {} )", text);
    if (!truncated) return fail(truncated.error());
    text = std::move(*truncated);
  }
  return text;
}

}  // namespace

Result<std::string> formulaForLiteralColumn(std::string_view table, const Column& literal) {
  const char* separator = literal.type() == DataType::string ? "," : ", ";
  std::string text = "INDEX( {";
  literal.visit([&](const auto& array) {
    const std::uint64_t count = array.elementCount();
    for (std::uint64_t i = 0; i < count && text.size() <= kFormulaCapacity; ++i) {
      if (i > 0) text += separator;
      appendElement(text, array.data()[i]);
    }
  });
  if (text.size() > kFormulaCapacity) return fail(Error::NoSpaceLeft);
  return formatFormula("{}}}, {}[[#This Row], [t]] + 1 )", text, table);
}

Result<ColumnFormula> formulaForColumn(const OrderedMap<Hypertable>& hypertables, std::string_view path,
                                       const TableDefinition& definition, std::string_view columnName,
                                       const TableColumn& column) {
  ColumnFormula formula;
  Result<std::string> text =
      column.literal ? formulaForLiteralColumn(excelTableName(hypertables, path), *column.literal)
                     : translateCode(hypertables, path, definition, column, formula.arrayFormula);
  if (!text) {
    if (text.error() == Error::NoSpaceLeft) {
      logError("The audit formula of column '{}' in '{}' would be longer than the {} bytes a formula may have.",
               columnName, path, kFormulaCapacity);
    }
    return fail(text.error());
  }
  formula.text = std::move(*text);
  return formula;
}

}  // namespace keelo

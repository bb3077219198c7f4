#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audit/formula_translators.hpp"
#include "columns/type_promotion.hpp"
#include "io/excel_column_names.hpp"
#include "io/excel_table_name.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace {

FormulaPiece atom(std::string text) {
  return FormulaPiece{.text = std::move(text), .precedence = kAtomPrecedence, .rangeMarker = false, .stringContent = {}};
}

std::string_view open(bool enclosed) noexcept { return enclosed ? "(" : ""; }
std::string_view close(bool enclosed) noexcept { return enclosed ? ")" : ""; }

bool isComparison(NodeKind kind) noexcept {
  return kind == NodeKind::Gt || kind == NodeKind::Lt || kind == NodeKind::Eq || kind == NodeKind::Gte ||
         kind == NodeKind::Lte || kind == NodeKind::Neq;
}

// The type of keelo's result, as the type checker decides it.
std::optional<DataType> binaryResultType(NodeKind kind, const FormulaPiece& left, const FormulaPiece& right) noexcept {
  if (isComparison(kind)) return DataType::boolean;
  if (kind == NodeKind::Div) return DataType::f32;
  if (!left.type || !right.type) return std::nullopt;
  return promoteTypes(*left.type, *right.type);
}

Result<void> binaryOperation(const FormulaContext& context, const Operator& op, FormulaStack& stack) {
  FormulaPiece right = stack.take();
  FormulaPiece left = stack.take();
  if (left.emptyRange || right.emptyRange) {
    stack.push(emptyRangePiece(binaryResultType(op.kind, left, right)));
    return {};
  }
  if (left.type == DataType::date || right.type == DataType::date) {
    auto result = dateOperation(context, op.kind, std::move(left), std::move(right));
    if (!result) return fail(result.error());
    stack.push(std::move(*result));
    return {};
  }
  const std::uint64_t p = operatorPrecedence(op.kind);
  // Equal strength: a left operand stays bare, a right one is enclosed.
  const bool encloseLeft = left.precedence < p;
  const bool encloseRight = right.precedence <= p;
  auto text = formatFormula("{}{}{} {} {}{}{}", open(encloseLeft), left.text, close(encloseLeft),
                            operatorText(op.kind), open(encloseRight), right.text, close(encloseRight));
  if (!text) return fail(text.error());
  stack.push(FormulaPiece{.text = std::move(*text),
                          .precedence = p,
                          .rangeMarker = false,
                          .stringContent = {},
                          .rangeLength = std::max(left.rangeLength, right.rangeLength),
                          .type = binaryResultType(op.kind, left, right)});
  return {};
}

std::optional<DataType> negatedType(std::optional<DataType> operand) noexcept {
  if (operand == DataType::boolean || operand == DataType::usize) return DataType::i32;
  return operand;
}

Result<void> negation(FormulaStack& stack) {
  FormulaPiece operand = stack.take();
  if (operand.emptyRange) {
    stack.push(emptyRangePiece(negatedType(operand.type)));
    return {};
  }
  const bool enclose = operand.precedence < kNegationPrecedence;
  auto text = formatFormula("-{}{}{}", open(enclose), operand.text, close(enclose));
  if (!text) return fail(text.error());
  stack.push(FormulaPiece{.text = std::move(*text),
                          .precedence = kNegationPrecedence,
                          .rangeMarker = false,
                          .stringContent = {},
                          .rangeLength = operand.rangeLength,
                          .type = negatedType(operand.type)});
  return {};
}

Result<std::string> thisRowIndex(std::string_view table, std::uint64_t level) {
  if (level == 0) return formatFormula("{}[[#This Row], [t]]", table);
  return formatFormula("{}[[#This Row], [t{}]]", table, level);
}

// self.col[index]: the element (index, t1, t2 ...) of the column of the
// sheet's own Excel table, by its 1-based row in that table. The table is
// named: a bare "[col]" means the same only in some spreadsheets.
Result<void> selfReference(const FormulaContext& context, const Operator& op, FormulaStack& stack) {
  FormulaPiece name = stack.take();
  FormulaPiece taken = stack.take();
  KEELO_CHECK(name.stringContent.has_value(), "audit formula: a self reference without its column name");
  if (taken.rangeMarker) {
    logError("A range in a self reference of '{}' has no audit formula yet.", context.path);
    return fail(Error::NotImplemented);
  }
  auto index = asNumber(context, std::move(taken));
  if (!index) return fail(index.error());
  const Hypertable* own = context.hypertables.find(context.path);
  KEELO_CHECK(own != nullptr && own->shape().has_value(), "audit formula: the sheet's hypertable is not sized");
  const std::vector<std::uint64_t>& shape = *own->shape();

  const std::string table = excelTableName(context.hypertables, context.path);
  std::string position = "1 + " + index->text;
  std::uint64_t stride = 1;
  for (std::size_t axis = 1; axis < shape.size(); ++axis) {
    KEELO_CHECK(stride <= UINT64_MAX / (shape[axis - 1] == 0 ? 1 : shape[axis - 1]), "audit formula: stride overflow");
    stride *= shape[axis - 1];
    auto term = formatFormula(" + {}[[#This Row], [t{}]]*{}", table, axis, stride);
    if (!term) return fail(term.error());
    position += *term;
    if (position.size() > kFormulaCapacity) return fail(Error::NoSpaceLeft);
  }
  auto text = formatFormula("INDEX({}[{}], {})", table,
                            escapeStructuredName(excelColumnName(*own, *name.stringContent)), position);
  if (!text) return fail(text.error());
  FormulaPiece piece = atom(std::move(*text));
  piece.type = op.resultType;
  stack.push(std::move(piece));
  return {};
}

// p1. ... .pm.col[i0, ..., i(m-1)]. A reference with a range on any axis
// yields the column (guarded by the conditions of its indexed axes, if
// any); a reference indexed on every axis yields one element, by INDEX for a
// one-level table and by a conditional MATCH through deeper paths.
Result<void> tableReference(FormulaContext& context, const Operator& op, FormulaStack& stack) {
  const std::uint64_t nameCount = op.operandCount;
  KEELO_CHECK(nameCount >= 2, "audit formula: a table reference without a path");
  const std::uint64_t axes = nameCount - 1;

  const std::string columnName = stack.take().text;
  std::vector<std::string> names(axes);
  for (std::uint64_t i = axes; i-- > 0;) names[i] = stack.take().text;
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '.';
    path += name;
  }
  const std::string table = excelTableName(context.hypertables, path);
  const Hypertable* referenced = context.hypertables.find(path);
  const std::string column =
      escapeStructuredName(referenced != nullptr ? excelColumnName(*referenced, columnName) : columnName);

  // Per axis, last first: its index text, or nothing for a range.
  std::vector<std::optional<std::string>> indexes;
  bool hasRange = false;
  for (std::uint64_t k = axes; k-- > 0;) {
    FormulaPiece piece = stack.take();
    if (piece.rangeMarker) {
      FormulaPiece high = stack.take();
      FormulaPiece low = stack.take();
      KEELO_CHECK(high.text.empty() && low.text.empty(), "audit formula: a range with bounds");
      hasRange = true;
      indexes.emplace_back();
    } else {
      auto index = asNumber(context, std::move(piece));
      if (!index) return fail(index.error());
      indexes.emplace_back(std::move(index->text));
    }
  }

  auto conditions = [&]() -> Result<std::string> {
    std::string joined;
    std::uint64_t k = axes;
    for (const auto& index : indexes) {
      --k;
      if (!index) continue;
      auto condition = k == 0 ? formatFormula("( {}[t] = {} )", table, *index)
                              : formatFormula("( {}[t{}] = {} )", table, k, *index);
      if (!condition) return fail(condition.error());
      if (!joined.empty()) joined += " * ";
      joined += *condition;
    }
    return joined;
  };

  if (hasRange && referenced != nullptr && referenced->elementCount() == 0) {
    // A hypertable without rows has no Excel table.
    stack.push(emptyRangePiece(op.resultType));
    return {};
  }

  Result<std::string> text;
  std::uint64_t rangeLength = 0;
  if (hasRange) {
    rangeLength = std::max<std::uint64_t>(op.resultLength, 1);
    // The presence of a range decides, not the length: a range over one row
    // is still a column to the spreadsheet.
    context.arrayFormula = true;
    auto joined = conditions();
    if (!joined) return fail(joined.error());
    text = joined->empty()
               ? formatFormula("{}[{}]", table, column)
               : formatFormula("IF( {}, {}[{}], {} )", *joined, table, column, kDefaultValuePlaceholder);
  } else if (axes == 1) {
    text = formatFormula("INDEX( {}[{}], {} + 1 )", table, column, *indexes.front());
  } else {
    context.arrayFormula = true;
    auto joined = conditions();
    if (!joined) return fail(joined.error());
    // The conditions compare whole index columns; over a one-element table
    // they are single values, which MATCH refuses unless made an array.
    const bool oneElement = referenced != nullptr && referenced->elementCount() == 1;
    text = oneElement
               ? formatFormula("INDEX( {}[{}], MATCH( 1, IF( {}, {{1}}, {{0}} ), 0 ) )", table, column, *joined)
               : formatFormula("INDEX( {}[{}], MATCH( 1, IF( {}, 1, 0 ), 0 ) )", table, column, *joined);
  }
  if (!text) return fail(text.error());
  FormulaPiece piece = atom(std::move(*text));
  piece.rangeLength = rangeLength;
  piece.type = op.resultType;
  stack.push(std::move(piece));
  return {};
}

}  // namespace

FormulaPiece emptyRangePiece(std::optional<DataType> type) {
  FormulaPiece piece = atom({});
  piece.type = type;
  piece.emptyRange = true;
  return piece;
}

Result<void> formulaForExpression(FormulaContext& context, const Operator& op, FormulaStack& stack) {
  switch (op.kind) {
    case NodeKind::Plus:
    case NodeKind::Minus:
    case NodeKind::Times:
    case NodeKind::Div:
    case NodeKind::Pow:
    case NodeKind::Gt:
    case NodeKind::Lt:
    case NodeKind::Eq:
    case NodeKind::Gte:
    case NodeKind::Lte:
    case NodeKind::Neq: return binaryOperation(context, op, stack);
    case NodeKind::UnaryMinus: return negation(stack);
    case NodeKind::T:
    case NodeKind::Tn: {
      const std::string table = excelTableName(context.hypertables, context.path);
      auto text = thisRowIndex(table, op.kind == NodeKind::T ? 0 : op.slot);
      if (!text) return fail(text.error());
      FormulaPiece piece = atom(std::move(*text));
      piece.type = DataType::usize;
      stack.push(std::move(piece));
      return {};
    }
    case NodeKind::Range:
      // Its two bound pieces stay below it for the reference to take.
      stack.push(FormulaPiece{.text = ":", .precedence = kAtomPrecedence, .rangeMarker = true, .stringContent = {}});
      return {};
    case NodeKind::SelfRef: return selfReference(context, op, stack);
    case NodeKind::HypertableRef: return tableReference(context, op, stack);
    default: break;
  }
  if (isSpecialFunction(op.kind)) {
    auto call = formulaForSpecialFunction(context, op, stack);
    if (!call) return fail(call.error());
    stack.push(std::move(*call));
    return {};
  }
  logError("TODO {}", op.kind);
  return fail(Error::NotImplemented);
}

std::uint64_t operatorPrecedence(NodeKind kind) noexcept {
  switch (kind) {
    case NodeKind::Plus:
    case NodeKind::Minus: return kAdditivePrecedence;
    case NodeKind::Times:
    case NodeKind::Div: return kMultiplicativePrecedence;
    case NodeKind::Pow: return kPowerPrecedence;
    case NodeKind::UnaryMinus: return kNegationPrecedence;
    case NodeKind::Gt:
    case NodeKind::Lt:
    case NodeKind::Eq:
    case NodeKind::Gte:
    case NodeKind::Lte:
    case NodeKind::Neq: return kComparisonPrecedence;
    default: panic("audit formula: precedence asked of an operand kind");
  }
}

std::string_view operatorText(NodeKind kind) noexcept {
  switch (kind) {
    case NodeKind::Plus: return "+";
    case NodeKind::Minus: return "-";
    case NodeKind::Times: return "*";
    case NodeKind::Div: return "/";
    case NodeKind::Pow: return "^";
    case NodeKind::Gt: return ">";
    case NodeKind::Lt: return "<";
    case NodeKind::Eq: return "=";
    case NodeKind::Gte: return ">=";
    case NodeKind::Lte: return "<=";
    case NodeKind::Neq: return "<>";
    default: panic("audit formula: operator text asked of an operand kind");
  }
}

}  // namespace keelo

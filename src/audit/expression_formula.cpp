/*
 * Turns one operator of a keelo expression at a time into spreadsheet formula text. Operands come
 * before their operator: formulaForExpression takes their finished pieces from the shared
 * FormulaStack and pushes its result, which a later operator takes as its own operand. With the
 * text travel its precedence, which decides on parentheses, and what is known of its type, range
 * length and offset from t. Operators with a date operand go to dateOperation, references and
 * special functions to their own translators.
 */
#include <algorithm>
#include <cstdint>
#include <string>

#include "audit/formula_translators.hpp"
#include "columns/type_promotion.hpp"
#include "io/excel_table_name.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace {

FormulaPiece atom(std::string text) {
  return FormulaPiece{.text = std::move(text), .precedence = kAtomPrecedence, .rangeMarker = false, .stringContent = {}};
}


bool isComparison(NodeKind kind) noexcept {
  return kind == NodeKind::Gt || kind == NodeKind::Lt || kind == NodeKind::Eq || kind == NodeKind::Gte ||
         kind == NodeKind::Lte || kind == NodeKind::Neq;
}

// The type of keelo's result, as the type checker decides it.
std::optional<DataType> binaryResultType(NodeKind kind, const FormulaPiece& left, const FormulaPiece& right) noexcept {
  // Comparisons and quotients are settled before the check for missing types, so they have a known
  // type even when an operand's is unknown.
  if (isComparison(kind)) return DataType::boolean;
  if (kind == NodeKind::Div) return DataType::f32;
  if (!left.type || !right.type) return std::nullopt;
  return promoteTypes(*left.type, *right.type);
}

// t + k, t - k, k + t: an offset from t moved by an integer literal (the
// offset of `left` or `right`, as `offset` picks it).
std::optional<std::int64_t> movedT(NodeKind kind, const FormulaPiece& left, const FormulaPiece& right,
                                   std::optional<std::int64_t> FormulaPiece::*offset) noexcept {
  std::int64_t moved = 0;
  if (kind == NodeKind::Plus || kind == NodeKind::Minus) {
    // Offsets build up from step to step: t is 0, t + 2 gives 2 and (t + 2) - 5 gives -3. 5 - t
    // fits neither branch, since it is not t moved by a constant.
    if (left.*offset && right.integerLiteral) {
      const bool overflow = kind == NodeKind::Plus
                                ? __builtin_add_overflow(*(left.*offset), *right.integerLiteral, &moved)
                                : __builtin_sub_overflow(*(left.*offset), *right.integerLiteral, &moved);
      // An overflowing sum or difference ends in nullopt, so a wrapped number is not taken for an
      // offset.
      if (!overflow) return moved;
    } else if (kind == NodeKind::Plus && left.integerLiteral && right.*offset) {
      if (!__builtin_add_overflow(*left.integerLiteral, *(right.*offset), &moved)) return moved;
    }
  }
  return std::nullopt;
}

Result<void> binaryOperation(const FormulaContext& context, const Operator& op, FormulaStack& stack) {
  // The right operand was pushed last and comes off first; taking them the other way round would
  // turn a - b into b - a.
  FormulaPiece right = stack.take();
  FormulaPiece left = stack.take();
  // Tested before any text is made, because an empty range has no text to put beside an operator.
  // The result is an empty range too and keeps its type for the next operator.
  if (left.emptyRange || right.emptyRange) {
    stack.push(emptyRangePiece(binaryResultType(op.kind, left, right)));
    return {};
  }
  // keelo compares a truth value with a number as 1 or 0.
  if (isComparison(op.kind) && (left.type == DataType::boolean) != (right.type == DataType::boolean)) {
    // In a spreadsheet TRUE = 1 is false, so the truth value gets its *1 here. The other operand
    // passes through unchanged, and two truth values are compared as they are.
    left = truthAsNumber(std::move(left));
    right = truthAsNumber(std::move(right));
  }
  if (left.type == DataType::date || right.type == DataType::date) {
    // Read before both operands are moved into dateOperation.
    const bool dependsOnParent = left.dependsOnParent || right.dependsOnParent;
    auto result = dateOperation(context, op.kind, std::move(left), std::move(right));
    if (!result) return fail(result.error());
    result->dependsOnParent = dependsOnParent;
    stack.push(std::move(*result));
    return {};
  }
  const std::uint64_t p = operatorPrecedence(op.kind);
  // Equal strength: a left operand stays bare, a right one is enclosed.
  auto text = formatFormula("{} {} {}", operandText(left, p, false), operatorText(op.kind),
                            operandText(right, p, true));
  if (!text) return fail(text.error());
  // The longer operand sets the length, so a range of 12 combined with a range of 5 counts 12
  // elements.
  FormulaPiece result{.text = std::move(*text),
                      .precedence = p,
                      .rangeMarker = false,
                      .stringContent = {},
                      .rangeLength = std::max(left.rangeLength, right.rangeLength),
                      .type = binaryResultType(op.kind, left, right)};
  result.dependsOnParent = left.dependsOnParent || right.dependsOnParent;
  // Both offsets follow the same rule but are tracked apart: one may be known while the other is
  // not.
  result.tOffset = movedT(op.kind, left, right, &FormulaPiece::tOffset);
  result.tBound = movedT(op.kind, left, right, &FormulaPiece::tBound);
  stack.push(std::move(result));
  return {};
}

// A negated truth value or unsigned count can be below zero, so its type becomes the signed i32.
// An unknown type stays unknown.
std::optional<DataType> negatedType(std::optional<DataType> operand) noexcept {
  if (operand == DataType::boolean || operand == DataType::usize) return DataType::i32;
  return operand;
}

Result<void> negation(FormulaStack& stack) {
  FormulaPiece operand = truthAsNumber(stack.take());
  if (operand.emptyRange) {
    stack.push(emptyRangePiece(negatedType(operand.type)));
    return {};
  }
  // A weaker operand is enclosed, as in -(a + b); one of equal strength stays bare.
  auto text = formatFormula("-{}", operandText(operand, kNegationPrecedence, false));
  if (!text) return fail(text.error());
  FormulaPiece negated{.text = std::move(*text),
                       .precedence = kNegationPrecedence,
                       .rangeMarker = false,
                       .stringContent = {},
                       .rangeLength = operand.rangeLength,
                       .type = negatedType(operand.type)};
  // Only the parent dependency is carried over. The offsets from t are left out, as -t is not t
  // moved by a literal.
  negated.dependsOnParent = operand.dependsOnParent;
  stack.push(std::move(negated));
  return {};
}

}  // namespace

// The text stays empty, so whoever takes such a piece must test emptyRange before using its text,
// as binaryOperation and negation do.
FormulaPiece emptyRangePiece(std::optional<DataType> type) {
  FormulaPiece piece = atom({});
  piece.type = type;
  piece.emptyRange = true;
  return piece;
}

// Expects the operands of `op` on top of the stack, the last one uppermost. On failure the
// operands may already be taken, so the stack is not fit for going on with the same expression.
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
      // T is level 0, the table's own [t] column; Tn takes its level from the slot, so slot 2
      // reads [t2]. Levels above 0 mark the piece as depending on the parent.
      const std::uint64_t level = op.kind == NodeKind::T ? 0 : op.slot;
      auto text = level == 0 ? formatFormula("{}[[#This Row], [t]]", table)
                             : formatFormula("{}[[#This Row], [t{}]]", table, level);
      if (!text) return fail(text.error());
      FormulaPiece piece = atom(std::move(*text));
      piece.type = DataType::usize;
      piece.dependsOnParent = level > 0;
      // Only the table's own t starts at offset 0, the base from which movedT counts.
      if (level == 0) {
        piece.tOffset = 0;
        piece.tBound = 0;
      }
      stack.push(std::move(piece));
      return {};
    }
    case NodeKind::Range:
      // Its two bound pieces stay below it for the reference to take.
      stack.push(FormulaPiece{.text = ":", .precedence = kAtomPrecedence, .rangeMarker = true, .stringContent = {}});
      return {};
    case NodeKind::SelfRef: return selfReferenceFormula(context, op, stack);
    case NodeKind::HypertableRef: return tableReferenceFormula(context, op, stack);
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

// Multiplying by 1 makes a spreadsheet turn TRUE into 1 and FALSE into 0. The precedence must
// change with the text, or a later operator would judge the parentheses by the old one.
FormulaPiece truthAsNumber(FormulaPiece piece) {
  if (piece.type != DataType::boolean) return piece;
  piece.text = operandText(piece, kMultiplicativePrecedence, false) + "*1";
  piece.precedence = kMultiplicativePrecedence;
  piece.type = DataType::i32;
  return piece;
}

std::string operandText(const FormulaPiece& piece, std::uint64_t p, bool right) {
  // With p the precedence of minus, a left piece a - b stays bare and gives a - b - c, while a
  // right piece b - c is enclosed and gives a - (b - c). Without the stricter test on the right
  // the second would compute the first.
  const bool enclose = right ? piece.precedence <= p : piece.precedence < p;
  return enclose ? "(" + piece.text + ")" : piece.text;
}

// Accepts operator kinds only and panics on others. Plus and minus share one level, as do times
// and division, so operandText's rule for equal strength applies between them.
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

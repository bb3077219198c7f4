#include <algorithm>
#include <optional>
#include <span>
#include <cstdint>
#include <string>
#include <vector>

#include "audit/formula_translators.hpp"
#include "columns/type_promotion.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace {

// The arguments of a call in source order (they come off the stack last
// first).
std::vector<FormulaPiece> popArguments(FormulaStack& stack, std::size_t count) {
  std::vector<FormulaPiece> arguments(count);
  for (std::size_t i = count; i-- > 0;) arguments[i] = stack.take();
  return arguments;
}

// Every argument as keelo reads it: as a number (a date's seconds), or, for
// the functions of calendar dates, as a date serial. Such a serial is cut
// to its day below: LibreOffice's YEAR, MONTH, DAY and DAYS360 cut a
// negative serial (before 1899-12-30) toward zero, to the next day.
Result<void> convertArguments(const FormulaContext& context, std::vector<FormulaPiece>& arguments, bool toDates) {
  for (FormulaPiece& argument : arguments) {
    auto converted = toDates ? asSerialDate(context, std::move(argument)) : asNumber(context, std::move(argument));
    if (!converted) return fail(converted.error());
    argument = std::move(*converted);
    if (toDates && isSerialDate(argument)) {
      argument.text = "INT( " + argument.text + " )";
      argument.precedence = kAtomPrecedence;
    }
  }
  return {};
}

Result<std::string> call1(const FormulaContext& context, std::string_view function, FormulaStack& stack,
                          bool dateArgument) {
  auto args = popArguments(stack, 1);
  if (auto converted = convertArguments(context, args, dateArgument); !converted) return fail(converted.error());
  return formatFormula("{}( {} )", function, args[0].text);
}

Result<std::string> call2(const FormulaContext& context, std::string_view function, FormulaStack& stack) {
  auto args = popArguments(stack, 2);
  if (auto converted = convertArguments(context, args, false); !converted) return fail(converted.error());
  return formatFormula("{}( {}, {} )", function, args[0].text, args[1].text);
}

// The values a call chooses between ($if, $min, $max), in one form: as
// numbers, or, when keelo's result is a date, as serials (plain cell serials
// stay such, so their results still compare exactly).
Result<DateForm> unifyChoices(const FormulaContext& context, std::span<FormulaPiece> choices,
                              std::optional<DataType> resultType) {
  if (resultType != DataType::date) {
    for (FormulaPiece& choice : choices) {
      auto converted = asNumber(context, std::move(choice));
      if (!converted) return fail(converted.error());
      choice = resultType == DataType::boolean ? std::move(*converted) : truthAsNumber(std::move(*converted));
    }
    return DateForm::cellSerial;
  }
  DateForm form = DateForm::cellSerial;
  for (FormulaPiece& choice : choices) {
    auto converted = asSerialDate(context, std::move(choice));
    if (!converted) return fail(converted.error());
    choice = std::move(*converted);
    if (choice.dateForm != DateForm::cellSerial) form = DateForm::serial;
  }
  return form;
}

// A range as SUM, MIN and MAX take it: truth values as 1 and 0 (a
// spreadsheet's aggregates skip them inside arrays), and for a sum a
// date's seconds, which keelo adds.
Result<FormulaPiece> aggregated(const FormulaContext& context, FormulaPiece x, bool sum) {
  if (x.type == DataType::boolean) return truthAsNumber(std::move(x));
  return sum ? asNumber(context, std::move(x)) : std::move(x);
}

// The conditions of $sumifs and $lookup, each parenthesised, joined with
// " * ", the last condition first; then the value argument.
struct ConditionalArguments {
  std::string product;
  FormulaPiece value;
  // The longest range among the arguments.
  std::uint64_t length = 0;
};

// A condition holds where keelo's value is not 0: a truth value as it is, a
// number (a date's seconds) compared with 0.
Result<ConditionalArguments> popConditional(const FormulaContext& context, const Operator& op,
                                            FormulaStack& stack) {
  KEELO_CHECK(op.operandCount >= 2, "audit formula: a conditional call without a condition");
  ConditionalArguments result;
  for (std::uint64_t i = 0; i + 1 < op.operandCount; ++i) {
    FormulaPiece condition = stack.take();
    result.length = std::max(result.length, condition.rangeLength);
    if (i > 0) result.product += " * ";
    if (condition.type == DataType::boolean) {
      result.product += "( " + condition.text + " )";
      continue;
    }
    auto number = asNumber(context, std::move(condition));
    if (!number) return fail(number.error());
    result.product += "( " + operandText(*number, kComparisonPrecedence, true) + " <> 0 )";
  }
  result.value = stack.take();
  result.length = std::max(result.length, result.value.rangeLength);
  return result;
}

// The call's text, and what a date result of it computes.
struct CallText {
  std::string text;
  DateForm dateForm = DateForm::cellSerial;
};

Result<CallText> withForm(Result<std::string> text, DateForm form = DateForm::cellSerial) {
  if (!text) return fail(text.error());
  return CallText{std::move(*text), form};
}

// $if, $min and $max: keelo's result is the promotion of the last two
// arguments' types.
std::optional<DataType> promotedType(const FormulaPiece& a, const FormulaPiece& b) noexcept {
  if (!a.type || !b.type) return std::nullopt;
  return promoteTypes(*a.type, *b.type);
}

Result<CallText> minOrMax(const FormulaContext& context, std::string_view function, FormulaStack& stack) {
  auto args = popArguments(stack, 2);
  auto form = unifyChoices(context, args, promotedType(args[0], args[1]));
  if (!form) return fail(form.error());
  return withForm(formatFormula("{}( {}, {} )", function, args[0].text, args[1].text), *form);
}

Result<CallText> callText(const FormulaContext& context, const Operator& op, FormulaStack& stack) {
  switch (op.kind) {
    case NodeKind::SpecialFunctionYear: return withForm(call1(context, "YEAR", stack, true));
    case NodeKind::SpecialFunctionMonth: return withForm(call1(context, "MONTH", stack, true));
    case NodeKind::SpecialFunctionDay: return withForm(call1(context, "DAY", stack, true));
    case NodeKind::SpecialFunctionFloor: return withForm(call1(context, "_xlfn.FLOOR.MATH", stack, false));
    case NodeKind::SpecialFunctionCeiling: return withForm(call1(context, "_xlfn.CEILING.MATH", stack, false));
    // A date's seconds, as keelo computes on them.
    case NodeKind::SpecialFunctionMod: {
      // Computed in the wider type of the two: for a date, on seconds, a
      // fraction cut first.
      auto args = popArguments(stack, 2);
      const bool dates = promotedType(args[0], args[1]) == DataType::date;
      for (FormulaPiece& argument : args) {
        auto converted = dates ? asDateSeconds(context, std::move(argument)) : asNumber(context, std::move(argument));
        if (!converted) return fail(converted.error());
        argument = std::move(*converted);
      }
      // A date's seconds, as keelo computes on them.
      return withForm(formatFormula("MOD( {}, {} )", args[0].text, args[1].text), DateForm::seconds);
    }
    case NodeKind::SpecialFunctionOr: return withForm(call2(context, "OR", stack));
    case NodeKind::SpecialFunctionMin: return minOrMax(context, "MIN", stack);
    case NodeKind::SpecialFunctionMax: return minOrMax(context, "MAX", stack);
    case NodeKind::SpecialFunctionIf: {
      auto args = popArguments(stack, 3);
      auto condition = asNumber(context, std::move(args[0]));
      if (!condition) return fail(condition.error());
      args[0] = std::move(*condition);
      auto form = unifyChoices(context, std::span(args).subspan(1), promotedType(args[1], args[2]));
      if (!form) return fail(form.error());
      return withForm(formatFormula("IF( {}, {}, {} )", args[0].text, args[1].text, args[2].text), *form);
    }
    case NodeKind::SpecialFunctionDate: {
      auto args = popArguments(stack, 3);
      if (auto converted = convertArguments(context, args, false); !converted) return fail(converted.error());
      return withForm(formatFormula("DATE( {}, {}, {} )", args[0].text, args[1].text, args[2].text));
    }
    case NodeKind::SpecialFunctionDays360: {
      auto args = popArguments(stack, 2);
      if (auto converted = convertArguments(context, args, true); !converted) return fail(converted.error());
      return withForm(formatFormula("DAYS360( {}, {} )", args[0].text, args[1].text));
    }
    case NodeKind::SpecialFunctionSum:
    case NodeKind::SpecialFunctionMinRange:
    case NodeKind::SpecialFunctionMaxRange: {
      const bool sum = op.kind == NodeKind::SpecialFunctionSum;
      auto x = aggregated(context, stack.take(), sum);
      if (!x) return fail(x.error());
      const char* function = sum ? "SUM" : op.kind == NodeKind::SpecialFunctionMinRange ? "MIN" : "MAX";
      return withForm(formatFormula("{}( {} )", function, x->text), x->dateForm);
    }
    case NodeKind::SpecialFunctionRows: {
      // keelo counts the elements, whatever they hold.
      FormulaPiece x = stack.take();
      if (x.rangeLength <= 1) return withForm(std::string("1"));
      return withForm(formatFormula("ROWS( {} )", x.text));
    }
    case NodeKind::SpecialFunctionSumifs: {
      auto args = popConditional(context, op, stack);
      if (!args) return fail(args.error());
      auto value = aggregated(context, std::move(args->value), true);
      if (!value) return fail(value.error());
      return withForm(formatFormula("SUM( IF( {}, {}, 0 ) )", args->product, value->text), value->dateForm);
    }
    case NodeKind::SpecialFunctionLookup: {
      auto args = popConditional(context, op, stack);
      if (!args) return fail(args.error());
      const FormulaPiece& value = args->value;
      // No row matches: the zero of the values' type, in their form.
      auto zero = zeroLike(context, value);
      if (!zero) return fail(zero.error());
      const DateForm form = isSerialDate(value) ? DateForm::serial : value.dateForm;
      // Conditions over one-element ranges are single values, which MATCH
      // refuses as its lookup array unless made an array.
      const std::string_view choices = args->length <= 1 ? "{1}, {0}" : "1, 0";
      return withForm(formatFormula("IFERROR( INDEX( {}, MATCH( 1, IF( {}, {} ), 0 ) ), {} )", value.text,
                                    args->product, choices, zero->text),
                      form);
    }
    case NodeKind::SpecialFunctionAnd:
    case NodeKind::SpecialFunctionNot:
      // No module produces them: the language has no such functions.
      logError("TODO {}", op.kind);
      return fail(Error::NotImplemented);
    default: panic("audit formula: not a special function");
  }
}

// The type of keelo's result, as the type checker decides it: the fixed
// type of the function, else from the arguments (still on the stack).
std::optional<DataType> callResultType(const Operator& op, const FormulaStack& stack) noexcept {
  if (op.resultType) return op.resultType;
  const std::size_t n = op.operandCount;
  if (n == 0 || stack.size() < n) return std::nullopt;
  const FormulaPiece& first = stack.at(stack.size() - n);
  switch (op.kind) {
    case NodeKind::SpecialFunctionMod:
    case NodeKind::SpecialFunctionMin:
    case NodeKind::SpecialFunctionMax:
    case NodeKind::SpecialFunctionIf:
      return n >= 2 ? promotedType(stack.at(stack.size() - 2), stack.at(stack.size() - 1)) : std::nullopt;
    case NodeKind::SpecialFunctionSum:
      return first.type == DataType::boolean ? std::optional(DataType::usize) : first.type;
    case NodeKind::SpecialFunctionMinRange:
    case NodeKind::SpecialFunctionMaxRange:
    case NodeKind::SpecialFunctionLookup:
    case NodeKind::SpecialFunctionSumifs: return first.type;
    default: return std::nullopt;
  }
}

bool takesEmptyRange(const Operator& op, const FormulaStack& stack) noexcept {
  const std::size_t n = op.operandCount;
  KEELO_CHECK(stack.size() >= n, "audit formula: a call found fewer arguments than it takes");
  for (std::size_t i = stack.size() - n; i < stack.size(); ++i) {
    if (stack.at(i).emptyRange) return true;
  }
  return false;
}

FormulaPiece constantPiece(std::string_view text, std::optional<DataType> type) {
  FormulaPiece piece{.text = std::string(text),
                     .precedence = text.starts_with('-') ? kNegationPrecedence : kAtomPrecedence,
                     .rangeMarker = false,
                     .stringContent = {}};
  piece.type = type;
  // keelo's date is a count of seconds.
  if (type == DataType::date) piece.dateForm = DateForm::seconds;
  return piece;
}

// What $min_range and $max_range start from: the highest and lowest value
// of the type (a date's as seconds).
std::string_view extremeText(std::optional<DataType> type, bool highest) noexcept {
  switch (type.value_or(DataType::f64)) {
    case DataType::boolean: return highest ? "TRUE" : "FALSE";
    case DataType::i32: return highest ? "2147483647" : "-2147483648";
    case DataType::usize: return highest ? "18446744073709551615" : "0";
    case DataType::i64:
    case DataType::date: return highest ? "9223372036854775807" : "-9223372036854775808";
    case DataType::f32: return highest ? "3.4028234663852886E+38" : "-3.4028234663852886E+38";
    case DataType::f64:
    case DataType::string: return highest ? "1.7976931348623157E+308" : "-1.7976931348623157E+308";
  }
  panic("DataType value out of range");
}

// A call over a range without elements: keelo's result over no rows.
FormulaPiece overNoRows(const FormulaContext& context, const Operator& op, std::optional<DataType> type,
                        FormulaStack& stack) {
  for (std::size_t i = 0; i < op.operandCount; ++i) (void)stack.take();
  switch (op.kind) {
    case NodeKind::SpecialFunctionSum:
    case NodeKind::SpecialFunctionSumifs:
    case NodeKind::SpecialFunctionRows:
    case NodeKind::SpecialFunctionLookup: return zeroPiece(context, type);
    case NodeKind::SpecialFunctionMinRange: return constantPiece(extremeText(type, true), type);
    case NodeKind::SpecialFunctionMaxRange: return constantPiece(extremeText(type, false), type);
    default: return emptyRangePiece(type);
  }
}

// How far above t the result of $min, $max or $if can be, from the
// bounds of the values it chooses between (the last two arguments).
std::optional<std::int64_t> callTBound(const Operator& op, const FormulaStack& stack) noexcept {
  if (op.operandCount < 2) return std::nullopt;
  const auto& a = stack.at(stack.size() - 2).tBound;
  const auto& b = stack.at(stack.size() - 1).tBound;
  switch (op.kind) {
    case NodeKind::SpecialFunctionMin:
      if (a && b) return std::min(*a, *b);
      return a ? a : b;
    case NodeKind::SpecialFunctionMax:
    case NodeKind::SpecialFunctionIf:
      if (a && b) return std::max(*a, *b);
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

Result<FormulaPiece> formulaForSpecialFunction(const FormulaContext& context, const Operator& op,
                                               FormulaStack& stack) {
  const std::optional<DataType> type = callResultType(op, stack);
  if (takesEmptyRange(op, stack)) return overNoRows(context, op, type, stack);
  bool dependsOnParent = false;
  for (std::size_t i = stack.size() - op.operandCount; i < stack.size(); ++i) {
    dependsOnParent = dependsOnParent || stack.at(i).dependsOnParent;
  }
  const std::optional<std::int64_t> tBound = callTBound(op, stack);
  auto call = callText(context, op, stack);
  if (!call) return fail(call.error());
  FormulaPiece piece{.text = std::move(call->text), .precedence = kAtomPrecedence, .rangeMarker = false,
                     .stringContent = {}};
  piece.type = type;
  piece.dateForm = call->dateForm;
  piece.dependsOnParent = dependsOnParent;
  piece.tBound = tBound;
  return piece;
}

}  // namespace keelo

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
// the functions of calendar dates, as a date serial.
Result<void> convertArguments(const FormulaContext& context, std::vector<FormulaPiece>& arguments, bool toDates) {
  for (FormulaPiece& argument : arguments) {
    auto converted = toDates ? asSerialDate(context, std::move(argument)) : asNumber(context, std::move(argument));
    if (!converted) return fail(converted.error());
    argument = std::move(*converted);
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
      choice = std::move(*converted);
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

// An aggregate over a range: the elements the range's conditions exclude
// enter it as the aggregate's neutral value.
Result<std::string> rangeCall(std::string_view function, std::string_view neutral, FormulaStack& stack) {
  FormulaPiece x = stack.take();
  return formatFormula("{}( {} )", function, replaceDefaultValue(x.text, neutral));
}

// The conditions of $sumifs and $lookup, each parenthesised, joined with
// " * ", the last condition first; then the value argument.
struct ConditionalArguments {
  std::string product;
  std::string value;
  // The longest range among the conditions.
  std::uint64_t conditionLength = 0;
};

ConditionalArguments popConditional(const Operator& op, FormulaStack& stack, std::string_view neutral) {
  KEELO_CHECK(op.operandCount >= 2, "audit formula: a conditional call without a condition");
  ConditionalArguments result;
  for (std::uint64_t i = 0; i + 1 < op.operandCount; ++i) {
    FormulaPiece condition = stack.take();
    result.conditionLength = std::max(result.conditionLength, condition.rangeLength);
    if (i > 0) result.product += " * ";
    result.product += "( ";
    result.product += neutral.empty() ? condition.text : replaceDefaultValue(condition.text, neutral);
    result.product += " )";
  }
  FormulaPiece value = stack.take();
  result.value = neutral.empty() ? std::move(value.text) : replaceDefaultValue(value.text, neutral);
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
    case NodeKind::SpecialFunctionMod: return withForm(call2(context, "MOD", stack), DateForm::seconds);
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
    case NodeKind::SpecialFunctionSum: return withForm(rangeCall("SUM", "0", stack));
    case NodeKind::SpecialFunctionMinRange: return withForm(rangeCall("MIN", "9.9E+307", stack));
    case NodeKind::SpecialFunctionMaxRange: return withForm(rangeCall("MAX", "-9.9E+307", stack));
    case NodeKind::SpecialFunctionRows: {
      FormulaPiece x = stack.take();
      return withForm(formatFormula("SUM( IF( NOT( ISNA({})), 1, 0) )", replaceDefaultValue(x.text, "NA()")));
    }
    case NodeKind::SpecialFunctionSumifs: {
      // An excluded element adds nothing, and its conditions stay
      // computable (an NA() there would make the whole sum #N/A).
      ConditionalArguments args = popConditional(op, stack, "0");
      return withForm(formatFormula("SUM( IF( {}, {}, 0 ) )", args.product, args.value));
    }
    case NodeKind::SpecialFunctionLookup: {
      ConditionalArguments args = popConditional(op, stack, {});
      // Conditions over one-element ranges are single values, which MATCH
      // refuses as its lookup array unless made an array.
      if (args.conditionLength == 1) {
        return withForm(
            formatFormula("INDEX( {}, MATCH( 1, IF( {}, {{1}}, {{0}} ), 0 ) )", args.value, args.product));
      }
      return withForm(formatFormula("INDEX( {}, MATCH( 1, IF( {}, 1, 0 ), 0 ) )", args.value, args.product));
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

// What keelo's kernels start from: the zero of the type, and its highest and
// lowest value (a date's as seconds).
std::string_view zeroText(std::optional<DataType> type) noexcept {
  if (type == DataType::boolean) return "FALSE";
  if (type == DataType::string) return "\"\"";
  return "0";
}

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
FormulaPiece overNoRows(const Operator& op, std::optional<DataType> type, FormulaStack& stack) {
  for (std::size_t i = 0; i < op.operandCount; ++i) (void)stack.take();
  switch (op.kind) {
    case NodeKind::SpecialFunctionSum:
    case NodeKind::SpecialFunctionSumifs:
    case NodeKind::SpecialFunctionRows:
    case NodeKind::SpecialFunctionLookup: return constantPiece(zeroText(type), type);
    case NodeKind::SpecialFunctionMinRange: return constantPiece(extremeText(type, true), type);
    case NodeKind::SpecialFunctionMaxRange: return constantPiece(extremeText(type, false), type);
    default: return emptyRangePiece(type);
  }
}

}  // namespace

Result<FormulaPiece> formulaForSpecialFunction(const FormulaContext& context, const Operator& op,
                                               FormulaStack& stack) {
  const std::optional<DataType> type = callResultType(op, stack);
  if (takesEmptyRange(op, stack)) return overNoRows(op, type, stack);
  auto call = callText(context, op, stack);
  if (!call) return fail(call.error());
  FormulaPiece piece{.text = std::move(call->text), .precedence = kAtomPrecedence, .rangeMarker = false,
                     .stringContent = {}};
  piece.type = type;
  piece.dateForm = call->dateForm;
  return piece;
}

}  // namespace keelo

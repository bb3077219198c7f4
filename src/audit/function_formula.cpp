#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audit/formula_translators.hpp"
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

Result<std::string> call1(std::string_view function, FormulaStack& stack) {
  FormulaPiece x = stack.take();
  return formatFormula("{}( {} )", function, x.text);
}

Result<std::string> call2(std::string_view function, FormulaStack& stack) {
  auto args = popArguments(stack, 2);
  return formatFormula("{}( {}, {} )", function, args[0].text, args[1].text);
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

Result<std::string> callText(const Operator& op, FormulaStack& stack) {
  switch (op.kind) {
    case NodeKind::SpecialFunctionYear: return call1("YEAR", stack);
    case NodeKind::SpecialFunctionMonth: return call1("MONTH", stack);
    case NodeKind::SpecialFunctionDay: return call1("DAY", stack);
    case NodeKind::SpecialFunctionFloor: return call1("_xlfn.FLOOR.MATH", stack);
    case NodeKind::SpecialFunctionCeiling: return call1("_xlfn.CEILING.MATH", stack);
    case NodeKind::SpecialFunctionMod: return call2("MOD", stack);
    case NodeKind::SpecialFunctionOr: return call2("OR", stack);
    case NodeKind::SpecialFunctionMin: return call2("MIN", stack);
    case NodeKind::SpecialFunctionMax: return call2("MAX", stack);
    case NodeKind::SpecialFunctionIf: {
      auto args = popArguments(stack, 3);
      return formatFormula("IF( {}, {}, {} )", args[0].text, args[1].text, args[2].text);
    }
    case NodeKind::SpecialFunctionDate: {
      auto args = popArguments(stack, 3);
      return formatFormula("DATE( {}, {}, {} )", args[0].text, args[1].text, args[2].text);
    }
    case NodeKind::SpecialFunctionDays360: {
      auto args = popArguments(stack, 2);
      return formatFormula("DAYS360( {}, {} )", args[0].text, args[1].text);
    }
    case NodeKind::SpecialFunctionSum: return rangeCall("SUM", "0", stack);
    case NodeKind::SpecialFunctionMinRange: return rangeCall("MIN", "9.9E+307", stack);
    case NodeKind::SpecialFunctionMaxRange: return rangeCall("MAX", "-9.9E+307", stack);
    case NodeKind::SpecialFunctionRows: {
      FormulaPiece x = stack.take();
      return formatFormula("SUM( IF( NOT( ISNA({})), 1, 0) )", replaceDefaultValue(x.text, "NA()"));
    }
    case NodeKind::SpecialFunctionSumifs: {
      // An excluded element adds nothing, and its conditions stay
      // computable (an NA() there would make the whole sum #N/A).
      ConditionalArguments args = popConditional(op, stack, "0");
      return formatFormula("SUM( IF( {}, {}, 0 ) )", args.product, args.value);
    }
    case NodeKind::SpecialFunctionLookup: {
      ConditionalArguments args = popConditional(op, stack, {});
      // Conditions over one-element ranges are single values, which MATCH
      // refuses as its lookup array unless made an array.
      if (args.conditionLength == 1) {
        return formatFormula("INDEX( {}, MATCH( 1, IF( {}, {{1}}, {{0}} ), 0 ) )", args.value, args.product);
      }
      return formatFormula("INDEX( {}, MATCH( 1, IF( {}, 1, 0 ), 0 ) )", args.value, args.product);
    }
    case NodeKind::SpecialFunctionAnd:
    case NodeKind::SpecialFunctionNot:
      // No module produces them: the language has no such functions.
      logError("TODO {}", op.kind);
      return fail(Error::NotImplemented);
    default: panic("audit formula: not a special function");
  }
}

}  // namespace

Result<FormulaPiece> formulaForSpecialFunction(const Operator& op, FormulaStack& stack) {
  auto text = callText(op, stack);
  if (!text) return fail(text.error());
  return FormulaPiece{.text = std::move(*text), .precedence = kAtomPrecedence, .rangeMarker = false, .stringContent = {}};
}

}  // namespace keelo

/*
 * Walks a column's postfix code once with a stack of operand types, refuses operands that an
 * operator cannot take, and writes into each operator that computes a result the work column that
 * receives it. typeCheckColumn drives the walk and checkOperatorTypes picks the rule for each
 * operator; a rule takes its operands off the stack and ends in placeResult, which reuses an
 * operand's temporary or calls allocateTemporary. The work-column list belongs to the table
 * definition and grows as needed, while each column keeps its own set of the ones it has used. The
 * index work columns are reserved before the walk, so no result lands in them.
 */
#include "expr/type_check.hpp"

#include <algorithm>
#include <new>
#include <span>
#include <string_view>

#include "expr/rpn.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace {

// An empty stack here means malformed postfix code, not a mistake in the expression's types, so it
// is a failed check rather than a logged error.
TypeStackEntry pop(std::vector<TypeStackEntry>& stack) noexcept {
  KEELO_CHECK(!stack.empty(), "type stack ran short of operands");
  TypeStackEntry entry = stack.back();
  stack.pop_back();
  return entry;
}

// An operand of an operator or call: never a range marker, which only the
// reference that follows its index list takes.
TypeStackEntry popOperand(std::vector<TypeStackEntry>& stack) noexcept {
  TypeStackEntry entry = pop(stack);
  KEELO_CHECK(!entry.rangeMarker, "range marker taken as an operand");
  return entry;
}

// Tells whether the operand's work column can be overwritten with a result of this type and
// length. Both must match exactly: a five-element f32 temporary is no place for a single f32.
bool offersSlot(const TableDefinition& definition, const TypeStackEntry& entry, DataType type,
                std::uint64_t length) noexcept {
  // Literals have no slot, and slots up to maxIndexLevel hold the index variables. With
  // maxIndexLevel 1, slots 0 and 1 are refused and 2 is the first temporary; without this test a
  // result could overwrite an index that later operators still read.
  if (!entry.slot || *entry.slot <= definition.maxIndexLevel) return false;
  KEELO_CHECK(*entry.slot < definition.workColumnSpecs.size(), "operand slot without a work column");
  const WorkColumnSpec& spec = definition.workColumnSpecs[*entry.slot];
  return spec.type == type && spec.length == length;
}

// The work column of a result: the first candidate operand's own temporary
// of the result's type and length, else a fresh temporary. Writes op.slot
// and pushes the result.
Result<void> placeResult(TableDefinition& definition, TableColumn& column, const Token& position,
                         std::vector<TypeStackEntry>& stack, Operator& op,
                         std::span<const TypeStackEntry> candidates, DataType type, std::uint64_t length) {
  // For 6 / 2 / 3 in a table with maxIndexLevel 0 and no temporaries yet, the first division finds
  // no slot on its literals and gets the fresh slot 1 as f32. The second finds slot 1 on its left
  // operand with the same type and length and writes there again, so one temporary serves both.
  std::optional<std::uint64_t> slot;
  for (const TypeStackEntry& candidate : candidates) {
    if (offersSlot(definition, candidate, type, length)) {
      slot = candidate.slot;
      break;
    }
  }
  if (!slot) {
    auto fresh = allocateTemporary(definition, column, type, length, position);
    // The operands are already off the stack at this point, so after a failure the stack is not
    // usable and the walk has to stop.
    if (!fresh) return fail(fresh.error());
    slot = *fresh;
  }
  op.slot = *slot;
  // The entry carries the slot so that the operator which consumes this result can take the same
  // work column over in turn.
  stack.push_back(TypeStackEntry{length, type, slot, false});
  return {};
}

// Kinds listed here are sent to checkComparison by the default branch of checkOperatorTypes; a
// comparison kind left out would end there as not implemented.
bool isComparison(NodeKind kind) noexcept {
  switch (kind) {
    case NodeKind::Gt:
    case NodeKind::Lt:
    case NodeKind::Eq:
    case NodeKind::Gte:
    case NodeKind::Lte:
    case NodeKind::Neq: return true;
    default: return false;
  }
}

Result<void> checkArithmetic(TableDefinition& definition, TableColumn& column, const Token& position,
                             std::vector<TypeStackEntry>& stack, Operator& op) {
  // The right operand was written last, so it comes off first; swapping these two lines would swap
  // the sides in the messages and the order of the candidates.
  const TypeStackEntry right = popOperand(stack);
  const TypeStackEntry left = popOperand(stack);
  const std::string_view name = nodeKindTagName(op.kind);
  // Arithmetic works on single values only. A range of one element passes, while an empty range,
  // with length 0, is refused like a longer one.
  if (left.length != 1 || right.length != 1) {
    logError(
        "Operator '{}' cannot accept a range at line {}:{}. Got number of elements Left: {} and Right: {}.",
        name, position.line, position.column, left.length, right.length);
    return fail(Error::ExpressionRangeInvalid);
  }
  if (!numericTypes.contains(left.type) || !numericTypes.contains(right.type)) {
    logError("Operator '{}' requires two numeric types at line {}:{}. Got Left: {} and Right: {}.", name,
             position.line, position.column, dataTypeName(left.type), dataTypeName(right.type));
    return fail(Error::ExpressionDatatypeInvalid);
  }
  // Division gives f32 whatever its operands are, so i32 / i32 is f32 as well; the other operators
  // take the promoted type of both sides.
  const DataType type = op.kind == NodeKind::Div ? DataType::f32 : promoteTypes(left.type, right.type);
  // The left operand is offered first, so when both sides hold a fitting temporary the left one
  // receives the result.
  const TypeStackEntry candidates[] = {left, right};
  return placeResult(definition, column, position, stack, op, candidates, type, 1);
}

Result<void> checkComparison(TableDefinition& definition, TableColumn& column, const Token& position,
                             std::vector<TypeStackEntry>& stack, Operator& op) {
  const TypeStackEntry right = popOperand(stack);
  const TypeStackEntry left = popOperand(stack);
  const std::string_view name = nodeKindTagName(op.kind);
  // Equal lengths are compared element by element, and a single value goes with any length: 5 with
  // 5 and 1 with 5 both give 5 elements, 3 with 5 is refused.
  if (left.length != right.length && left.length != 1 && right.length != 1) {
    logError(
        "Operator '{}' got mismatched ranges at line {}:{}. Got number of elements Left: {} and Right: {}.",
        name, position.line, position.column, left.length, right.length);
    return fail(Error::ExpressionRangeInvalid);
  }
  // Two strings are accepted for == alone; != and the ordering comparisons need numeric types on
  // both sides, and a string against a number is refused for every kind.
  const bool numeric = numericTypes.contains(left.type) && numericTypes.contains(right.type);
  const bool twoStrings = left.type == DataType::string && right.type == DataType::string;
  if (!numeric && !(op.kind == NodeKind::Eq && twoStrings)) {
    logError(
        "Operator '{}' requires both numeric types (both strings is OK for '==') at line {}:{}. Got Left: {} "
        "and Right: {}.",
        name, position.line, position.column, dataTypeName(left.type), dataTypeName(right.type));
    return fail(Error::ExpressionDatatypeInvalid);
  }
  const TypeStackEntry candidates[] = {left, right};
  // A single value is compared with every element of the other side, so an
  // empty range (an input without rows) gives no elements, not one.
  return placeResult(definition, column, position, stack, op, candidates, DataType::boolean,
                     left.length == 1 ? right.length : left.length);
}

Result<void> checkUnaryMinus(TableDefinition& definition, TableColumn& column, const Token& position,
                             std::vector<TypeStackEntry>& stack, Operator& op) {
  const TypeStackEntry operand = popOperand(stack);
  // The result is one value per row; negating a range would keep only its
  // first element.
  if (operand.length != 1) {
    logError("Operator 'UnaryMinus' cannot accept a range at line {}:{}. Got number of elements: {}.",
             position.line, position.column, operand.length);
    return fail(Error::ExpressionRangeInvalid);
  }
  if (!negatableTypes.contains(operand.type)) {
    logError("Cannot take a negative of type {} at line {}:{}.", operand.type, position.line,
             position.column);
    return fail(Error::UnaryMinusRequiresNumeric);
  }
  // Types in negateAsI32Types come out as i32 and the others keep their type. An operand that
  // keeps its type can give its own temporary to the result; one that changes type needs a
  // different work column.
  const DataType type = negateAsI32Types.contains(operand.type) ? DataType::i32 : operand.type;
  const TypeStackEntry candidates[] = {operand};
  return placeResult(definition, column, position, stack, op, candidates, type, 1);
}

// A self or table reference: the name (or id list) on top, below it one
// index per axis, the last axis nearest the top.
Result<void> checkReference(TableDefinition& definition, TableColumn& column, const Token& position,
                            std::vector<TypeStackEntry>& stack, Operator& op) {
  const bool self = op.kind == NodeKind::SelfRef;
  // The result type and the operand count have to be in the record before this pass. The count
  // covers the names plus one per axis, so a reference with a single index has 2.
  KEELO_CHECK(op.resultType.has_value(), "reference without a result type");
  KEELO_CHECK(op.operandCount >= 2, "reference without an index");
  const TypeStackEntry names = popOperand(stack);
  KEELO_CHECK(names.type == DataType::string, "reference without its names");
  // Collects the index entries in pop order, as the candidates for placeResult: the temporary of
  // the last axis is offered first, and for a range the high bound comes before the low one.
  std::vector<TypeStackEntry> taken;
  auto takeIndex = [&](const TypeStackEntry& entry) -> Result<void> {
    taken.push_back(entry);
    if (numericTypes.contains(entry.type)) return {};
    if (self) {
      logError("Self reference requires a numeric index in expression at line {}:{}. Got Left: {}.",
               position.line, position.column, dataTypeName(entry.type));
    } else {
      logError("Table reference requires a numeric index in expression at line {}:{}. Got Left: {}.",
               position.line, position.column, dataTypeName(entry.type));
    }
    return fail(Error::ExpressionDatatypeInvalid);
  };
  // Runs once per axis, not once per stack entry, since a range takes three entries: marker, high
  // bound, low bound. For a table reference with a range and then t, operandCount is 3 and the
  // stack holds low, high, marker, t from the bottom; the first pass takes t and the second takes
  // the other three.
  for (std::uint64_t index = 0; index + 1 < op.operandCount; ++index) {
    const TypeStackEntry entry = pop(stack);
    if (!entry.rangeMarker) {
      if (auto r = takeIndex(entry); !r) return r;
      continue;
    }
    KEELO_CHECK(!self, "range in a self reference");
    // The Range item left its bounds on the stack below the marker, so they are taken here, the
    // high one first. Both must pass the same numeric test as a single index.
    const TypeStackEntry high = popOperand(stack);
    const TypeStackEntry low = popOperand(stack);
    if (auto r = takeIndex(high); !r) return r;
    if (auto r = takeIndex(low); !r) return r;
  }
  // A self reference gives one value whatever the record's resultLength says. A table reference
  // has the length stored in its record, which must therefore be final before this pass.
  const std::uint64_t length = self ? 1 : op.resultLength;
  return placeResult(definition, column, position, stack, op, taken, *op.resultType, length);
}

bool isDate(const TypeStackEntry& entry) noexcept { return entry.type == DataType::date; }
bool isNumeric(const TypeStackEntry& entry) noexcept { return numericTypes.contains(entry.type); }

// Adding up booleans counts the true ones: true, true, false gives 2, which needs an integer type.
// Other types are summed in their own type.
DataType countBoolAsUsize(DataType type) noexcept {
  return type == DataType::boolean ? DataType::usize : type;
}

// The name of a function as written after `$`.
std::string_view functionName(NodeKind kind) noexcept {
  // Searches the whole table by kind, which is enough for error messages. A kind without an entry,
  // such as SpecialFunctionAnd, reaches the panic below, so callers must ask only for kinds in the
  // table.
  for (const SpecialFunctionEntry& entry : specialFunctions()) {
    if (entry.record.kind == kind) return entry.name;
  }
  panic("function name asked for a kind without one");
}

// The functions that reduce or measure a range. A new function that takes ranges has to be listed
// here, or checkSingleValues refuses its longer arguments.
bool takesRanges(NodeKind kind) noexcept {
  switch (kind) {
    case NodeKind::SpecialFunctionSum:
    case NodeKind::SpecialFunctionSumifs:
    case NodeKind::SpecialFunctionLookup:
    case NodeKind::SpecialFunctionRows:
    case NodeKind::SpecialFunctionMinRange:
    case NodeKind::SpecialFunctionMaxRange: return true;
    default: return false;
  }
}

// A function of single values gives one value per row; over a range its
// kernel would read one element picked by position, which no author means.
// A range of one element is a single value, as arithmetic takes it.
Result<void> checkSingleValues(std::span<const TypeStackEntry> args, const Operator& op,
                               const Token& position) {
  if (takesRanges(op.kind)) return {};
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k].length <= 1) continue;
    // Parameters are counted from 1 in the message, hence k + 1.
    logError(
        "Function '${}' cannot accept a range in parameter {} at line {}:{}. Got number of elements: {}. "
        "Reduce the range, e.g. with $sum or $lookup.",
        functionName(op.kind), k + 1, position.line, position.column, args[k].length);
    return fail(Error::SpecialFunctionWrongParameterType);
  }
  return {};
}

// The conditions of $lookup and $sumifs: numeric, and as many elements as
// the value.
Result<void> checkMasks(std::span<const TypeStackEntry> args, const Operator& op, const Token& position) {
  // Reading args[0] relies on argumentCountFits, which the caller has checked. Unlike in a
  // comparison, a single value is not stretched here: a value of 5 elements with a condition of 1
  // is refused, while comparing a 5-element range with a single number gives a mask of 5 that
  // fits.
  const std::uint64_t valueLength = args[0].length;
  // Conditions start at index 1, so c is the condition's number in the length message, and c + 1
  // is its parameter number in the type message.
  for (std::size_t c = 1; c < args.size(); ++c) {
    const TypeStackEntry& condition = args[c];
    if (!isNumeric(condition)) {
      logError("Function '{}' received a non-numeric mask in parameter {} at line {}:{}. Got: {}.", op.kind,
               c + 1, position.line, position.column, condition.type);
      return fail(Error::SpecialFunctionWrongParameterType);
    }
    if (condition.length != valueLength) {
      logError(
          "Function '{}' received mismatched parameter array lengths at line {}:{}. Value length: {}, "
          "Condition {} length: {}.",
          op.kind, position.line, position.column, valueLength, c, condition.length);
      return fail(Error::SpecialFunctionMismatchedParameterShape);
    }
  }
  return {};
}

Result<void> wrongType() { return fail(Error::SpecialFunctionWrongParameterType); }

// The argument tests of each function, reading the arguments in place.
Result<void> checkArguments(std::span<const TypeStackEntry> args, const Operator& op, const Token& position) {
  const std::uint64_t line = position.line;
  const std::uint64_t col = position.column;
  // The fixed indices below need the argument count to be checked first, which
  // checkSpecialFunctionArgs does. Each branch logs one message and returns at once, so the order
  // of the tests decides which wrong argument gets reported.
  switch (op.kind) {
    case NodeKind::SpecialFunctionYear:
    case NodeKind::SpecialFunctionMonth:
    case NodeKind::SpecialFunctionDay:
      if (isDate(args[0])) return {};
      logError("Got a non-date parameter of type {} to function {} at line {}:{}.", args[0].type, op.kind,
               line, col);
      return wrongType();
    case NodeKind::SpecialFunctionFloor:
    case NodeKind::SpecialFunctionCeiling:
      if (isNumeric(args[0])) return {};
      logError(
          "Special function floor (or ceiling) received an invalid parameter types at line {}:{}. Got: {}.",
          line, col, args[0].type);
      return wrongType();
    case NodeKind::SpecialFunctionDate:
      // Tested from the last argument to the first: if both the day and the year are wrong, the
      // message names the day.
      if (!isNumeric(args[2])) {
        logError("Expected a numeric day parameter to function 'date' at line {}:{}. Got: {}.", line, col,
                 args[2].type);
        return wrongType();
      }
      if (!isNumeric(args[1])) {
        logError("Expected a numeric month parameter to function 'date' at line {}:{}. Got: {}.", line, col,
                 args[1].type);
        return wrongType();
      }
      if (!isNumeric(args[0])) {
        logError("Expected a numeric year parameter to function 'date' at line {}:{}. Got: {}.", line, col,
                 args[0].type);
        return wrongType();
      }
      return {};
    case NodeKind::SpecialFunctionDays360:
      // The end date is tested before the start date, so it is the one reported when both are
      // wrong.
      if (!isDate(args[1])) {
        logError("Got a end_date parameter of type {} to function {} at line {}:{}. Expected type 'date'.",
                 args[1].type, op.kind, line, col);
        return wrongType();
      }
      if (!isDate(args[0])) {
        logError(
            "Got a start_date parameter of type {} to function days360 at line {}:{}. Expected type 'date'.",
            args[0].type, line, col);
        return wrongType();
      }
      return {};
    case NodeKind::SpecialFunctionIf:
      if (!isNumeric(args[0])) {
        logError("Function 'if' expected a numeric condition at line {}:{}. Got: {}.", line, col,
                 args[0].type);
        return wrongType();
      }
      // Both branches must be strings or neither: a string with an i32 is refused, while an i32
      // with an f32 passes here and gets a promoted type.
      if ((args[1].type == DataType::string) != (args[2].type == DataType::string)) {
        logError(
            "Function 'if' received mismatched types at line {}:{}. Value if true: {}, Value if false: {}.",
            line, col, args[1].type, args[2].type);
        return wrongType();
      }
      return {};
    case NodeKind::SpecialFunctionOr:
    case NodeKind::SpecialFunctionMod:
    case NodeKind::SpecialFunctionMin:
    case NodeKind::SpecialFunctionMax:
      if (!isNumeric(args[0])) {
        if (op.kind == NodeKind::SpecialFunctionOr) {
          logError("Got first parameter of type {} to function '$or' at line {}:{}. Expected numeric type.",
                   args[0].type, line, col);
        } else {
          logError("Got a first parameter of type {} to function ${} at line {}:{}. Expected numeric type.",
                   args[0].type, functionName(op.kind), line, col);
        }
        return wrongType();
      }
      if (!isNumeric(args[1])) {
        logError("Got a second parameter of type {} to function ${} at line {}:{}. Expected numeric type.",
                 args[1].type, functionName(op.kind), line, col);
        return wrongType();
      }
      return {};
    case NodeKind::SpecialFunctionSum:
    case NodeKind::SpecialFunctionMinRange:
    case NodeKind::SpecialFunctionMaxRange:
      if (isNumeric(args[0])) return {};
      logError("Expected a numeric value parameter to function '${}' at line {}:{}. Got: {}.",
               functionName(op.kind), line, col, args[0].type);
      return wrongType();
    // Any type and any length will do, because takesRanges also exempts this function from the
    // single-value test.
    case NodeKind::SpecialFunctionRows: return {};
    case NodeKind::SpecialFunctionLookup: return checkMasks(args, op, position);
    case NodeKind::SpecialFunctionSumifs:
      // The masks are tested before the value, so a bad condition is reported ahead of a
      // non-numeric first parameter. $lookup has no test of the value's type and therefore also
      // returns strings.
      if (auto r = checkMasks(args, op, position); !r) return r;
      if (isNumeric(args[0])) return {};
      logError("Function 'sumifs' received a non-numeric type {} in the first parameter at line {}:{}.",
               args[0].type, line, col);
      return wrongType();
    default: break;
  }
  // Reached by kinds that count as special functions but have no rule above, such as
  // SpecialFunctionAnd and SpecialFunctionNot.
  logError("Special function '{}' is not implemented at line {}:{}.", op.kind, line, col);
  return fail(Error::NotImplemented);
}

// The result type, read from the arguments in place; empty for a kind
// without rules.
std::optional<DataType> functionResultType(std::span<const TypeStackEntry> args,
                                           const Operator& op) noexcept {
  switch (op.kind) {
    // These functions take exactly one argument, so the last one is also the first.
    case NodeKind::SpecialFunctionSum: return countBoolAsUsize(args.back().type);
    case NodeKind::SpecialFunctionMinRange:
    case NodeKind::SpecialFunctionMaxRange: return args.back().type;
    case NodeKind::SpecialFunctionLookup: return args.front().type;
    case NodeKind::SpecialFunctionSumifs: return countBoolAsUsize(args.front().type);
    case NodeKind::SpecialFunctionMod:
    case NodeKind::SpecialFunctionMin:
    case NodeKind::SpecialFunctionMax:
    // The last two arguments decide the type. For $if with three arguments these are args[1] and
    // args[2], which skips the condition; for $mod, $min and $max with two they are args[0] and
    // args[1].
    case NodeKind::SpecialFunctionIf: return promoteTypes(args[args.size() - 2].type, args.back().type);
    case NodeKind::SpecialFunctionAnd:
    // An empty type is no failure yet: checkArguments runs next and refuses these kinds with
    // NotImplemented before the type is needed.
    case NodeKind::SpecialFunctionNot: return std::nullopt;
    default:
      // The remaining functions, such as $year or $floor, carry their type in the table record. A
      // new entry without one must get a case above.
      KEELO_CHECK(op.resultType.has_value(), "special function without a fixed result type");
      return op.resultType;
  }
}

// The argument counts the call rules of the parser guarantee.
bool argumentCountFits(const Operator& op) noexcept {
  // A missing bound does not limit the count: $lookup has a minimum of 2 and no maximum. The final
  // test also rules out a call with no arguments, so that the first and last argument can be read.
  if (op.minArgs && op.operandCount < *op.minArgs) return false;
  if (op.maxArgs && op.operandCount > *op.maxArgs) return false;
  return op.operandCount >= 1;
}

}  // namespace

// Returns the lowest work column of that type and length which this column has not used yet, and
// adds one only if there is none. If one column added slot 2 as i32 and slot 3 as f32, both of
// length 1, the next column to ask for a single f32 gets slot 3 and the table does not grow.
Result<std::uint64_t> allocateTemporary(TableDefinition& definition, TableColumn& column, DataType type,
                                        std::uint64_t length, const Token& position) noexcept {
  // A reference, not a copy, so that its size includes the work column added further down.
  const std::vector<WorkColumnSpec>& specs = definition.workColumnSpecs;
  KEELO_CHECK(specs.size() <= kMaxWorkColumns, "more work columns than a column can reserve");
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // A work column this column has already used may still hold an operand waiting on the stack,
    // so it is not given out again here; reuse within a column goes through placeResult.
    if (column.usedWorkColumns.test(i)) continue;
    if (specs[i].type != type || specs[i].length != length) continue;
    column.usedWorkColumns.set(i);
    return i;
  }
  // A full table is refused only after the search, so expressions whose needs are met by existing
  // work columns still compile.
  if (specs.size() == kMaxWorkColumns) {
    logError(
        "Expression at line {}:{} needs more than {} work columns in its table. Split it over several "
        "columns.",
        position.line, position.column, kMaxWorkColumns);
    return fail(Error::TableWorkColumnsExceeded);
  }
  if (auto r = definition.addWorkColumn(type, length); !r) return fail(r.error());
  // The new entry is the last one, so its index is the grown size minus 1. It is marked as used
  // only once the addition has succeeded.
  const std::size_t added = specs.size() - 1;
  column.usedWorkColumns.set(added);
  return added;
}

Result<void> checkSpecialFunctionArgs(TableDefinition& definition, TableColumn& column, const Token& position,
                                      std::vector<TypeStackEntry>& stack, Operator& op) {
  KEELO_CHECK(isSpecialFunction(op.kind), "special-function rule for another kind");
  KEELO_CHECK(argumentCountFits(op) && op.operandCount <= stack.size(), "call without its arguments");
  // A view of the topmost operandCount entries in source order, with the first argument at index
  // 0. It points into the stack, so the stack must not change while args is being read.
  const std::span<const TypeStackEntry> args =
      std::span<const TypeStackEntry>(stack).last(static_cast<std::size_t>(op.operandCount));
  for (const TypeStackEntry& arg : args) KEELO_CHECK(!arg.rangeMarker, "range marker taken as an argument");
  // Worked out before the arguments are tested, so it may come from a pair that checkArguments
  // refuses; it is used only after both tests have passed.
  const std::optional<DataType> type = functionResultType(args, op);
  if (auto r = checkArguments(args, op, position); !r) return r;
  if (auto r = checkSingleValues(args, op, position); !r) return r;
  KEELO_CHECK(type.has_value(), "special function accepted without a result type");
  // The arguments in pop order, the last first: with two qualifying
  // temporaries the later argument's column receives the result.
  std::vector<TypeStackEntry> popped(args.rbegin(), args.rend());
  // Drops the arguments from the stack. From here on args points at removed entries, so the copy
  // in popped supplies the candidates.
  stack.resize(stack.size() - popped.size());
  // A call gives one value, even over a range. For $sum over five f32 elements, the argument's
  // work column has length 5 and does not fit the result of length 1, so another one is allocated.
  return placeResult(definition, column, position, stack, op, popped, *type, 1);
}

Result<void> checkOperatorTypes(TableDefinition& definition, TableColumn& column, const Token& position,
                                std::vector<TypeStackEntry>& stack, Operator& op) {
  // Handled ahead of the switch, so the cases below cover only the other operator kinds.
  if (isSpecialFunction(op.kind)) return checkSpecialFunctionArgs(definition, column, position, stack, op);
  switch (op.kind) {
    case NodeKind::Plus:
    case NodeKind::Minus:
    case NodeKind::Times:
    case NodeKind::Div:
    case NodeKind::Pow: return checkArithmetic(definition, column, position, stack, op);
    case NodeKind::UnaryMinus: return checkUnaryMinus(definition, column, position, stack, op);
    case NodeKind::T:
    case NodeKind::Tn:
      // An index variable needs no temporary: its slot already names the index work column, 0 for
      // t and N for tN. The entry passes that slot on and op.slot stays as it is.
      KEELO_CHECK(op.slot <= definition.maxIndexLevel, "index variable beyond the table's index columns");
      stack.push_back(TypeStackEntry{1, DataType::usize, op.slot, false});
      return {};
    case NodeKind::SelfRef:
    case NodeKind::HypertableRef: return checkReference(definition, column, position, stack, op);
    // Takes nothing off the stack. The two bounds stay below the marker until the reference that
    // owns the index list collects them; the marker's type and length are not used there.
    case NodeKind::Range: stack.push_back(TypeStackEntry{1, DataType::i32, std::nullopt, true}); return {};
    default:
      if (isComparison(op.kind)) return checkComparison(definition, column, position, stack, op);
      break;
  }
  logError("todo {}", op.kind);
  return fail(Error::NotImplemented);
}

// The index work columns 0 to maxIndexLevel must already be in the definition. The given token
// supplies the position for every message, so an error points to the column's expression and not
// to the single operator.
Result<void> typeCheckColumn(TableDefinition& definition, TableColumn& column,
                             const Token& position) noexcept {
  KEELO_CHECK(definition.maxIndexLevel < kMaxWorkColumns, "index level beyond the work-column limit");
  KEELO_CHECK(definition.workColumnSpecs.size() > definition.maxIndexLevel, "index work columns missing");
  // Marks the index work columns as used; otherwise allocateTemporary could hand one out for a
  // result of the same type and length.
  for (std::size_t level = 0; level <= definition.maxIndexLevel; ++level) column.usedWorkColumns.set(level);
  try {
    std::vector<TypeStackEntry> stack;
    for (RpnItem& item : column.code) {
      if (item.isValue()) {
        // A literal is one element without a slot, so no operator tries to write its result into
        // it.
        stack.push_back(TypeStackEntry{1, item.value().type(), std::nullopt, false});
        continue;
      }
      // item.op() refers to the operator inside the code, so the slot written by the rule stays in
      // the column for evaluation. The first error ends the walk, and operators already passed
      // keep their slots.
      if (auto r = checkOperatorTypes(definition, column, position, stack, item.op()); !r) return r;
    }
    if (stack.empty()) {
      logError("Expression at line {}:{} has no value.", position.line, position.column);
      return fail(Error::TableColumnExpressionMissingValue);
    }
    // The top entry is the result of the last item in the code, which is the value of the whole
    // expression.
    const TypeStackEntry& top = stack.back();
    KEELO_CHECK(!top.rangeMarker, "range marker left as a column's value");
    // Only the split between strings and other types is enforced against the column's type: an f32
    // value in an i32 column passes this check.
    if (top.type == DataType::string && column.type != DataType::string) {
      logError(
          "Expression at line {}:{} has a string value, but the column type {} is not compatible. Use type "
          "<string>.",
          position.line, position.column, column.type);
      return fail(Error::TableColumnExpressionMissingValue);
    }
    if (top.type != DataType::string && column.type == DataType::string) {
      logError(
          "Expression at line {}:{} has type {}, but the column type is string. Consider changing the column "
          "to a compatible type.",
          position.line, position.column, top.type);
      return fail(Error::TableColumnExpressionMissingValue);
    }
    // A column stores one value per row and parent combination.
    if (top.length != 1) {
      logError(
          "Expression at line {}:{} has {} elements, but a column takes one value per row. Reduce the range, "
          "e.g. with $sum or $lookup.",
          position.line, position.column, top.length);
      return fail(Error::ExpressionRangeInvalid);
    }
    return {};
  } catch (const std::bad_alloc&) {
    // Growing the type stack or a list of candidates can throw, and this function is noexcept, so
    // the exception has to become an error result here.
    return fail(Error::OutOfMemory);
  }
}

}  // namespace keelo

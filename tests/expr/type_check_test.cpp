// The type rules of operators and special functions, the final-value check
// and the work columns that results go to.

#include "expr/type_check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/rpn.hpp"
#include "expr_test_support.hpp"

namespace keelo {
namespace {

using test::ExprModel;

// The first token of an expression: only its position is read.
Token tokenAt(std::uint64_t line, std::uint64_t column) {
  Token token;
  token.line = line;
  token.column = column;
  return token;
}

// A case is accepted or refused depending on whether error is empty. An accepted one fills type, a
// refused one fills message and error and leaves type empty.
struct TypeCase {
  std::string expression;
  std::string type = "";     // "<type>/<length>" of the value the expression leaves
  // Without the "error: " prefix, which the comparison adds.
  std::string message = "";  // else the one error line
  std::string error = "";
};

// Parses the expression as column `it` of a top-level table and runs every
// operator's rule (but not the final-value check, which has its own cases).
void expectType(const TypeCase& c) {
  // The callers loop over many cases, so a failure needs the expression beside it.
  SCOPED_TRACE(c.expression);
  ExprModel model({10, 3});
  // The semicolon is added here, so the cases are written without one. The other columns exist to
  // be read through self and give one operand of each type: x is f64, f is f32, k is i32 and n is
  // i64, next to a string, a boolean and a date.
  model.column("it", DataType::f64, c.expression + ";")
      .column("x", DataType::f64, "0;")
      .column("f", DataType::f32, "0;")
      .column("k", DataType::i32, "0;")
      .column("n", DataType::i64, "0;")
      .column("s", DataType::string, "'';")
      .column("flag", DataType::boolean, "true;")
      .column("d", DataType::date, "0;");
  // Parses without compiling, so the work columns for the indices have to be set up by hand below
  // before any rule runs.
  ASSERT_TRUE(model.parse("it")) << model.errors;
  TableDefinition& definition = *model.definition;
  // One usize column per index level comes first, because slot 0 stands for t, slot 1 for t1 and
  // so on. With "t + t1" the highest level is 1, so two columns are added and the first result
  // gets slot 2. Adding them after the rules have run would give these slots to results.
  for (std::uint64_t level = 0; level <= definition.maxIndexLevel; ++level) {
    ASSERT_TRUE(definition.addWorkColumn(DataType::usize, 1));
  }
  TableColumn& column = model.columnNamed("it");
  // Marks the index columns as taken by this column, so that no result is placed in them and
  // overwrites a row number that a later operator still reads.
  for (std::uint64_t level = 0; level <= definition.maxIndexLevel; ++level) column.usedWorkColumns.set(level);
  // A fixed position, whatever the expression looks like. The expected messages all say 1:1 for
  // this reason, even where the operator stands on a second line.
  const Token position = tokenAt(1, 1);
  // Holds one entry per value waiting for an operator. Values push and operators replace their
  // operands by their result, in the order of the code.
  std::vector<TypeStackEntry> stack;
  Result<void> outcome;
  const std::string errors = test::captureErrors([&] {
    // By reference, so the rule works on the column's own operator rather than on a copy.
    for (RpnItem& item : column.code) {
      if (item.isValue()) {
        // A value enters with length 1 and no slot, since a literal occupies no work column. The
        // bounds of a range enter the same way.
        stack.push_back({1, item.value().type(), std::nullopt, false});
      } else if (outcome = checkOperatorTypes(definition, column, position, stack, item.op()); !outcome) {
        // Leaves the lambda at the first refusal. The stack is then no longer meaningful and the
        // operators after it are not checked, which is why a case expects a single error line.
        return;
      }
    }
  });
  if (c.error.empty()) {
    ASSERT_TRUE(outcome.has_value()) << errors;
    // Well-formed code reduces to one value; anything else means that an operator took too few or
    // too many operands.
    ASSERT_EQ(stack.size(), 1U);
    EXPECT_EQ(fmt::format("{}/{}", dataTypeName(stack.back().type), stack.back().length), c.type);
    // The work column of the result has the result's type and length.
    const WorkColumnSpec& spec = definition.workColumnSpecs.at(*stack.back().slot);
    EXPECT_EQ(spec.type, stack.back().type);
    EXPECT_EQ(spec.length, stack.back().length);
  } else {
    // Must hold before error() is read below.
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(errorName(outcome.error()), c.error);
    // Compares the whole captured text, so a second message for the same expression fails too.
    EXPECT_EQ(errors, "error: " + c.message + "\n");
  }
}

// Arithmetic wants one element on both sides, while a comparison also works element by element.
// One value against 12 elements gives 12, and 12 against 12 gives 12, but 12 against 10 is
// refused.
TEST(ExprTypes, ArithmeticAndComparisons) {
  // Division gives f32 even for two f64 or two date operands, and a later Plus with an i64 keeps
  // f32. Two booleans add up to i32. A length of 0 follows the same rule as the others: a single
  // value against an empty range gives 0 elements, whereas 0 against 12 is a mismatch. Strings may
  // be compared with == when both sides are strings, and with no other operator tried here.
  const TypeCase cases[] = {
      {"7 / 2", "f32/1"},
      {"self.x[t] / self.x[t]", "f32/1"},
      {"self.d[t] / self.d[t]", "f32/1"},
      {"true + true", "i32/1"},
      {"7 / 2 + self.n[t]", "f32/1"},
      {"self.f[t] * self.x[t]", "f64/1"},
      {"self.k[t] - self.n[t]", "i64/1"},
      {"self.d[t] + 30", "date/1"},
      {"2.5 - self.d[t]", "date/1"},
      {"t + t1", "usize/1"},
      {"self.flag[t] ^ t", "i32/1"},
      {"'a' + 1", "",
       "Operator 'Plus' requires two numeric types at line 1:1. Got Left: string and Right: i64.",
       "ExpressionDatatypeInvalid"},
      {"1 ^ self.s[t]", "",
       "Operator 'Pow' requires two numeric types at line 1:1. Got Left: i64 and Right: string.",
       "ExpressionDatatypeInvalid"},
      {"inp.x[:] + 1", "",
       "Operator 'Plus' cannot accept a range at line 1:1. Got number of elements Left: 12 and Right: 1.",
       "ExpressionRangeInvalid"},
      // Counts are checked before types.
      {"1 / inp.s[:]", "",
       "Operator 'Div' cannot accept a range at line 1:1. Got number of elements Left: 1 and Right: 12.",
       "ExpressionRangeInvalid"},
      {"inp.x[:] > 5", "bool/12"},
      {"1 <= inp.x[:]", "bool/12"},
      {"inp.x[:] == inp.n[:]", "bool/12"},
      {"'a' == 'b'", "bool/1"},
      // A value against every element of an empty range: no elements.
      {"none.x[:] > 5", "bool/0"},
      {"self.s[t] == none.s[:]", "bool/0"},
      {"none.x[:] == none.x[:]", "bool/0"},
      {"none.x[:] < inp.x[:]", "",
       "Operator 'Lt' got mismatched ranges at line 1:1. Got number of elements Left: 0 and Right: 12.",
       "ExpressionRangeInvalid"},
      {"self.d[t] >= 5", "bool/1"},
      {"inp.x[:] < small.x[:]", "",
       "Operator 'Lt' got mismatched ranges at line 1:1. Got number of elements Left: 12 and Right: 10.",
       "ExpressionRangeInvalid"},
      {"'a' != 'b'", "",
       "Operator 'Neq' requires both numeric types (both strings is OK for '==') at line 1:1. Got Left: "
       "string and "
       "Right: string.",
       "ExpressionDatatypeInvalid"},
      {"'a' == 1", "",
       "Operator 'Eq' requires both numeric types (both strings is OK for '==') at line 1:1. Got Left: "
       "string and "
       "Right: i64.",
       "ExpressionDatatypeInvalid"},
      // Every message names the expression's first token.
      {"1 +\n  'a'", "",
       "Operator 'Plus' requires two numeric types at line 1:1. Got Left: i64 and Right: string.",
       "ExpressionDatatypeInvalid"},
  };
  for (const TypeCase& c : cases) expectType(c);
}

// Negation turns usize and boolean into i32 and leaves the float types as they are. A reference
// takes its type from the column it reads and its length from its ranges, while its index may be
// any numeric type, including a boolean or 2.5.
TEST(ExprTypes, UnaryMinusAndReferences) {
  // In "$sum(-(inp.x[:] > 0))" the sum would accept the range, but the minus is checked first and
  // refuses it. The reference "carvm.time.x[2.5, :]" has one fixed index and one range of three
  // rows, hence length 3.
  const TypeCase cases[] = {
      {"-t", "i32/1"},
      {"-true", "i32/1"},
      {"-2.5", "f64/1"},
      {"-self.f[t]", "f32/1"},
      {"-self.d[t]", "", "Cannot take a negative of type .date at line 1:1.", "UnaryMinusRequiresNumeric"},
      {"-'a'", "", "Cannot take a negative of type .string at line 1:1.", "UnaryMinusRequiresNumeric"},
      // One value per row: a range is not negated.
      {"-inp.x[:]", "",
       "Operator 'UnaryMinus' cannot accept a range at line 1:1. Got number of elements: 12.",
       "ExpressionRangeInvalid"},
      {"$sum(-(inp.x[:] > 0))", "",
       "Operator 'UnaryMinus' cannot accept a range at line 1:1. Got number of elements: 12.",
       "ExpressionRangeInvalid"},
      {"self.x[t - 1]", "f64/1"},
      {"self.s[self.n[t]]", "string/1"},
      {"inp.x[self.flag[t]]", "f64/1"},
      {"inp.s[:]", "string/12"},
      {"carvm.time.x[2.5, :]", "f64/3"},
      {"self.x['a']", "",
       "Self reference requires a numeric index in expression at line 1:1. Got Left: string.",
       "ExpressionDatatypeInvalid"},
      {"carvm.time.x[t, self.s[t]]", "",
       "Table reference requires a numeric index in expression at line 1:1. Got Left: string.",
       "ExpressionDatatypeInvalid"},
  };
  for (const TypeCase& c : cases) expectType(c);
}

// Several arguments can be wrong at once, and these cases pin down which one is reported.
TEST(ExprTypes, ElementWiseSpecialFunctions) {
  // The arguments of date and days360 are checked from the last to the first: with three strings
  // the day is reported, and with two integers the end date. The if function tests its condition
  // before it compares the two values, so "$if('c', 'a', 1)" complains about the condition
  // although the values do not match either. The two values are promoted like arithmetic operands:
  // a date with 2.5 gives date, and two booleans give i32. Floor and ceiling give i32, even for a
  // date.
  const TypeCase cases[] = {
      {"$year(self.d[t])", "i32/1"},
      {"$year(t)", "",
       "Got a non-date parameter of type .usize to function .SpecialFunctionYear at line 1:1.",
       "SpecialFunctionWrongParameterType"},
      {"$month(1)", "",
       "Got a non-date parameter of type .i64 to function .SpecialFunctionMonth at line 1:1.",
       "SpecialFunctionWrongParameterType"},
      {"$day(2.5)", "", "Got a non-date parameter of type .f64 to function .SpecialFunctionDay at line 1:1.",
       "SpecialFunctionWrongParameterType"},
      {"$floor(self.d[t]) + $ceiling(true) + $floor(t)", "i32/1"},
      {"$ceiling('a')", "",
       "Special function floor (or ceiling) received an invalid parameter types at line 1:1. Got: .string.",
       "SpecialFunctionWrongParameterType"},
      {"$date(2024, 9.5, true)", "date/1"},
      {"$date(1, 'a', 1)", "",
       "Expected a numeric month parameter to function 'date' at line 1:1. Got: .string.",
       "SpecialFunctionWrongParameterType"},
      {"$date('a', 1, 1)", "",
       "Expected a numeric year parameter to function 'date' at line 1:1. Got: .string.",
       "SpecialFunctionWrongParameterType"},
      {"$date('a', 'a', 'a')", "",
       "Expected a numeric day parameter to function 'date' at line 1:1. Got: .string.",
       "SpecialFunctionWrongParameterType"},
      {"$days360(self.d[t], self.d[t])", "i32/1"},
      {"$days360(1, 2)", "",
       "Got a end_date parameter of type .i64 to function .SpecialFunctionDays360 at line 1:1. Expected type "
       "'date'.",
       "SpecialFunctionWrongParameterType"},
      {"$days360(t, self.d[t])", "",
       "Got a start_date parameter of type .usize to function days360 at line 1:1. Expected type 'date'.",
       "SpecialFunctionWrongParameterType"},
      {"$if(t, 'a', 'b')", "string/1"},
      {"$if(1, self.d[t], 2.5)", "date/1"},
      {"$if(1, true, false)", "i32/1"},
      {"$if(t, 'a', 1)", "",
       "Function 'if' received mismatched types at line 1:1. Value if true: .string, Value if false: .i64.",
       "SpecialFunctionWrongParameterType"},
      {"$if('c', 'a', 1)", "", "Function 'if' expected a numeric condition at line 1:1. Got: .string.",
       "SpecialFunctionWrongParameterType"},
      {"$or(self.d[t], t)", "bool/1"},
      {"$or('a', 1)", "",
       "Got first parameter of type .string to function '$or' at line 1:1. Expected numeric type.",
       "SpecialFunctionWrongParameterType"},
      {"$or(1, 'a')", "",
       "Got a second parameter of type .string to function $or at line 1:1. Expected numeric type.",
       "SpecialFunctionWrongParameterType"},
      {"$max(true, false)", "i32/1"},
      {"$mod(t, self.n[t])", "i64/1"},
      {"$min('a', 1)", "",
       "Got a first parameter of type .string to function $min at line 1:1. Expected numeric type.",
       "SpecialFunctionWrongParameterType"},
      {"$mod(1, 'a')", "",
       "Got a second parameter of type .string to function $mod at line 1:1. Expected numeric type.",
       "SpecialFunctionWrongParameterType"},
  };
  for (const TypeCase& c : cases) expectType(c);
}

// Only the functions that reduce a range take one of several elements; the
// others would compute with one element picked by position.
TEST(ExprTypes, RangesInSingleValueFunctionsAreRefused) {
  // Unlike TypeCase, this holds the numbers that go into the message, because all refusals here
  // share one text and one error.
  struct RangeCase {
    std::string expression;
    std::string function;
    // Counted from 1, as in the message.
    int parameter;
    // The element count of the range as a whole. Two ranges multiply: carvm.time.x[2, :] has 3
    // elements and carvm.time.x[:, :] has 12.
    int elements;
  };
  // The test comes before any reduction outside the call. In "$sum($max(0, inp.x[:]))" the sum
  // would reduce a range, but max has already been refused by then. Where both arguments of max
  // are ranges, the first is named: small.x with 10 elements, not inp.x with 12.
  const RangeCase refused[] = {
      {"$if(inp.x[:] > 4, 1, 2)", "if", 1, 12},
      {"$if(t, small.x[:], 2)", "if", 2, 10},
      {"$if(t, 'a', inp.s[:])", "if", 3, 12},
      {"$or(t, inp.flag[:])", "or", 2, 12},
      {"$mod(inp.n[:], 2)", "mod", 1, 12},
      {"$min(inp.x[:], 1)", "min", 1, 12},
      {"$max(0, inp.x[:])", "max", 2, 12},
      {"$floor(carvm.time.x[2, :])", "floor", 1, 3},
      {"$ceiling(carvm.time.x[:, :])", "ceiling", 1, 12},
      {"$year(inp.d[:])", "year", 1, 12},
      {"$month(inp.d[:])", "month", 1, 12},
      {"$day(inp.d[:])", "day", 1, 12},
      {"$date(2000, 1, inp.n[:])", "date", 3, 12},
      {"$days360(self.d[t], inp.d[:])", "days360", 2, 12},
      // The first range is reported; an inner call is checked before the outer.
      {"$max(small.x[:], inp.x[:])", "max", 1, 10},
      {"$max($floor(inp.x[:]), small.x[:])", "floor", 1, 12},
      {"$sum($max(0, inp.x[:]))", "max", 2, 12},
  };
  for (const RangeCase& r : refused) {
    // The type stays empty, since a refused expression leaves no value to describe.
    expectType({r.expression, "",
                fmt::format("Function '${}' cannot accept a range in parameter {} at line 1:1. Got number of "
                            "elements: {}. Reduce the range, e.g. with $sum or $lookup.",
                            r.function, r.parameter, r.elements),
                "SpecialFunctionWrongParameterType"});
  }
  // The test is about the element count, not about whether a range was written: "one.x[:]" has one
  // element and passes. The last two entries do expect an error, but that of the type test. Their
  // arguments have both a wrong type and 12 elements, and the message must name the type.
  const TypeCase accepted[] = {
      // A range of one element is a single value, as arithmetic takes it.
      {"$max(0, one.x[:])", "f64/1"},
      {"$if(one.x[:] > 0, one.d[:], $date(2000, 1, 1))", "date/1"},
      {"$year(one.d[:]) + $floor(one.x[:] * 2)", "i32/1"},
      // Reduced first, a range is one value.
      {"$max(0, $sum(inp.x[:]))", "f64/1"},
      {"$if($lookup(inp.flag[:], inp.x[:] > 1), $rows(inp.s[:]), $max_range(small.x[:]))", "f64/1"},
      // A range of no elements is left to the run, which refuses it there.
      {"$max(0, none.x[:])", "f64/1"},
      // An argument's type is tested before its count.
      {"$year(inp.x[:])", "",
       "Got a non-date parameter of type .f64 to function .SpecialFunctionYear at line 1:1.",
       "SpecialFunctionWrongParameterType"},
      {"$if(inp.s[:], 1, 2)", "", "Function 'if' expected a numeric condition at line 1:1. Got: .string.",
       "SpecialFunctionWrongParameterType"},
  };
  for (const TypeCase& c : accepted) expectType(c);
}

// Sum, min_range and max_range reduce one range to a single value. Lookup and sumifs take a value
// range followed by conditions that must be numeric and as long as the value range.
TEST(ExprTypes, AggregateAndLookupFunctions) {
  // Summing booleans counts them, so the result is usize, while min_range keeps boolean because it
  // picks an element. The two messages about conditions number them differently. The type message
  // counts parameters with the value as number 1, and the length message counts conditions alone.
  // In "$lookup(small.x[:], small.x[:] > 0, 1)" the literal is parameter 3 but condition 2, and
  // its length 1 does not match 10. Lengths are equal or refused: a single value is not stretched
  // here as it is in a comparison.
  const TypeCase cases[] = {
      {"$sum(inp.flag[:])", "usize/1"},
      {"$sum(inp.x[:] > 0)", "usize/1"},
      {"$sum(inp.d[:])", "date/1"},
      {"$sum(1)", "i64/1"},
      {"$min_range(inp.flag[:])", "bool/1"},
      {"$max_range(inp.u[:])", "usize/1"},
      {"$sum(inp.s[:])", "",
       "Expected a numeric value parameter to function '$sum' at line 1:1. Got: .string.",
       "SpecialFunctionWrongParameterType"},
      {"$max_range('a')", "",
       "Expected a numeric value parameter to function '$max_range' at line 1:1. Got: .string.",
       "SpecialFunctionWrongParameterType"},
      {"$rows(inp.s[:]) + $rows(1)", "i32/1"},
      {"$lookup(inp.s[:], inp.x[:] > 1)", "string/1"},
      {"$lookup(inp.flag[:], inp.x[:] > 1, inp.u[:])", "bool/1"},
      {"$lookup(1, 1)", "i64/1"},
      {"$sumifs(inp.flag[:], inp.x[:] > 1)", "usize/1"},
      {"$sumifs(inp.s[:], inp.x[:] > 1)", "",
       "Function 'sumifs' received a non-numeric type .string in the first parameter at line 1:1.",
       "SpecialFunctionWrongParameterType"},
      // A bad condition is reported before a bad value.
      {"$sumifs(inp.s[:], inp.s[:])", "",
       "Function '.SpecialFunctionSumifs' received a non-numeric mask in parameter 2 at line 1:1. Got: "
       ".string.",
       "SpecialFunctionWrongParameterType"},
      {"$lookup(inp.x[:], inp.n[:], inp.n[:], inp.s[:])", "",
       "Function '.SpecialFunctionLookup' received a non-numeric mask in parameter 4 at line 1:1. Got: "
       ".string.",
       "SpecialFunctionWrongParameterType"},
      {"$lookup(small.x[:], small.x[:] > 0, 1)", "",
       "Function '.SpecialFunctionLookup' received mismatched parameter array lengths at line 1:1. Value "
       "length: 10, "
       "Condition 2 length: 1.",
       "SpecialFunctionMismatchedParameterShape"},
      // Over an input without rows, a condition against a value is as empty
      // as the range it looks in.
      {"$lookup(none.x[:], none.s[:] == self.s[t])", "f64/1"},
      {"$sumifs(none.x[:], none.x[:] > 1, 2 < none.x[:])", "f64/1"},
      {"$lookup(1, inp.x[:])", "",
       "Function '.SpecialFunctionLookup' received mismatched parameter array lengths at line 1:1. Value "
       "length: 1, "
       "Condition 1 length: 12.",
       "SpecialFunctionMismatchedParameterShape"},
      // The type test comes before the count test.
      {"$lookup(inp.x[:], small.s[:])", "",
       "Function '.SpecialFunctionLookup' received a non-numeric mask in parameter 2 at line 1:1. Got: "
       ".string.",
       "SpecialFunctionWrongParameterType"},
  };
  for (const TypeCase& c : cases) expectType(c);
}

// These kinds cannot come from a call by name with a record in the table, so the test builds the
// operator itself and hands it to the rules directly.
TEST(ExprTypes, KindsWithoutRulesAreRefused) {
  struct Case {
    NodeKind kind;
    std::string message;
  };
  const Case cases[] = {
      {NodeKind::SpecialFunctionAnd,
       "Special function '.SpecialFunctionAnd' is not implemented at line 2:7."},
      {NodeKind::SpecialFunctionNot,
       "Special function '.SpecialFunctionNot' is not implemented at line 2:7."},
      {NodeKind::Lparen, "todo .Lparen"},
      {NodeKind::SpecialFunctionEndPlaceholder, "todo .SpecialFunctionEndPlaceholder"},
  };
  for (const Case& c : cases) {
    TableDefinition definition;
    ASSERT_TRUE(definition.addWorkColumn(DataType::usize, 1));
    TableColumn column;
    // One boolean operand, so that the refusal is not caused by an empty stack.
    std::vector<TypeStackEntry> stack = {{1, DataType::boolean, std::nullopt, false}};
    Operator op{1, 1, 1, 0, 1, c.kind, std::nullopt};
    const Token position = tokenAt(2, 7);
    Result<void> outcome;
    const std::string errors =
        test::captureErrors([&] { outcome = checkOperatorTypes(definition, column, position, stack, op); });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), Error::NotImplemented);
    EXPECT_EQ(errors, "error: " + c.message + "\n");
    // A refusal must leave things as they were: the operand stays on the stack and no work column
    // has been added for a result that does not exist.
    EXPECT_EQ(stack.size(), 1U);
    EXPECT_EQ(definition.workColumnSpecs.size(), 1U);
  }
}

// The order of strength that can be read from the table is date, f64, f32, i64, i32. Boolean and
// usize give way to these, two booleans give i32, and usize survives only beside another usize.
// The table is symmetric, so swapping the operands does not change the result.
TEST(ExprTypes, PromotionTable) {
  // Rows: left operand; columns: right operand, in the order below.
  const DataType order[] = {DataType::f32,  DataType::i32,     DataType::f64,  DataType::i64,
                            DataType::date, DataType::boolean, DataType::usize};
  // Both the rows and the words within a row follow order, so a new type needs an entry there, a
  // row here and a word in each row. For example, the fourth word of the first row says that f32
  // with i64 gives f32.
  const char* table[] = {
      "f32 f32 f64 f32 date f32 f32",   "f32 i32 f64 i64 date i32 i32",       "f64 f64 f64 f64 date f64 f64",
      "f32 i64 f64 i64 date i64 i64",   "date date date date date date date", "f32 i32 f64 i64 date i32 i32",
      "f32 i32 f64 i64 date i32 usize",
  };
  // Builds one line of text per left operand, so a failure shows the whole row beside the expected
  // one.
  for (std::size_t row = 0; row < 7; ++row) {
    std::string got;
    for (DataType right : order) {
      if (!got.empty()) got += ' ';
      got += dataTypeName(promoteTypes(order[row], right));
    }
    EXPECT_EQ(got, table[row]) << dataTypeName(order[row]);
  }
  EXPECT_EQ(promoteTypes(DataType::string, DataType::string), DataType::string);
  // A string beside another type is not refused here but falls through to i32. Refusing such a
  // pair is left to the rules of the operators, which look at the operand types themselves.
  EXPECT_EQ(promoteTypes(DataType::string, DataType::boolean), DataType::i32);
}

// Every operator's result slot, as "<kind>@<slot>" (T, Tn and references
// included; Range has none).
std::string slots(ExprModel& model, std::string_view name) {
  std::string text;
  for (const RpnItem& item : model.columnNamed(name).code) {
    // Literals have no slot, and the slot of a Range would say nothing, so both are left out of
    // the text.
    if (!item.isOperator() || item.op().kind == NodeKind::Range) continue;
    if (!text.empty()) text += ' ';
    text += fmt::format("{}@{}", nodeKindTagName(item.op().kind), item.op().slot);
  }
  return text;
}

// Lists the numbers of the set bits in rising order, such as "0 1 2". These are the work columns
// that the column uses, including those for its indices.
std::string reserved(ExprModel& model, std::string_view name) {
  std::string text;
  const auto& bits = model.columnNamed(name).usedWorkColumns;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits.test(i)) text += fmt::format("{}{}", text.empty() ? "" : " ", i);
  }
  return text;
}

// Columns of one table may use the same temporaries, and the number of work columns must not
// depend on which column is declared first.
TEST(ExprWorkColumns, TemporariesAreSharedBetweenColumnsInEitherOrder) {
  for (bool aFirst : {true, false}) {
    SCOPED_TRACE(aFirst ? "a first" : "b first");
    ExprModel model;
    // The product is f64 while t is usize, so it opens slot 1. The sum then takes over slot 1 from
    // its left operand, and one temporary is enough.
    const std::string a = "t * 2.5 + 1.0;";
    // Needs two temporaries, because the first sum in slot 1 still waits for the product when the
    // second one is computed. The second goes to slot 2 and the product back to slot 1.
    const std::string b = "(t + 0.5) * (t + 1.5);";
    if (aFirst) {
      model.column("a", DataType::f64, a).column("b", DataType::f64, b);
    } else {
      model.column("b", DataType::f64, b).column("a", DataType::f64, a);
    }
    ASSERT_TRUE(model.compile()) << model.errors;
    // The table ends up with the larger need of the two columns, not their sum: with a first, b
    // reuses slot 1 and adds slot 2; with b first, a finds slot 1 there already.
    EXPECT_EQ(model.specs(), "usize/1 f64/1 f64/1");
    EXPECT_EQ(slots(model, "a"), "T@0 Times@1 Plus@1");
    EXPECT_EQ(slots(model, "b"), "T@0 Plus@1 T@0 Plus@2 Times@1");
    EXPECT_EQ(reserved(model, "a"), "0 1");
    EXPECT_EQ(reserved(model, "b"), "0 1 2");
    EXPECT_TRUE(model.definition->compiled);
  }
}

// A result may be written over an operand's temporary when type and length agree, which keeps the
// number of work columns low.
TEST(ExprWorkColumns, ResultsTakeOverOperandTemporaries) {
  struct Case {
    std::string expression;
    std::string slots;
    std::string specs;
  };
  // In the chain the first two references take slots 2 and 3 and their sum goes to slot 2. Slot 3
  // is then free, yet the third reference takes slot 4, because each reference result of a column
  // gets a work column of its own. With "inp.n[t] + 1.5" the operand is i64 and the result f64, so
  // slot 2 cannot be taken over and slot 3 is opened.
  const Case cases[] = {
      // A chain of one type: each sum takes over its left operand's column.
      {"inp.x[t] + inp.x[t] + inp.x[t];",
       "T@0 HypertableRef@2 T@0 HypertableRef@3 Plus@2 T@0 HypertableRef@4 Plus@2",
       "usize/1 usize/1 f64/1 f64/1 f64/1"},
      // Only a right operand of the result's type qualifies.
      {"1.5 + inp.x[t];", "T@0 HypertableRef@2 Plus@2", "usize/1 usize/1 f64/1"},
      {"inp.n[t] + 1.5;", "T@0 HypertableRef@2 Plus@3", "usize/1 usize/1 i64/1 f64/1"},
      // Index columns are never a result, whatever the type.
      {"t + t1;", "T@0 Tn@1 Plus@2", "usize/1 usize/1 usize/1"},
      {"$min(t1, t);", "Tn@1 T@0 SpecialFunctionMin@2", "usize/1 usize/1 usize/1"},
      // A call's result goes to the later argument's column when both qualify.
      {"$max(inp.x[t] + 1.0, inp.x[t] + 2.0);",
       "T@0 HypertableRef@2 Plus@2 T@0 HypertableRef@3 Plus@3 SpecialFunctionMax@3",
       "usize/1 usize/1 f64/1 f64/1"},
      {"$max(inp.x[t] + 1.0, 2.0);", "T@0 HypertableRef@2 Plus@2 SpecialFunctionMax@2",
       "usize/1 usize/1 f64/1"},
      {"$max(2.0, inp.n[t1]);", "Tn@1 HypertableRef@2 SpecialFunctionMax@3", "usize/1 usize/1 i64/1 f64/1"},
      // A reference may take over its index's column when types agree.
      {"inp.x[inp.x[t]];", "T@0 HypertableRef@2 HypertableRef@2", "usize/1 usize/1 f64/1"},
      // A range result keeps its length: a comparison over it cannot reuse it.
      {"$sum(inp.x[:] == 0);", "HypertableRef@2 Eq@3 SpecialFunctionSum@4",
       "usize/1 usize/1 f64/12 bool/12 usize/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ExprModel model({10, 3});
    // The t1 in pad gives the table two index columns in each case, whether or not the tested
    // expression uses t1, so temporaries start at slot 2 throughout.
    model.column("it", DataType::f64, c.expression).column("pad", DataType::f64, "t1;");
    ASSERT_TRUE(model.compile()) << model.errors;
    EXPECT_EQ(slots(model, "it"), c.slots);
    EXPECT_EQ(model.specs(), c.specs);
  }
}

// A reference inside an index element after a full range takes only its own
// index: it does not take over the column of an operand still waiting for
// its operator (here 2*t, which must keep its value until the Plus).
TEST(ExprWorkColumns, ReferenceNestedAfterARangeTakesOnlyItsOwnIndex) {
  // The i64 type of b is essential: it is also the type of 2*t, so nothing but the rule under test
  // keeps the reference out of that column.
  ExprModel model({10, 3});
  model.column("it", DataType::f64, "$sum(p.v.x[:, 2*t + self.b[t]]);").column("b", DataType::i64, "1;");
  ASSERT_TRUE(model.compile()) << model.errors;
  // The code shows why the case is delicate. The range and the product are already on the stack
  // when the self reference is checked, so more lies below it than its own index.
  EXPECT_EQ(test::renderCode(model.columnNamed("it").code),
            "_ _ Range 2 T Times T {b} SelfRef Plus {p.v.x} Ref/3x5 sum/1");
  // The product sits in slot 1, so the self reference must go to slot 2. Slot 1 would make the
  // Plus add b[t] to itself. The Plus may then overwrite slot 1, as the product is its own
  // operand.
  EXPECT_EQ(slots(model, "it"), "T@0 Times@1 T@0 SelfRef@2 Plus@1 HypertableRef@3 SpecialFunctionSum@4");
  EXPECT_EQ(model.specs(), "usize/1 i64/1 i64/1 i64/5 i64/1");
}

// Checks both sides of the limit: the largest sum that fits and the next one, which does not.
TEST(ExprWorkColumns, TooManyWorkColumnsAreRefused) {
  // Every reference result of a column takes a work column of its own.
  auto sumOf = [](std::size_t references) {
    std::string text = "inp.x[t]";
    for (std::size_t i = 1; i < references; ++i) text += " + inp.x[t]";
    return text + ";";
  };
  {
    ExprModel model;
    // With the limit at 256 these are 255 references, and the column for t fills the last place.
    model.column("it", DataType::f64, sumOf(kMaxWorkColumns - 1));
    ASSERT_TRUE(model.compile()) << model.errors;
    EXPECT_EQ(model.definition->workColumnSpecs.size(), kMaxWorkColumns);
  }
  ExprModel model;
  // One reference more needs 257 columns. The line break and two blanks in front move the first
  // token to 3:3, which shows that the message names the expression and not the start of the
  // column.
  model.column("ok", DataType::f64, "1;").column("it", DataType::f64, "\n  " + sumOf(kMaxWorkColumns));
  auto outcome = model.compile();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Error::TableWorkColumnsExceeded);
  EXPECT_EQ(
      model.errors,
      "error: Expression at line 3:3 needs more than 256 work columns in its table. Split it over several "
      "columns.\n");
  // A table that was refused must not pass for a compiled one.
  EXPECT_FALSE(model.definition->compiled);
}

// The last check of a column compares the value it leaves with the declared type and wants exactly
// one element.
TEST(ExprFinalValue, DeclaredTypeAndOneValuePerRow) {
  struct Case {
    DataType declared;
    std::string expression;
    std::string message = "";
    std::string error = "";
  };
  // Numeric types are accepted for one another, even where that can lose something: 1.5 fits an
  // i64 column and t a boolean one. Strings go with string columns alone, in both directions. The
  // range cases have a numeric type that would pass, so it is their 12 elements that are refused.
  const Case cases[] = {
      {DataType::i64, "t;"},
      {DataType::string, "'abc';"},
      {DataType::i64, "1.5;"},
      {DataType::boolean, "t;"},
      {DataType::date, "5;"},
      {DataType::f64, "$sum(inp.x[:]);"},
      {DataType::f64, "'abc';",
       "Expression at line 2:3 has a string value, but the column type .f64 is not compatible. Use type "
       "<string>.",
       "TableColumnExpressionMissingValue"},
      {DataType::string, "1;",
       "Expression at line 2:3 has type .i64, but the column type is string. Consider changing the column to "
       "a "
       "compatible type.",
       "TableColumnExpressionMissingValue"},
      {DataType::string, "t;",
       "Expression at line 2:3 has type .usize, but the column type is string. Consider changing the column "
       "to a "
       "compatible type.",
       "TableColumnExpressionMissingValue"},
      {DataType::f64, "inp.x[:];",
       "Expression at line 2:3 has 12 elements, but a column takes one value per row. Reduce the range, e.g. "
       "with "
       "$sum or $lookup.",
       "ExpressionRangeInvalid"},
      {DataType::boolean, "inp.x[:] >\n  1;",
       "Expression at line 2:3 has 12 elements, but a column takes one value per row. Reduce the range, e.g. "
       "with "
       "$sum or $lookup.",
       "ExpressionRangeInvalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ExprModel model;
    model.column("first", DataType::f64, "0;").column("it", c.declared, "  " + c.expression);
    auto outcome = model.compile();
    if (c.error.empty()) {
      ASSERT_TRUE(outcome) << model.errors;
      EXPECT_EQ(model.errors, "");
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(errorName(outcome.error()), c.error);
      // The full text again, so a refused value is reported once.
      EXPECT_EQ(model.errors, "error: " + c.message + "\n");
      EXPECT_FALSE(model.definition->compiled);
    }
  }
  // A bare t needs no temporary.
  ExprModel model;
  // The value already lies in the index column in slot 0, so the table ends up with that one
  // column and nothing is copied to a temporary.
  model.column("it", DataType::i64, "t;");
  ASSERT_TRUE(model.compile());
  EXPECT_EQ(model.specs(), "usize/1");
}

// Calls the column check directly on a column without code, where the stack is empty at the end
// and there is no value to compare with the declared type.
TEST(ExprFinalValue, EmptyCodeHasNoValue) {
  TableDefinition definition;
  // The column for t, which the compiled tables above have in slot 0 as well.
  ASSERT_TRUE(definition.addWorkColumn(DataType::usize, 1));
  TableColumn column;
  const Token position = tokenAt(4, 9);
  Result<void> outcome;
  const std::string errors =
      test::captureErrors([&] { outcome = typeCheckColumn(definition, column, position); });
  // Must come back as an error and not read the top of an empty stack.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Error::TableColumnExpressionMissingValue);
  EXPECT_EQ(errors, "error: Expression at line 4:9 has no value.\n");
}

}  // namespace
}  // namespace keelo

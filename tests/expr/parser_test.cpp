// The expression grammar and the primaries: expression text -> postfix items,
// or the exact diagnostic and error.

#include "expr/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr_test_support.hpp"

namespace keelo {
namespace {

using test::ExprModel;

// `error` decides what a case means: empty expects a successful parse giving `code`, otherwise it
// names the expected error and `code` is not compared. `message` omits the `error: ` prefix and
// the line break, which expectCase adds; an error without a message expects no output.
struct GrammarCase {
  std::string expression;
  std::string code = "";     // the items, when the expression parses
  std::string message = "";  // else the one error line
  std::string error = "";
};

// The compiled table is nested in three tables, so t1 ... t3 exist.
ExprModel modelFor(const std::string& expression) {
  // `it` is declared first, so its text begins at 1:1. The other columns are there to be named in
  // references; parse("it") does not parse their expressions, but their tokens follow those of
  // `it`.
  ExprModel model({10, 3, 2, 2});
  model.column("it", DataType::f64, expression)
      .column("x", DataType::f64, "0;")
      .column("n", DataType::i64, "0;")
      .column("s", DataType::string, "'';")
      .column("flag", DataType::boolean, "true;")
      .column("d", DataType::date, "0;");
  return model;
}

// A fresh model for each case keeps errors and index levels from carrying over. A failed ASSERT
// returns from this function only, so the caller's loop still runs the remaining cases.
void expectCase(const GrammarCase& c) {
  SCOPED_TRACE(c.expression);
  ExprModel model = modelFor(c.expression);
  auto outcome = model.parse("it");
  if (c.error.empty()) {
    ASSERT_TRUE(outcome.has_value()) << model.errors;
    EXPECT_EQ(model.errors, "");
    EXPECT_EQ(model.code("it"), c.code);
  } else {
    ASSERT_FALSE(outcome.has_value()) << model.code("it");
    EXPECT_EQ(errorName(outcome.error()), c.error);
    EXPECT_EQ(model.errors, c.message.empty() ? "" : "error: " + c.message + "\n");
  }
}

const std::string kMaxArgs = "18446744073709551615";

TEST(ExprGrammar, PrecedenceAndAssociativity) {
  // The order of the postfix operators shows the grouping. Powers group from the left, so `2 ^ 3 ^
  // 2` is (2 ^ 3) ^ 2 = 64, not 512, and unary minus binds tighter, so `-2 ^ 2` is (-2) ^ 2 = 4.
  // Comparisons share one level below Plus. `1 < 2 < 3` passes because parse does not check types.
  const GrammarCase cases[] = {
      {"1 + 2 * 3;", "1 2 3 Times Plus"},
      {"8 / 2 / 2;", "8 2 Div 2 Div"},
      {"self.x[t] - self.n[t] - 1;", "T {x} SelfRef T {n} SelfRef Minus 1 Minus"},
      {"2 ^ 3 ^ 2;", "2 3 Pow 2 Pow"},
      {"-2 ^ 2;", "2 UnaryMinus 2 Pow"},
      {"2 ^ -1;", "2 1 UnaryMinus Pow"},
      {"- - t;", "T UnaryMinus UnaryMinus"},
      {"1 < 2 < 3;", "1 2 Lt 3 Lt"},
      {"t == t1 + 1;", "T Tn1 1 Plus Eq"},
      {"1 != 2 >= 3 <= 4 > 5 == 6;", "1 2 Neq 3 Gte 4 Lte 5 Gt 6 Eq"},
      {"(1 + 2) * -(3 - 4);", "1 2 Plus 3 4 Minus UnaryMinus Times"},
      {"1 + $sum(t) * 2;", "1 T sum/1 2 Times Plus"},
  };
  for (const GrammarCase& c : cases) expectCase(c);
}

TEST(ExprGrammar, SemicolonEndsAnyExpression) {
  // A `;` closes the innermost open expression and is consumed, and the bracket around it is still
  // expected. In the last case the `;` stands at column 7, so the `)` is missed at column 9, where
  // the 4 is.
  const GrammarCase cases[] = {
      {"(1;);", "1"},
      {"$sum(t;);", "T sum/1"},
      {"inp.x[t;];", "T {inp.x} Ref/2x1"},
      // The `)` missing before the `;` is looked for after it.
      {"(1 + 2; 4);", "", "Expected Rparen at line 1:9. Got '4'.", "UnexpectedToken"},
  };
  for (const GrammarCase& c : cases) expectCase(c);
}

TEST(ExprGrammar, OperandsAndOperatorsInTheWrongPlace) {
  // What came before the bad token picks the error. After a complete term it is OperationExpected,
  // with the token printed bare; where a term should begin it is TermExpected, with the token in
  // quotes. There is no unary plus, so `+1` is of the second kind. In `Got: ..` the first dot is
  // the token and the second ends the sentence.
  const GrammarCase cases[] = {
      {"1 2;", "", "Expected an expression at line 1:3. Got: 2.", "TableColumnExpressionOperationExpected"},
      {"1 );", "", "Expected an expression at line 1:3. Got: ).", "TableColumnExpressionOperationExpected"},
      {"1 }", "", "Expected an expression at line 1:3. Got: }.", "TableColumnExpressionOperationExpected"},
      {"t.x;", "", "Expected an expression at line 1:2. Got: ..", "TableColumnExpressionOperationExpected"},
      {"+1;", "", "Expected an expression at line 1:1. Got: '+'.", "TableColumnExpressionTermExpected"},
      {";", "", "Expected an expression at line 1:1. Got: ';'.", "TableColumnExpressionTermExpected"},
      {"1 * ,;", "", "Expected an expression at line 1:5. Got: ','.", "TableColumnExpressionTermExpected"},
  };
  for (const GrammarCase& c : cases) expectCase(c);
}

TEST(ExprGrammar, SpecialFunctionCalls) {
  // Once a function has its maximum of arguments, one comma may still follow before the `)`. So
  // `$if(t, 1, 2,)` passes, while `$mod(1, 2, 3)` misses the `)` at the 3. In `lookup` a comma
  // still announces another argument, so `$lookup(1, 2,)` wants a term at column 14. Too few
  // arguments are reported at the `)`, but `$sum()` fails earlier, on its first argument.
  const GrammarCase cases[] = {
      {"$if(t, 1, 2);", "T 1 2 if/3"},
      {"$if(t, 1, 2,);", "T 1 2 if/3"},
      {"$min_range(inp.x[:]);", "_ _ Range {inp.x} Ref/2x12 min_range/1"},
      {"$lookup(inp.x[:], inp.n[:] == 1, inp.flag[:]);",
       "_ _ Range {inp.x} Ref/2x12 _ _ Range {inp.n} Ref/2x12 1 Eq _ _ Range {inp.flag} Ref/2x12 lookup/3"},
      {"$if(t, 1);", "",
       "Function if got the wrong number parameters at line 1:9. Got: '2', Required: '3', Max: '3'.",
       "SpecialFunctionWrongNumberOfParameters"},
      {"$lookup(1);", "",
       "Function lookup got the wrong number parameters at line 1:10. Got: '1', Required: '2', Max: '" +
           kMaxArgs + "'.",
       "SpecialFunctionWrongNumberOfParameters"},
      {"$mod(1, 2, 3);", "", "Expected Rparen at line 1:12. Got '3'.", "UnexpectedToken"},
      {"$year(1, 2);", "", "Expected Rparen at line 1:10. Got '2'.", "UnexpectedToken"},
      {"$sum();", "", "Expected an expression at line 1:6. Got: ')'.", "TableColumnExpressionTermExpected"},
      {"$lookup(1, 2,);", "", "Expected an expression at line 1:14. Got: ')'.",
       "TableColumnExpressionTermExpected"},
      {"$foo(1);", "", "Invalid special function 'foo' in table column expression at line 1:2.",
       "TableColumnExpressionSpecialFunctionUnrecognized"},
      {"$If(1, 2, 3);", "", "Invalid special function 'If' in table column expression at line 1:2.",
       "TableColumnExpressionSpecialFunctionUnrecognized"},
      {"$and(1, 2);", "", "Invalid special function 'and' in table column expression at line 1:2.",
       "TableColumnExpressionSpecialFunctionUnrecognized"},
      {"$(1);", "", "Expected Id at line 1:2. Got '('.", "UnexpectedToken"},
      {"$sum 1;", "", "Expected Lparen at line 1:6. Got '1'.", "UnexpectedToken"},
  };
  for (const GrammarCase& c : cases) expectCase(c);
}

TEST(ExprGrammar, IndexElementsAndRanges) {
  // A bare `:` yields two open bounds and Range, and reads the whole axis, 12 rows for inp. A
  // range with a bound given is refused at its second token, column 8 in the three `inp` cases. In
  // `[::]` the second colon stands where an upper bound would begin, so a term is missing.
  const GrammarCase cases[] = {
      {"inp.x[ : ];", "_ _ Range {inp.x} Ref/2x12"},
      {"inp.x[1:5];", "", "Partial ranges are not supported at line 1:8.", "NotImplemented"},
      {"inp.x[1:];", "", "Partial ranges are not supported at line 1:8.", "NotImplemented"},
      {"inp.x[:5];", "", "Partial ranges are not supported at line 1:8.", "NotImplemented"},
      {"inp.x[::];", "", "Expected an expression at line 1:8. Got: ':'.",
       "TableColumnExpressionTermExpected"},
      {"inp.x[];", "", "Expected an expression at line 1:7. Got: ']'.", "TableColumnExpressionTermExpected"},
      {"self.x[1:3];", "", "Partial ranges are not supported at line 1:9.", "NotImplemented"},
  };
  for (const GrammarCase& c : cases) expectCase(c);
}

TEST(ExprPrimary, LiteralsAndIndexVariables) {
  // The limit of 256 counts the quotes: 254 letters and two quotes just fit, 255 and two make 257.
  const std::string longest = "'" + std::string(254, 'a') + "'";
  const std::string tooLong = "'" + std::string(255, 'a') + "'";
  // Integer literals run up to the largest i64, 9223372036854775807; one more overflows. The
  // digits after `t` are read as a number, so t01 equals t1, and a level too big to read is an
  // Overflow, not a nesting error.
  const GrammarCase cases[] = {
      {"5.0 + .5 + 5;", "5f 0.5f Plus 5 Plus"},
      {"true == false;", "true false Eq"},
      {"'abc' == \"\";", "'abc' '' Eq"},
      {longest + ";", longest},
      {"t0 + t01 + t3;", "Tn0 Tn1 Plus Tn3 Plus"},
      {tooLong + ";", "", "String literal is too long at line 1:1. Max: 256, Got: 257.",
       "TableColumnStringTooLong"},
      {"9223372036854775807;", "9223372036854775807"},
      {"9223372036854775808;", "", "Invalid integer format at line 1:1. Got '9223372036854775808'.",
       "Overflow"},
      {"t99999999999999999999;", "", "Invalid integer format at line 1:1. Got 't99999999999999999999'.",
       "Overflow"},
      // The table is nested in three tables: there is no fourth.
      {"1 + t4;", "",
       "Index t4 at line 1:5 reads the rows of enclosing table 4, but the table is nested in 3 tables.",
       "TableIndexLevelTooHigh"},
  };
  for (const GrammarCase& c : cases) expectCase(c);
}

TEST(ExprPrimary, IndexLevelIsTheHighestOfAllColumns) {
  ExprModel model({10, 3, 2, 2});
  model.column("a", DataType::usize, "t3;").column("b", DataType::usize, "t1 + t0;");
  // The level is kept in the definition that both columns share. Parsing `a` brings it to 3, and
  // `b`, whose highest is 1, must not bring it back down.
  ASSERT_TRUE(model.parse("a"));
  ASSERT_TRUE(model.parse("b"));
  EXPECT_EQ(model.definition->maxIndexLevel, 3U);
}

TEST(ExprPrimary, SelfReferences) {
  // The index code comes first, then the column name, then SelfRef, so in `self.x[self.n[t]]` the
  // inner reference is finished before the outer name. A self reference takes one index, which is
  // why the comma at 1:9 is refused. The not-found message prints the name as written, quotes and
  // suffix included.
  const GrammarCase cases[] = {
      {"self.x[t - 1];", "T 1 Minus {x} SelfRef"},
      {"self.it[t];", "T {it} SelfRef"},
      {"self.'d'n[t] + self.\"n\"[0];", "T {d} SelfRef 0 {n} SelfRef Plus"},
      {"self.x[self.n[t]];", "T {n} SelfRef {x} SelfRef"},
      {"self.x[:];", "",
       "Ranges are not supported in self references. See reference to table column 'x' at line 1:6.",
       "TableColumnSelfrefInvalid"},
      {"self.x[t, 1];", "", "Expected an expression at line 1:9. Got: ,.",
       "TableColumnExpressionOperationExpected"},
      {"self.x;", "", "Expected Lbracket at line 1:7. Got ';'.", "UnexpectedToken"},
      {"self.'nope'n[t];", "", "Column ''nope'n' not found in self table at line 1:6.",
       "TableColumnSelfrefNotFound"},
  };
  for (const GrammarCase& c : cases) expectCase(c);
}

TEST(ExprPrimary, TableReferences) {
  // Ref/5x10 for `tbl.x[:, 0, t2, 1]` means four indices plus the name list, and the 10 rows of
  // the one whole axis. Surplus plain indices are counted at the `]`, column 11 in `inp.x[t, t]`,
  // while a range past the last axis is refused at the comma before it, column 8 in `inp.x[:, :]`.
  const GrammarCase cases[] = {
      {"inp.x[t];", "T {inp.x} Ref/2x1"},
      {"inp.'x'n[t] + inp.\"x\"[t1];", "T {inp.x} Ref/2x1 Tn1 {inp.x} Ref/2x1 Plus"},
      {"carvm.time.policy_month[t, t2];", "T Tn2 {carvm.time.policy_month} Ref/3x1"},
      {"carvm.time.x[t, :];", "T _ _ Range {carvm.time.x} Ref/3x3"},
      {"carvm.time.x[:, :];", "_ _ Range _ _ Range {carvm.time.x} Ref/3x12"},
      // A quoted name may hold the dot of a vtable's path.
      {"'carvm.time'n.x[t, t1];", "T Tn1 {carvm.time.x} Ref/3x1"},
      // The table being compiled, by its own name.
      {"tbl.x[:, 0, t2, 1];", "_ _ Range 0 Tn2 1 {tbl.x} Ref/5x10"},
      {"x[t];", "",
       "Reference to x is invalid at line 1:1. Multiple ids are required. Use 'self.col_name' to refer to a "
       "tables "
       "own columns.",
       "HypertableRefWrongNumberOfIndices"},
      {"nope.x[t];", "", "Table 'nope' not found, referenced in expression at line 1:1.",
       "TableColumnSelfrefNotFound"},
      {"1 + time.x[t];", "", "Table 'time' not found, referenced in expression at line 1:5.",
       "TableColumnSelfrefNotFound"},
      {"carvm.time.nope[t, t1];", "",
       "Column'nope' not found in table 'carvm.time', referenced in expression at line 1:1.",
       "TableColumnSelfrefNotFound"},
      {"inp.x[t, t];", "", "reference to inp expects 1 indices at line 1:11. Got '2' .",
       "HypertableRefWrongNumberOfIndices"},
      {"inp.x[:, :];", "", "Reference to 'inp' got too many indices at line 1:8. Got: 2, Expected: '1' .",
       "HypertableRefWrongNumberOfIndices"},
      {"inp.x[t, 0, :];", "", "Reference to 'inp' got too many indices at line 1:11. Got: 3, Expected: '1' .",
       "HypertableRefWrongNumberOfIndices"},
      {"carvm.time.policy_month[t];", "", "reference to carvm.time expects 2 indices at line 1:26. Got '1' .",
       "HypertableRefWrongNumberOfIndices"},
      // The count follows the column's axes, not the path's length.
      {"'carvm.time'n.x[t];", "", "reference to carvm.time expects 2 indices at line 1:18. Got '1' .",
       "HypertableRefWrongNumberOfIndices"},
      {"later.c[t];", "",
       "Table 'later' has no rows yet, referenced in expression at line 1:1. Declare it before the tables "
       "that "
       "read it.",
       "TableReferenceNotComputed"},
      {"inp + 1;", "", "Expected a dot '.' or a left bracket '[' at line 1:5. Got +",
       "TableColumnExpressionRefNamesDotLbraceExpected"},
      {"inp.x];", "", "Expected a dot '.' or a left bracket '[' at line 1:6. Got ]",
       "TableColumnExpressionRefNamesDotLbraceExpected"},
  };
  for (const GrammarCase& c : cases) expectCase(c);
}

TEST(ExprGrammar, EndOfTokensInsideAnExpression) {
  for (const std::string& text : {std::string("1 +"), std::string("inp.x[t;")}) {
    // modelFor does not fit here: the tokens of its other columns would follow, so the tokens
    // would not end with this text. The reported column is one past the text, 1:4 for `1 +`.
    ExprModel model;
    model.column("it", DataType::f64, text);
    auto outcome = model.parse("it");
    ASSERT_FALSE(outcome) << text;
    EXPECT_EQ(outcome.error(), Error::ModuleEofUnexpected);
    EXPECT_EQ(model.errors,
              fmt::format("error: Unexpectedly reach the end of file 'model.morl' at line 1:{}\n",
                          text.size() + 1));
  }
}

// This diagnostic spans several lines, each with its own prefix, so expectCase, which adds a
// single prefix, cannot check it.
TEST(ExprPrimary, NameAfterDotMustCarryAName) {
  ExprModel model = modelFor("inp.(t)[t];");
  auto outcome = model.parse("it");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Error::UnexpectedToken);
  EXPECT_EQ(model.errors,
            "error: Expected one of: \nerror:  .String,\nerror:  .Id,\nerror:  .Nid,\n"
            "error: at line 1:5. Got '('.\n");
}

TEST(ExprPrimary, NamesLongerThanACellAreRefused) {
  // A bare name has no quotes to count, so 257 letters are one over the limit. The length has to
  // be checked before the column is looked up, or the error would be a missing column.
  const std::string name(257, 'n');
  ExprModel model = modelFor("inp." + name + "[t];");
  auto outcome = model.parse("it");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Error::TableColumnStringTooLong);
  EXPECT_EQ(model.errors, "error: Name '" + name + "' is too long at line 1:5. Max: 256, Got: 257.\n");
}

TEST(ExprGrammar, NestingIsBounded) {
  // Wraps a 1 in `depth` pairs: 2 with parentheses gives `((1));`. Parentheses leave no items in
  // the code, so the deepest accepted text still renders as `1`.
  auto nested = [](std::size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text + ";";
  };
  // The whole expression counts as one level.
  expectCase({nested(kMaxExpressionNesting - 1, "(", ")"), "1"});
  {
    // 256 parentheses plus the whole expression make 257 levels. They fill columns 1 to 256, so
    // the error lands on the 1 at column 257.
    ExprModel model = modelFor(nested(kMaxExpressionNesting, "(", ")"));
    auto outcome = model.parse("it");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), Error::ExpressionNestingTooDeep);
    EXPECT_EQ(model.errors, "error: Expression nests deeper than 256 levels at line 1:257.\n");
  }
  // Prefix operators, call arguments and indices must count against the limit just as parentheses
  // do. A minus has nothing to close, hence its empty `close`.
  for (const std::string& open : {std::string("-"), std::string("$sum("), std::string("self.x[")}) {
    ExprModel model = modelFor(nested(1000, open, open == "-" ? "" : open == "$sum(" ? ")" : "]"));
    auto outcome = model.parse("it");
    ASSERT_FALSE(outcome) << open;
    EXPECT_EQ(outcome.error(), Error::ExpressionNestingTooDeep) << open;
  }
}

}  // namespace
}  // namespace keelo

// Formula texts of the audit workbook, byte for byte, from column code
// written by hand.

#include <algorithm>
#include <ctime>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audit/column_formula.hpp"
#include "audit/formula_stack.hpp"
#include "audit/formula_translators.hpp"
#include "audit/audit_test_support.hpp"
#include "io/io_test_support.hpp"

namespace keelo {
namespace {

using test::CodeBuilder;
using test::hypertablesOfShapes;

// Leaves the type at its default, which the call templates below treat as a number: a condition
// made this way becomes "c1 <> 0", while one typed as boolean stays bare.
FormulaPiece atomPiece(std::string text) {
  return FormulaPiece{.text = std::move(text), .precedence = kAtomPrecedence, .rangeMarker = false, .stringContent = {}};
}

// Runs a postfix text over atoms: words are atoms, "neg" is unary minus,
// the others two-operand operators.
std::string translatePostfix(const std::string& postfix) {
  // Operands are pushed before their operator, as in column code, so "a b -" finds b on top of the
  // stack and must still print "a - b".
  static const std::vector<std::pair<std::string, NodeKind>> operators = {
      {"+", NodeKind::Plus}, {"-", NodeKind::Minus}, {"*", NodeKind::Times}, {"/", NodeKind::Div},
      {"^", NodeKind::Pow},  {"==", NodeKind::Eq},   {"!=", NodeKind::Neq},  {">", NodeKind::Gt},
      {"<", NodeKind::Lt},   {">=", NodeKind::Gte},  {"<=", NodeKind::Lte},
  };
  // Atoms name no table, so an empty set of hypertables is enough to translate them.
  OrderedMap<Hypertable> none;
  FormulaContext context{none, "values", false};
  FormulaStack stack;
  std::istringstream words(postfix);
  for (std::string word; words >> word;) {
    Result<void> step;
    if (word == "neg") {
      step = formulaForExpression(context, unaryMinusOperator, stack);
    } else if (auto it = std::find_if(operators.begin(), operators.end(), [&](auto& o) { return o.first == word; });
               it != operators.end()) {
      step = formulaForExpression(context, binaryOperator(it->second), stack);
    } else {
      stack.push(atomPiece(word));
    }
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(step.has_value()) << word;
  }
  // Each operator replaces its operands by one piece, so a well-formed postfix text leaves exactly
  // one. More would mean that an operator took too few.
  EXPECT_EQ(stack.size(), 1u);
  return stack.take().text;
}

TEST(AuditExpressionFormula, ParenthesesFollowPrecedenceAndSide) {
  // Parentheses appear where an operand binds more loosely than its operator, and on the right
  // also where it binds equally: "a b c - -" keeps them, "a b - c -" drops them. A spreadsheet
  // binds unary minus tighter than ^, so "-a ^ 2" already means (-a)^2, and the negated power has
  // to be written "-(a ^ 2)". Comparisons share one level, hence "a >= b = (c <= d)".
  const struct {
    const char* postfix;
    const char* formula;
  } cases[] = {
      {"a b c - -", "a - (b - c)"},
      {"a b - c -", "a - b - c"},
      {"a b + c *", "(a + b) * c"},
      {"a b c * *", "a * (b * c)"},
      {"a b ^ c ^", "a ^ b ^ c"},
      {"a b + neg", "-(a + b)"},
      {"a neg 2 ^", "-a ^ 2"},
      {"a 2 ^ neg", "-(a ^ 2)"},
      {"1 a + b neg ^", "(1 + a) ^ -b"},
      {"a neg neg", "--a"},
      {"a 12 == b *", "(a = 12) * b"},
      {"a b !=", "a <> b"},
      {"a b >= c d <= ==", "a >= b = (c <= d)"},
      {"a b / c /", "a / b / c"},
  };
  for (const auto& c : cases) EXPECT_EQ(translatePostfix(c.postfix), c.formula) << c.postfix;
}

TEST(AuditExpressionFormula, IndexItemsNameTheRowOfTheSheetsOwnTable) {
  OrderedMap<Hypertable> none;
  // The number of the index operator becomes the suffix of the column, except that 0 gives plain
  // [t], the same text as tOperator. The dotted path is used whole as the table name.
  const struct {
    const char* path;
    Operator op;
    const char* formula;
  } cases[] = {
      {"values", tOperator, "values[[#This Row], [t]]"},
      {"values", indexOperator(0), "values[[#This Row], [t]]"},
      {"carvm.time", indexOperator(1), "carvm.time[[#This Row], [t1]]"},
      {"carvm.wd_paths.projection", indexOperator(2), "carvm.wd_paths.projection[[#This Row], [t2]]"},
  };
  for (const auto& c : cases) {
    FormulaContext context{none, c.path, false};
    FormulaStack stack;
    // The stack starts empty: an index item takes no operands and only pushes its own piece.
    ASSERT_TRUE(formulaForExpression(context, c.op, stack).has_value());
    EXPECT_EQ(stack.take().text, c.formula);
  }
}

// The examples of the values table and the time vtable, self references
// named with their own table.
TEST(AuditColumnFormula, SelfReferencesCarryTheTableNameAndTheStridesOfEnclosingLevels) {
  // The first size of a shape is the extent of t, the axis that varies fastest. The stride of a
  // level is the product of the sizes before it: 1001 for t1 of carvm.time, and 10 and 10*3 = 30
  // for t1 and t2 of a.b.c.
  auto hypertables = hypertablesOfShapes({{"values", {1}}, {"carvm.time", {1001, 2}}, {"a.b.c", {10, 3, 4}}});
  // With no columns defined and an empty compute order, self references come out as a bare INDEX.
  // The guards against cells not computed yet are tested further down, with a filled definition
  // and order.
  TableDefinition definition;

  // ( 1 - (1 + self.rate[t])^(-self.years[t]) ) / self.rate[t]
  CodeBuilder annuity;
  // A self reference takes the index just pushed, so t().self(...) is one operand. The first
  // integer 1 waits at the bottom of the stack until the Minus two statements later joins it to
  // the power.
  annuity.integer(1).integer(1).t().self("min_guar_annuitization_rate").binary(NodeKind::Plus);
  // Negate applies to the INDEX and not to the power, and since it binds tighter than ^ the
  // exponent is written without parentheses.
  annuity.t().self("min_annuitization_years").negate().binary(NodeKind::Pow).binary(NodeKind::Minus);
  annuity.t().self("min_guar_annuitization_rate").binary(NodeKind::Div);
  auto formula = formulaForColumn(hypertables, ComputeOrder{}, "values", definition, "A", annuity.column());
  ASSERT_TRUE(formula.has_value());
  EXPECT_EQ(formula->text,
            "(1 - (1 + INDEX(values[min_guar_annuitization_rate], 1 + values[[#This Row], [t]])) ^ "
            "-INDEX(values[min_annuitization_years], 1 + values[[#This Row], [t]])) / "
            "INDEX(values[min_guar_annuitization_rate], 1 + values[[#This Row], [t]])");
  // Reading one row by a computed position gives a single value, so no array formula is needed
  // even with three INDEX calls.
  EXPECT_FALSE(formula->arrayFormula);

  CodeBuilder previous;
  // The index t - 1 goes into the sum without parentheses, which is correct because only additions
  // surround it. In row t = 5, t1 = 1 the position is 1 + 5 - 1 + 1001 = 1006, the previous month
  // in the same block.
  previous.t().integer(1).binary(NodeKind::Minus).self("policy_month");
  formula = formulaForColumn(hypertables, ComputeOrder{}, "carvm.time", definition, "x", previous.column());
  ASSERT_TRUE(formula.has_value());
  EXPECT_EQ(formula->text,
            "INDEX(carvm.time[policy_month], 1 + carvm.time[[#This Row], [t]] - 1 + "
            "carvm.time[[#This Row], [t1]]*1001)");

  CodeBuilder twoLevels;
  // Only t is given; the indexes of the enclosing levels are added from the row itself. In row t =
  // 2, t1 = 1, t2 = 3 the position is 1 + 2 + 10 + 90 = 103.
  twoLevels.t().self("x");
  formula = formulaForColumn(hypertables, ComputeOrder{}, "a.b.c", definition, "y", twoLevels.column());
  ASSERT_TRUE(formula.has_value());
  EXPECT_EQ(formula->text,
            "INDEX(a.b.c[x], 1 + a.b.c[[#This Row], [t]] + a.b.c[[#This Row], [t1]]*10 + "
            "a.b.c[[#This Row], [t2]]*30)");
}

// The build member is a plain function pointer, so its lambdas cannot capture anything. The
// formula member is a borrowed pointer: a text put together at run time must live in a named
// string that outlasts the cases.
struct ReferenceCase {
  const char* name;
  const char* path;  // the sheet the formula is written in
  void (*build)(CodeBuilder&);
  const char* formula;
  bool arrayFormula;
};

// Also requires that no constantsReason is set, so a column that falls back to stored values
// cannot pass as a formula. A failed ASSERT leaves this helper only, and the calling test goes on.
void expectColumnFormulas(const OrderedMap<Hypertable>& hypertables, const TableDefinition& definition,
                          std::span<const ReferenceCase> cases, const ComputeOrder& order = ComputeOrder{},
                          std::string_view column = "x") {
  for (const auto& c : cases) {
    // Builders append to their code, so each case needs a fresh one.
    CodeBuilder builder;
    c.build(builder);
    auto formula = formulaForColumn(hypertables, order, c.path, definition, column, builder.column());
    ASSERT_TRUE(formula.has_value()) << c.name;
    EXPECT_EQ(formula->text, c.formula) << c.name;
    EXPECT_EQ(formula->arrayFormula, c.arrayFormula) << c.name;
    EXPECT_FALSE(formula->constantsReason.has_value()) << c.name;
  }
}

// A range reads exactly the elements keelo reads, in its order: the whole
// column, a block of consecutive rows, or the rows at computed positions.
// Every index is one operand, cut toward zero where it is a fraction and
// compared as a number where it is a truth value.
TEST(AuditColumnFormula, TableReferencesTakeTheSingleIndexTheRangeOrTheLookupForm) {
  // The shapes choose the forms. The projection has strides 1, 3 and 6, so a range over its first
  // axis is a block and one over its middle axis is spread out. The tables one_row, solo and
  // solo.inner hold a single row, and a.b has an axis of length 1, where a range could be mistaken
  // for a single value.
  auto hypertables = hypertablesOfShapes({{"carvm", {2}},
                                          {"policy_metadata", {2}},
                                          {"extract", {2}},
                                          {"plan_code_values", {22}},
                                          {"rates", {2}},
                                          {"one_row", {1}},
                                          {"carvm.time", {3, 2}},
                                          {"carvm.wd_paths.projection", {3, 2, 2}},
                                          {"a.b", {1, 2}},
                                          {"solo", {1}},
                                          {"solo.inner", {1, 1}}});
  TableDefinition definition;
  // Indexes are pushed from t outwards, with a range item in place of an index where an axis is
  // read whole. The number given to ref is the count of elements read, such as 3 for the first
  // axis of the projection and 22 for the whole plan_code_values column.
  const ReferenceCase cases[] = {
      {"single index", "carvm", [](CodeBuilder& b) { b.t().ref({"extract", "Plancode"}); },
       "INDEX( extract[Plancode], carvm[[#This Row], [t]] + 1 )", false},
      {"index expression inserted bare", "policy_metadata",
       [](CodeBuilder& b) { b.t().integer(1).binary(NodeKind::Minus).ref({"extract", "Plancode"}); },
       "INDEX( extract[Plancode], policy_metadata[[#This Row], [t]] - 1 + 1 )", false},
      {"comparison as an index", "carvm",
       [](CodeBuilder& b) { b.t().integer(0).binary(NodeKind::Gt).ref({"extract", "Plancode"}); },
       "INDEX( extract[Plancode], (carvm[[#This Row], [t]] > 0) + 1 )", false},
      {"fraction as an index", "carvm",
       [](CodeBuilder& b) { b.t().real(0.5).binary(NodeKind::Plus).ref({"extract", "Plancode"}); },
       "INDEX( extract[Plancode], TRUNC( carvm[[#This Row], [t]] + 0.5 ) + 1 )", false},
      {"range over the first axis: consecutive rows", "carvm",
       [](CodeBuilder& b) {
         // Range on t, 0 on t1 and the row's t on t2, whose stride is 3*2 = 6. In row t = 1 the
         // block is rows 7 to 9, which a from:to reference can name.
         b.range().integer(0).t().ref({"carvm", "wd_paths", "projection", "pv_benefit"}, 3);
       },
       "INDEX( carvm.wd_paths.projection[pv_benefit], 1 + carvm[[#This Row], [t]]*6 ):"
       "INDEX( carvm.wd_paths.projection[pv_benefit], 1 + carvm[[#This Row], [t]]*6 + 2 )",
       true},
      {"range over a middle axis: rows at positions", "carvm",
       [](CodeBuilder& b) {
         // With index 1 on t and the range on t1, the rows lie 3 apart: in row t = 1 they are 1 +
         // 1 + 6 = 8 and 8 + 3 = 11. No from:to reference covers just these, so the positions are
         // built as an array from the ROW difference 0, 1, and N( IF( 1, ... ) ) makes INDEX
         // accept that array.
         b.integer(1).range().t().ref({"carvm", "wd_paths", "projection", "pv_benefit"}, 2);
       },
       "INDEX( carvm.wd_paths.projection[pv_benefit], N( IF( 1, 1 + 1 + carvm[[#This Row], [t]]*6 + "
       "(ROW( INDEX( carvm.wd_paths.projection[pv_benefit], 1 ):INDEX( carvm.wd_paths.projection[pv_benefit], 2 ) ) "
       "- ROW( INDEX( carvm.wd_paths.projection[pv_benefit], 1 ) ))*3 ) ) )",
       true},
      {"nested index", "carvm.wd_paths.projection",
       [](CodeBuilder& b) { b.t().tn(2).ref({"carvm", "time", "policy_month"}); },
       "INDEX( carvm.time[policy_month], MATCH( 1, IF( ( carvm.time[t1] = "
       "carvm.wd_paths.projection[[#This Row], [t2]] ) * ( carvm.time[t] = carvm.wd_paths.projection[[#This Row], "
       "[t]] ), 1, 0 ), 0 ) )",
       true},
      {"nested index by a comparison", "carvm.wd_paths.projection",
       [](CodeBuilder& b) { b.t().integer(1).binary(NodeKind::Gt).tn(2).ref({"carvm", "time", "policy_month"}); },
       "INDEX( carvm.time[policy_month], MATCH( 1, IF( ( carvm.time[t1] = "
       "carvm.wd_paths.projection[[#This Row], [t2]] ) * ( carvm.time[t] = (carvm.wd_paths.projection[[#This Row], "
       "[t]] > 1)*1 ), 1, 0 ), 0 ) )",
       true},
      {"whole column", "carvm", [](CodeBuilder& b) { b.range().ref({"plan_code_values", "Window Month"}, 22); },
       "plan_code_values[Window Month]", true},
      // A range over one row is still a column: the Range item decides.
      {"range over a single row", "carvm",
       [](CodeBuilder& b) { b.range().ref({"extract", "Plancode"}, 1).call(NodeKind::SpecialFunctionRows, 1); },
       "1", true},
      {"range over one row among indexed axes", "carvm",
       [](CodeBuilder& b) { b.range().integer(1).ref({"a", "b", "x"}, 1).call(NodeKind::SpecialFunctionSum, 1); },
       "SUM( INDEX( a.b[x], 1 + 1 ) )", true},
      // A spreadsheet reads the conditions over one element as single
      // values; MATCH takes them only as an array.
      {"nested index into one element", "solo",
       [](CodeBuilder& b) { b.integer(0).t().ref({"solo", "inner", "z"}); },
       "INDEX( solo.inner[z], MATCH( 1, IF( ( solo.inner[t1] = solo[[#This Row], [t]] ) * ( solo.inner[t] = 0 ), "
       "{1}, {0} ), 0 ) )",
       true},
      {"lookup over one row", "carvm",
       [](CodeBuilder& b) {
         // The values come first and the condition second. The condition is itself a comparison of
         // two items, so the call still takes 2 arguments although three operands were pushed.
         b.range().ref({"one_row", "amount"}, 1).range().ref({"one_row", "code"}, 1).text("Z1").binary(NodeKind::Eq);
         b.call(NodeKind::SpecialFunctionLookup, 2);
       },
       "IFERROR( INDEX( one_row[amount], MATCH( 1, IF( ( one_row[code] = \"Z1\" ), {1}, {0} ), 0 ) ), 0 )", true},
      {"escaped column names", "carvm",
       [](CodeBuilder& b) { b.t().ref({"rates", "it's [#1]"}); },
       "INDEX( rates[it''s '['#1']], carvm[[#This Row], [t]] + 1 )", false},
      // "[@x]" is the row's own x to a spreadsheet.
      {"a column name with @", "carvm", [](CodeBuilder& b) { b.range().ref({"rates", "@home"}, 2); },
       "rates['@home]", true},
  };
  // Runs with an empty compute order, so none of these references is guarded, not even those that
  // name a table above the sheet.
  expectColumnFormulas(hypertables, definition, cases);
}

// keelo computes a table step by step, every column in turn: the column b
// (of a, b, c) reads the rows before t of every column, and at t those of
// a; the rest still holds 0. Inside a vtable, the table that uses it has
// not run yet: all 0. Those zeros are restated without reading the cells
// not computed yet.
TEST(AuditColumnFormula, ReadsOfTheTableBeingComputedAreWhatKeeloRead) {
  // tbl.v lies inside tbl and has t from 0 to 1 and t1 from 0 to 2, one t1 for each row of tbl.
  auto hypertables = hypertablesOfShapes({{"tbl", {3}}, {"tbl.v", {2, 3}}});
  TableDefinition definition;
  for (const char* name : {"a", "b", "c"}) {
    // The order in which the columns are added is the order in which they are computed within a
    // step. Swapping a and c here would swap which of them column b may read at its own t.
    ASSERT_TRUE(definition.addColumn(name, DataType::i64, std::nullopt, 0).has_value());
  }
  // Gives the zero-based row numbers 0, 1, 2 wherever the table lies on its sheet, since the row
  // of the first element is subtracted. It is a format text completed twice below, which is why
  // fmt::runtime is needed: the text is not a compile-time constant.
  const std::string seq = "(ROW( INDEX( tbl[{}], 1 ):INDEX( tbl[{}], 3 ) ) - ROW( INDEX( tbl[{}], 1 ) ))";
  const std::string seqA = fmt::format(fmt::runtime(seq), "a", "a", "a");
  const std::string seqC = fmt::format(fmt::runtime(seq), "c", "c", "c");
  // Rows 0 to t of column a, the later ones as 0. The inner IF sends the positions after t to 1,
  // so INDEX does not touch cells still to be computed, and the outer IF then replaces what was
  // read there by 0. In row t = 1 the positions are 1, 2, 1 and the values a0, a1, 0.
  const std::string runningA =
      fmt::format("SUM( IF( {0} <= tbl[[#This Row], [t]], INDEX( tbl[a], N( IF( 1, IF( {0} <= tbl[[#This Row], "
                  "[t]], 1 + {0}, 1 ) ) ) ), 0 ) )",
                  seqA);
  // Column c is not computed at t yet, so the comparison is strict: in row t = 2 the positions are
  // 1, 2, 1 and the values c0, c1, 0. At t = 0 even position 1, the stand-by for unread rows, is
  // not computed, so that row takes a separate branch of three zeros.
  const std::string beforeC = fmt::format(
      "SUM( IF( tbl[[#This Row], [t]] = 0, IF( {0} < 0, 0, 0 ), IF( {0} < tbl[[#This Row], [t]], INDEX( tbl[c], N( "
      "IF( 1, IF( {0} < tbl[[#This Row], [t]], 1 + {0}, 1 ) ) ) ), 0 ) ) )",
      seqC);
  // Both branches give 0; the comparison is there only to make the result an array as long as the
  // range, so that the function around it still sees three elements.
  const std::string zerosA = fmt::format("SUM( IF( {} < 0, 0, 0 ) )", seqA);
  const ReferenceCase cases[] = {
      {"a column before it at t", "tbl", [](CodeBuilder& b) { b.t().self("a"); },
       "INDEX(tbl[a], 1 + tbl[[#This Row], [t]])", false},
      {"a column after it at t", "tbl", [](CodeBuilder& b) { b.t().self("c"); }, "0", false},
      {"its own cell", "tbl", [](CodeBuilder& b) { b.t().self("b").integer(1).binary(NodeKind::Plus); }, "0 + 1",
       false},
      {"its own row before", "tbl", [](CodeBuilder& b) { b.t().integer(1).binary(NodeKind::Minus).self("b"); },
       "INDEX(tbl[b], 1 + tbl[[#This Row], [t]] - 1)", false},
      {"its own row, or row 0 at t = 0", "tbl",
       [](CodeBuilder& b) {
         // The index cannot be proved to lie before t: at t = 0 it is MAX( -1, 0 ) = 0, the row
         // being computed. The guard then gives 0, while at t = 2 the index 1 passes and INDEX
         // reads position 2.
         b.t().integer(1).binary(NodeKind::Minus).integer(0).call(NodeKind::SpecialFunctionMax, 2).self("b");
       },
       "IF( MAX( tbl[[#This Row], [t]] - 1, 0 ) < tbl[[#This Row], [t]], "
       "INDEX(tbl[b], 1 + MAX( tbl[[#This Row], [t]] - 1, 0 )), 0 )",
       false},
      {"a column before it, at most at t", "tbl",
       [](CodeBuilder& b) {
         // The same index needs no guard for column a, which is finished at t before b begins. It
         // is enough that the index never exceeds t, and at t = 0 it reads row 0 of a, already
         // there.
         b.t().integer(1).binary(NodeKind::Minus).integer(0).call(NodeKind::SpecialFunctionMax, 2).self("a");
       },
       "INDEX(tbl[a], 1 + MAX( tbl[[#This Row], [t]] - 1, 0 ))", false},
      {"row 0 of a column after it", "tbl", [](CodeBuilder& b) { b.integer(0).self("c"); },
       "IF( 0 < tbl[[#This Row], [t]], INDEX(tbl[c], 1), 0 )", false},
      {"a range of a column before it", "tbl",
       [](CodeBuilder& b) { b.range().ref({"tbl", "a"}, 3).call(NodeKind::SpecialFunctionSum, 1); },
       runningA.c_str(), true},
      {"a range of a column after it", "tbl",
       [](CodeBuilder& b) { b.range().ref({"tbl", "c"}, 3).call(NodeKind::SpecialFunctionSum, 1); },
       beforeC.c_str(), true},
      {"an index column", "tbl", [](CodeBuilder& b) { b.range().ref({"tbl", "t"}, 3).call(NodeKind::SpecialFunctionSum, 1); },
       "SUM( tbl[t] )", true},
      {"the table above, from its vtable", "tbl.v", [](CodeBuilder& b) { b.tn(1).ref({"tbl", "a"}); }, "0", false},
      {"a range of the table above", "tbl.v",
       [](CodeBuilder& b) { b.range().ref({"tbl", "a"}, 3).call(NodeKind::SpecialFunctionSum, 1); },
       zerosA.c_str(), true},
  };
  // tbl.v is placed before tbl, so a formula of tbl.v that reads tbl gets zeros in every row. The
  // column being written is b, between a and c.
  const std::vector<std::string> order = {"tbl.v", "tbl"};
  expectColumnFormulas(hypertables, definition, cases, ComputeOrder(order), "b");
}

// An index that is a range gives parent combination e the range's element
// e: the same element of every combination's range when they are all
// alike, which a formula restates; otherwise the column holds keelo's
// values.
TEST(AuditColumnFormula, RangesAsIndexesPickTheRowsElementOrHoldConstants) {
  // tbl has no level above it, so it has one parent combination and takes element 0 of the range.
  // tbl.v has three, numbered by t1.
  auto hypertables = hypertablesOfShapes({{"tbl", {3}}, {"tbl.v", {2, 3}}, {"rates", {4}}, {"extract", {5}}});
  TableDefinition definition;
  // The range has 4 elements, so in tbl.v row t1 = 2 takes position 1 + MOD( 2, 4 ) = 3 of
  // rates[age]. MOD wraps the number of the combination if there are more combinations than
  // elements. The value found is a zero-based index, so 1 is added before it selects the row of
  // extract.
  const ReferenceCase cases[] = {
      {"in a table", "tbl", [](CodeBuilder& b) { b.range().ref({"rates", "age"}, 4).ref({"extract", "Plancode"}); },
       "INDEX( extract[Plancode], INDEX( rates[age], 1 ) + 1 )", true},
      {"in a vtable", "tbl.v",
       [](CodeBuilder& b) { b.range().ref({"rates", "age"}, 4).ref({"extract", "Plancode"}); },
       "INDEX( extract[Plancode], INDEX( rates[age], 1 + MOD( tbl.v[[#This Row], [t1]], 4 ) ) + 1 )", true},
  };
  expectColumnFormulas(hypertables, definition, cases);

  CodeBuilder differing;
  // The range runs over t of tbl.v at the row's own t1, so each parent combination has a different
  // range and no shared element can be named.
  differing.range().tn(1).ref({"tbl", "v", "y"}, 2).ref({"extract", "Plancode"});
  auto formula = formulaForColumn(hypertables, ComputeOrder{}, "tbl.v", definition, "x", differing.column());
  ASSERT_TRUE(formula.has_value());
  // This is a successful result and not an error: the text is empty and constantsReason says why.
  // A caller has to look at the reason before it writes the text as a formula.
  EXPECT_EQ(formula->text, "");
  EXPECT_EQ(formula->constantsReason,
            "an index is a range of several elements that differs from one row of the tables above to another");
}

// Argument pieces pushed in source order, then the call.
std::string translateCall(NodeKind kind, std::vector<FormulaPiece> arguments) {
  // No argument here names a table, so the hypertables can stay empty.
  OrderedMap<Hypertable> none;
  FormulaStack stack;
  for (auto& argument : arguments) stack.push(std::move(argument));
  // The first field is the number of arguments, which tells the translator how many pieces to take
  // from the stack.
  Operator op{arguments.size(), std::nullopt, std::nullopt, 0, 1, kind, std::nullopt};
  auto piece = formulaForSpecialFunction(FormulaContext{none, "x", false}, op, stack);
  EXPECT_TRUE(piece.has_value());
  // A piece left behind would become an operand of whatever operator follows in a longer
  // expression.
  EXPECT_EQ(stack.size(), 0u);
  // The expectation above does not end the function, so this return keeps a failed translation
  // from being dereferenced below.
  if (!piece) return {};
  // A call brings its own brackets, so an operator around it must not add more. This holds for the
  // results built here, but not for the negative constants of empty ranges, which have their own
  // loop further down.
  EXPECT_EQ(piece->precedence, kAtomPrecedence);
  return piece->text;
}

// Wraps each text as an untyped atom and hands over to the overload above, so both kinds of
// argument go through the same checks.
std::string translateCall(NodeKind kind, std::vector<std::string> arguments) {
  std::vector<FormulaPiece> pieces;
  for (auto& argument : arguments) pieces.push_back(atomPiece(std::move(argument)));
  return translateCall(kind, std::move(pieces));
}

// An argument of a type, a range of `length` elements.
FormulaPiece typedPiece(std::string text, DataType type, std::uint64_t length = 0,
                        std::uint64_t precedence = kAtomPrecedence) {
  // A length of 0 means a single value and not an empty range: $rows over such a piece gives "1",
  // over one of length 3 "ROWS( x )". Empty ranges are made with emptyRangePiece instead. The
  // precedence matters for texts such as "x > 1", which need parentheses before *1 is added.
  FormulaPiece piece = atomPiece(std::move(text));
  piece.precedence = precedence;
  piece.type = type;
  piece.rangeLength = length;
  return piece;
}

TEST(AuditFunctionFormula, TemplatesKeepSourceOrderAndTheirBlanks) {
  // FLOOR.MATH and CEILING.MATH need the _xlfn. prefix in the file, since they came later than the
  // functions the format began with. The conditions of SUMIFS and LOOKUP come out last first, the
  // order in which they leave the stack; they are multiplied, so the result is the same.
  const struct {
    NodeKind kind;
    std::vector<std::string> arguments;
    const char* formula;
  } cases[] = {
      {NodeKind::SpecialFunctionYear, {"a"}, "YEAR( a )"},
      {NodeKind::SpecialFunctionMonth, {"a"}, "MONTH( a )"},
      {NodeKind::SpecialFunctionDay, {"a"}, "DAY( a )"},
      {NodeKind::SpecialFunctionFloor, {"a"}, "_xlfn.FLOOR.MATH( a )"},
      {NodeKind::SpecialFunctionCeiling, {"a"}, "_xlfn.CEILING.MATH( a )"},
      {NodeKind::SpecialFunctionMod, {"a", "b"}, "MOD( a, b )"},
      {NodeKind::SpecialFunctionOr, {"a", "b"}, "OR( a, b )"},
      {NodeKind::SpecialFunctionMin, {"a", "b"}, "MIN( a, b )"},
      {NodeKind::SpecialFunctionMax, {"a", "b"}, "MAX( a, b )"},
      {NodeKind::SpecialFunctionIf, {"c", "a", "b"}, "IF( c, a, b )"},
      {NodeKind::SpecialFunctionDate, {"y", "m", "d"}, "DATE( y, m, d )"},
      {NodeKind::SpecialFunctionDays360, {"s", "e"}, "DAYS360( s, e )"},
      {NodeKind::SpecialFunctionSum, {"x"}, "SUM( x )"},
      {NodeKind::SpecialFunctionMinRange, {"x"}, "MIN( x )"},
      {NodeKind::SpecialFunctionMaxRange, {"x"}, "MAX( x )"},
      // A single value is one row.
      {NodeKind::SpecialFunctionRows, {"x"}, "1"},
      // A condition holds where it is not 0.
      {NodeKind::SpecialFunctionSumifs, {"v", "c1"}, "SUM( IF( ( c1 <> 0 ), v, 0 ) )"},
      {NodeKind::SpecialFunctionSumifs, {"v", "c1", "c2", "c3"},
       "SUM( IF( ( c3 <> 0 ) * ( c2 <> 0 ) * ( c1 <> 0 ), v, 0 ) )"},
      {NodeKind::SpecialFunctionLookup, {"v", "c1", "c2"},
       "IFERROR( INDEX( v, MATCH( 1, IF( ( c2 <> 0 ) * ( c1 <> 0 ), {1}, {0} ), 0 ) ), 0 )"},
  };
  for (const auto& c : cases) EXPECT_EQ(translateCall(c.kind, c.arguments), c.formula) << c.formula;
}

// Arguments are taken as keelo takes them: ranges of truth values count as
// 1 and 0 (a spreadsheet's SUM skips them in an array); a lookup that
// matches no row gives the zero of the values' type; $rows counts the
// elements; $mod, $min, $max and $if convert their arguments to the wider
// type of the two they compute with: a fraction is cut for a date
// (seconds), a truth value is 1 or 0 for a number (a spreadsheet's MAX
// skips TRUE, and a result computed from one shows as TRUE).
TEST(AuditFunctionFormula, ArgumentsAreTakenAsKeeloTakesThem) {
  using enum DataType;
  // In the $mod case with a date the common type is the date's seconds, so 0.5 is cut to 0 and the
  // serial d is turned into seconds; with an i64 the common type is a float and 7.5 stays whole.
  // Conditions typed as boolean need no "<> 0", and over ranges of 3 elements the plain 1, 0 are
  // enough, where a single value needs {1}, {0}.
  const struct {
    NodeKind kind;
    std::vector<FormulaPiece> arguments;
    const char* formula;
  } cases[] = {
      {NodeKind::SpecialFunctionSum, {typedPiece("x > 1", boolean, 3, kComparisonPrecedence)}, "SUM( (x > 1)*1 )"},
      {NodeKind::SpecialFunctionMaxRange, {typedPiece("b", boolean, 3)}, "MAX( b*1 )"},
      {NodeKind::SpecialFunctionRows, {typedPiece("x", f64, 3)}, "ROWS( x )"},
      {NodeKind::SpecialFunctionSumifs, {typedPiece("b", boolean, 3), typedPiece("x = 1", boolean, 3, kComparisonPrecedence)},
       "SUM( IF( ( x = 1 ), b*1, 0 ) )"},
      {NodeKind::SpecialFunctionLookup, {typedPiece("v", f64, 3), typedPiece("c", boolean, 3)},
       "IFERROR( INDEX( v, MATCH( 1, IF( ( c ), 1, 0 ), 0 ) ), 0 )"},
      {NodeKind::SpecialFunctionLookup, {typedPiece("v", string, 3), typedPiece("c", boolean, 3)},
       "IFERROR( INDEX( v, MATCH( 1, IF( ( c ), 1, 0 ), 0 ) ), \"\" )"},
      {NodeKind::SpecialFunctionLookup, {typedPiece("v", boolean, 3), typedPiece("c", boolean, 3)},
       "IFERROR( INDEX( v, MATCH( 1, IF( ( c ), 1, 0 ), 0 ) ), FALSE )"},
      // The instant 0 as the serial of its UTC date-time.
      {NodeKind::SpecialFunctionLookup, {typedPiece("v", date, 3), typedPiece("c", boolean, 3)},
       "IFERROR( INDEX( v, MATCH( 1, IF( ( c ), 1, 0 ), 0 ) ), 0/86400 + 25569 )"},
      {NodeKind::SpecialFunctionMod, {typedPiece("0.5", f64), typedPiece("d", date)},
       "MOD( TRUNC( 0.5 ), ROUND((d - 25569)*86400, 0) )"},
      {NodeKind::SpecialFunctionMod, {typedPiece("7.5", f64), typedPiece("2", i64)}, "MOD( 7.5, 2 )"},
      {NodeKind::SpecialFunctionMax, {typedPiece("b", boolean), typedPiece("5", i64)}, "MAX( b*1, 5 )"},
      {NodeKind::SpecialFunctionIf, {typedPiece("c", boolean), typedPiece("TRUE", boolean), typedPiece("2", i64)},
       "IF( c, TRUE*1, 2 )"},
      // Two truth values give an i32 as well.
      {NodeKind::SpecialFunctionIf, {typedPiece("c", boolean), typedPiece("TRUE", boolean), typedPiece("b", boolean)},
       "IF( c, TRUE*1, b*1 )"},
  };
  for (const auto& c : cases) EXPECT_EQ(translateCall(c.kind, c.arguments), c.formula) << c.formula;
}

// A hypertable without rows has no Excel table: a call over a range of it
// is keelo's value over no rows, a constant.
TEST(AuditFunctionFormula, CallsOverRangesWithoutRowsAreKeelosValueOverNoRows) {
  using enum DataType;
  // Minimum and maximum start from the far end of their type: the largest value for a minimum, the
  // smallest for a maximum, which is 0 for usize and FALSE for boolean. The negative ones carry
  // the precedence of a negation. A function that works element by element, such as $floor, gives
  // an empty range again.
  const struct {
    NodeKind kind;
    std::vector<DataType> empty;  // argument types, each an empty range
    const char* formula;          // empty: an empty range again
    std::uint64_t precedence;
  } cases[] = {
      {NodeKind::SpecialFunctionSum, {f64}, "0", kAtomPrecedence},
      {NodeKind::SpecialFunctionSum, {boolean}, "0", kAtomPrecedence},
      {NodeKind::SpecialFunctionSumifs, {f32, boolean, boolean}, "0", kAtomPrecedence},
      {NodeKind::SpecialFunctionRows, {string}, "0", kAtomPrecedence},
      {NodeKind::SpecialFunctionLookup, {f64, boolean}, "0", kAtomPrecedence},
      {NodeKind::SpecialFunctionLookup, {string, boolean}, "\"\"", kAtomPrecedence},
      {NodeKind::SpecialFunctionLookup, {boolean, boolean}, "FALSE", kAtomPrecedence},
      {NodeKind::SpecialFunctionLookup, {date, boolean}, "0", kAtomPrecedence},
      {NodeKind::SpecialFunctionMinRange, {f64}, "1.7976931348623157E+308", kAtomPrecedence},
      {NodeKind::SpecialFunctionMaxRange, {f64}, "-1.7976931348623157E+308", kNegationPrecedence},
      {NodeKind::SpecialFunctionMinRange, {f32}, "3.4028234663852886E+38", kAtomPrecedence},
      {NodeKind::SpecialFunctionMaxRange, {i32}, "-2147483648", kNegationPrecedence},
      {NodeKind::SpecialFunctionMinRange, {i64}, "9223372036854775807", kAtomPrecedence},
      {NodeKind::SpecialFunctionMaxRange, {usize}, "0", kAtomPrecedence},
      {NodeKind::SpecialFunctionMinRange, {boolean}, "TRUE", kAtomPrecedence},
      {NodeKind::SpecialFunctionMaxRange, {boolean}, "FALSE", kAtomPrecedence},
      {NodeKind::SpecialFunctionFloor, {f64}, "", kAtomPrecedence},
  };
  OrderedMap<Hypertable> none;
  for (const auto& c : cases) {
    FormulaStack stack;
    // Every argument is empty, the conditions of SUMIFS and LOOKUP included, as they are when all
    // of them read the same table.
    for (DataType type : c.empty) stack.push(emptyRangePiece(type));
    // The translator is called directly because translateCall expects the precedence of an atom,
    // which the negative constants do not have.
    Operator op{c.empty.size(), std::nullopt, std::nullopt, 0, 1, c.kind, std::nullopt};
    auto piece = formulaForSpecialFunction(FormulaContext{none, "x", false}, op, stack);
    ASSERT_TRUE(piece.has_value()) << c.formula;
    EXPECT_EQ(stack.size(), 0u);
    EXPECT_EQ(piece->text, c.formula);
    // Text and flag have to agree: an empty text without the flag would be put into a larger
    // formula as a missing operand.
    EXPECT_EQ(piece->emptyRange, std::string_view(c.formula).empty()) << c.formula;
    EXPECT_EQ(piece->precedence, c.precedence) << c.formula;
    // keelo's date is a count of seconds.
    if (piece->type == DataType::date) {
      // The constant is 0 seconds. A lookup over date cells that do exist ends in a serial
      // instead, "0/86400 + 25569", so a reader of the piece has to go by dateForm and not by the
      // type alone.
      EXPECT_EQ(piece->dateForm, DateForm::seconds);
    }
  }
}

// Whole columns: the reference to a hypertable without rows leaves nothing
// that names it, comparisons carry the emptiness into the call, and what is
// computed over the call's value stays.
TEST(AuditColumnFormula, RangesOverHypertablesWithoutRowsNameNoTable) {
  // claims exists but has no rows, while carvm, where two of the formulas stand, has two.
  auto hypertables = hypertablesOfShapes({{"carvm", {2}}, {"claims", {0}}});
  TableDefinition definition;
  const ReferenceCase cases[] = {
      {"conditional sum", "carvm",
       [](CodeBuilder& b) {
         // Only the left side of the comparison is an empty range; the row's own t is a single
         // value. The result still counts as empty, so the call sees two empty arguments and
         // becomes 0.
         b.range().ref({"claims", "amount"}, 0).range().ref({"claims", "policy"}, 0).t().binary(NodeKind::Eq);
         b.call(NodeKind::SpecialFunctionSumifs, 2);
       },
       "0", false},
      {"rows among other terms", "carvm",
       [](CodeBuilder& b) {
         // Only the call turns into a constant. The addition around it is written out as usual and
         // not folded, hence "0 + ...".
         b.range().ref({"claims", "policy"}, 0).call(NodeKind::SpecialFunctionRows, 1);
         b.t().binary(NodeKind::Plus);
       },
       "0 + carvm[[#This Row], [t]]", false},
      {"a column that is the range itself", "claims",
       [](CodeBuilder& b) { b.range().ref({"claims", "amount"}, 0); }, "NA()", false},
  };
  // None of these is an array formula: once the empty ranges are gone, no array is left to
  // evaluate.
  expectColumnFormulas(hypertables, definition, cases);
}

TEST(AuditFunctionFormula, TextsUpTo8192BytesFit) {
  // "SUM( " + x + " )" is 7 bytes more than x.
  EXPECT_EQ(translateCall(NodeKind::SpecialFunctionSum, {std::string(8185, 'x')}).size(), 8192u);

  OrderedMap<Hypertable> none;
  FormulaStack stack;
  // One byte more than the longest text that fits: 8186 + 7 = 8193.
  stack.push(atomPiece(std::string(8186, 'x')));
  Operator sum{1, std::nullopt, std::nullopt, 0, 1, NodeKind::SpecialFunctionSum, std::nullopt};
  // Called directly, since translateCall expects success. The limit is reported as an error, and
  // the text is not cut short.
  auto piece = formulaForSpecialFunction(FormulaContext{none, "x", false}, sum, stack);
  ASSERT_FALSE(piece.has_value());
  EXPECT_EQ(piece.error(), Error::NoSpaceLeft);
}

// The examples of the template module, through whole column code.
TEST(AuditColumnFormula, TemplateModuleColumns) {
  // The stride of t2 in the projection is 1001*2 = 2002, the factor expected in the maximum below.
  auto hypertables = hypertablesOfShapes({{"carvm", {2}},
                                          {"policy_metadata", {2}},
                                          {"carvm.wd_paths.projection", {1001, 2, 2}},
                                          {"plan_code_values", {22}},
                                          {"extract", {2}}});
  TableDefinition definition;
  ASSERT_TRUE(definition.addWorkColumn(DataType::i64, 1).has_value());  // the lookup's result

  CodeBuilder maxNoWithdrawal;
  // Takes all 1001 months at t1 = 0 for the policy in the row. In row t = 1 the block runs from 1
  // + 2002 = 2003 to 3003, consecutive rows, so the from:to form is used.
  maxNoWithdrawal.range().integer(0).t().ref({"carvm", "wd_paths", "projection", "pv_benefit"}, 1001);
  maxNoWithdrawal.call(NodeKind::SpecialFunctionMaxRange, 1);
  auto formula =
      formulaForColumn(hypertables, ComputeOrder{}, "carvm", definition, "max_pv_no_wd", maxNoWithdrawal.column());
  ASSERT_TRUE(formula.has_value());
  EXPECT_EQ(formula->text,
            "MAX( INDEX( carvm.wd_paths.projection[pv_benefit], 1 + carvm[[#This Row], [t]]*2002 ):"
            "INDEX( carvm.wd_paths.projection[pv_benefit], 1 + carvm[[#This Row], [t]]*2002 + 1000 ) )");
  EXPECT_TRUE(formula->arrayFormula);

  CodeBuilder windowMonth(DataType::i64);
  windowMonth.range().ref({"plan_code_values", "Window Month"}, 22);
  // The range is compared with a single INDEX read from extract, so the condition has 22 elements
  // and the branches of the IF can be plain 1 and 0.
  windowMonth.range().ref({"plan_code_values", "Plan Code"}, 22).t().ref({"extract", "Plancode"});
  windowMonth.binary(NodeKind::Eq).call(NodeKind::SpecialFunctionLookup, 2);
  formula = formulaForColumn(hypertables, ComputeOrder{}, "policy_metadata", definition, "window_month",
                             windowMonth.column());
  ASSERT_TRUE(formula.has_value());
  EXPECT_EQ(formula->text,
            "IFERROR( INDEX( plan_code_values[Window Month], MATCH( 1, IF( ( plan_code_values[Plan Code] = "
            "INDEX( extract[Plancode], policy_metadata[[#This Row], [t]] + 1 ) ), 1, 0 ), 0 ) ), 0 )");
  EXPECT_TRUE(formula->arrayFormula);
}

TEST(AuditColumnFormula, IntegerColumnsTruncateFloatResults) {
  auto hypertables = hypertablesOfShapes({{"t", {1}}});
  TableDefinition definition;
  // Work columns are numbered from 0 in the order they are added, and resultIn below refers to
  // these numbers. Another column added in front would shift the types of all the cases.
  ASSERT_TRUE(definition.addWorkColumn(DataType::usize, 1).has_value());  // t
  ASSERT_TRUE(definition.addWorkColumn(DataType::f32, 1).has_value());    // 1: a quotient
  ASSERT_TRUE(definition.addWorkColumn(DataType::i64, 1).has_value());    // 2: a sum of integers

  // TRUNC is added only where a float result goes into an integer column: 7 / 2 is 3.5 and is
  // stored as 3. A float column keeps the quotient, and a sum of integers needs no cut.
  const struct {
    DataType stored;
    bool divide;
    const char* formula;
  } cases[] = {
      {DataType::i64, true, "TRUNC( 7 / 2 )"},
      {DataType::i32, true, "TRUNC( 7 / 2 )"},
      {DataType::f64, true, "7 / 2"},
      {DataType::i64, false, "7 + 2"},
  };
  for (const auto& c : cases) {
    CodeBuilder code(c.stored);
    // The result type is read from the work column: number 1 is the f32 of the quotient, number 2
    // the i64 of the sum.
    code.integer(7).integer(2).binary(c.divide ? NodeKind::Div : NodeKind::Plus).resultIn(c.divide ? 1 : 2);
    auto formula = formulaForColumn(hypertables, ComputeOrder{}, "t", definition, "x", code.column());
    ASSERT_TRUE(formula.has_value());
    EXPECT_EQ(formula->text, c.formula);
  }
  // A float literal alone in an integer column.
  CodeBuilder literal(DataType::i32);
  // No operator and so no work column is involved here; the type of the literal itself calls for
  // the cut, and 2.5 is stored as 2.
  literal.real(2.5);
  auto formula = formulaForColumn(hypertables, ComputeOrder{}, "t", definition, "x", literal.column());
  ASSERT_TRUE(formula.has_value());
  EXPECT_EQ(formula->text, "TRUNC( 2.5 )");
}

TEST(AuditValueFormula, OneElementValuesBecomeSpreadsheetConstants) {
  // Numbers lose trailing zeros and gain a leading one, and quotes inside a text are doubled. An
  // empty text is still written as two quotes, so it stays an operand.
  const struct {
    void (*build)(CodeBuilder&);
    const char* text;
  } cases[] = {
      {[](CodeBuilder& b) { b.boolean(true); }, "TRUE"},
      {[](CodeBuilder& b) { b.boolean(false); }, "FALSE"},
      {[](CodeBuilder& b) { b.integer(12); }, "12"},
      {[](CodeBuilder& b) { b.integer(-3); }, "-3"},
      {[](CodeBuilder& b) { b.real(1.50); }, "1.5"},
      {[](CodeBuilder& b) { b.real(100.0); }, "100"},
      {[](CodeBuilder& b) { b.real(.015); }, "0.015"},
      {[](CodeBuilder& b) { b.text("B"); }, "\"B\""},
      {[](CodeBuilder& b) { b.text(""); }, "\"\""},
      {[](CodeBuilder& b) { b.text("say \"hi\""); }, "\"say \"\"hi\"\"\""},
  };
  for (const auto& c : cases) {
    CodeBuilder builder;
    c.build(builder);
    FormulaStack stack;
    // Takes the value straight from the last item of the code, without going through
    // formulaForColumn.
    ASSERT_TRUE(formulaForValueItem(builder.column().code.back().value(), stack).has_value());
    ASSERT_EQ(stack.size(), 1u);
    FormulaPiece piece = stack.take();
    EXPECT_EQ(piece.text, c.text);
    // Holds for -3 as well. It can stand before ^ without parentheses, because a spreadsheet reads
    // "-3 ^ 2" as (-3)^2.
    EXPECT_EQ(piece.precedence, kAtomPrecedence);
  }

  // An f32 value writes the shortest text of its own type.
  auto tenth = Column::create(DataType::f32, {1});
  ASSERT_TRUE(tenth.has_value());
  // 0.1f is not the double 0.1: widened to a double it would print as 0.10000000149011612.
  tenth->as<float>()[0] = 0.1f;
  FormulaStack stack;
  ASSERT_TRUE(formulaForValueItem(*tenth, stack).has_value());
  EXPECT_EQ(stack.take().text, "0.1");

  // A 256-byte cell without NUL is taken whole.
  const std::string full(StringCell::kSize, 'q');
  // The temporary builder is gone at the end of this statement, so the piece must hold its own
  // copy of the text that is compared next.
  ASSERT_TRUE(formulaForValueItem(CodeBuilder().text(full).column().code.back().value(), stack).has_value());
  EXPECT_EQ(stack.take().text, "\"" + full + "\"");
}

TEST(AuditValueFormula, PathNamesComeBareAndOpenBoundsEmpty) {
  CodeBuilder builder;
  builder.names({"carvm", "time", "policy_month"});
  builder.range();
  FormulaStack stack;
  for (const RpnItem& item : builder.column().code) {
    // Operators in the code are skipped, since only values go through formulaForValueItem.
    if (item.isValue()) {
      ASSERT_TRUE(formulaForValueItem(item.value(), stack).has_value());
    }
  }
  // Three names and the two bounds of the range. They come off in reverse, the bounds first and
  // the outermost name last.
  ASSERT_EQ(stack.size(), 5u);
  EXPECT_EQ(stack.take().text, "");
  EXPECT_EQ(stack.take().text, "");
  EXPECT_EQ(stack.take().text, "policy_month");
  EXPECT_EQ(stack.take().text, "time");
  EXPECT_EQ(stack.take().text, "carvm");
}

TEST(AuditValueFormula, NumericValuesOfSeveralElementsAreRefused) {
  auto value = Column::create(DataType::i64, {3});
  ASSERT_TRUE(value.has_value());
  FormulaStack stack;
  // Starts just before the call, so the captured text is the message of this call alone.
  test::StandardErrorCapture capture;
  auto pushed = formulaForValueItem(*value, stack);
  std::string messages = capture.text();
  ASSERT_FALSE(pushed.has_value());
  EXPECT_EQ(pushed.error(), Error::NotImplemented);
  // The refused value leaves nothing behind, not even an empty piece.
  EXPECT_EQ(stack.size(), 0u);
  EXPECT_EQ(messages, "error: Inline arrays, e.g. **my_column: [0, 1, 7];** are not supported yet.\n");
}

TEST(AuditExpressionFormula, ItemsWithoutTranslationAreReported) {
  OrderedMap<Hypertable> none;
  for (NodeKind kind : {NodeKind::Lparen, NodeKind::ArrayRef, NodeKind::Colon, NodeKind::SpecialFunctionNot}) {
    FormulaContext context{none, "x", false};
    FormulaStack stack;
    // Gives the operator the one operand it asks for, so the failure is due to its kind and not to
    // an empty stack.
    stack.push(atomPiece("a"));
    test::StandardErrorCapture capture;
    auto translated = formulaForExpression(context, Operator{1, std::nullopt, std::nullopt, 0, 1, kind, std::nullopt},
                                           stack);
    std::string messages = capture.text();
    ASSERT_FALSE(translated.has_value());
    EXPECT_EQ(translated.error(), Error::NotImplemented);
    EXPECT_EQ(messages, fmt::format("error: TODO .{}\n", nodeKindTagName(kind)));
  }
}

// The element type of the column follows from the C++ type, so literalOf<float> makes an f32
// column and literalOf<bool> a boolean one.
template <class T>
Column literalOf(std::initializer_list<T> values) {
  auto column = Column::create(dataTypeOf<T>, {values.size()});
  EXPECT_TRUE(column.has_value());
  std::size_t i = 0;
  // The word template is required here because the type of column depends on T.
  for (const T& value : values) column->template as<T>()[i++] = value;
  return std::move(*column);
}

TEST(AuditLiteralFormula, ArrayConstantPickedByTheRowsOwnIndex) {
  // The index counts from 0 and INDEX from 1, hence the + 1: in row t = 3 the first case picks the
  // fourth element, 7. Texts are joined by a bare comma, numbers and truth values by a comma and a
  // blank.
  const struct {
    Column literal;
    const char* formula;
  } cases[] = {
      {literalOf<std::int64_t>({8, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0}),
       "INDEX( {8, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0}, surrender_charge_schedule[[#This Row], [t]] + 1 )"},
      {literalOf<StringCell>({StringCell::fromText("a"), StringCell::fromText("b")}),
       "INDEX( {\"a\",\"b\"}, surrender_charge_schedule[[#This Row], [t]] + 1 )"},
      {literalOf<bool>({true, false}), "INDEX( {TRUE, FALSE}, surrender_charge_schedule[[#This Row], [t]] + 1 )"},
      {literalOf<float>({0.1f, 2.5f}), "INDEX( {0.1, 2.5}, surrender_charge_schedule[[#This Row], [t]] + 1 )"},
  };
  for (const auto& c : cases) {
    auto formula = formulaForLiteralColumn("surrender_charge_schedule", c.literal);
    ASSERT_TRUE(formula.has_value());
    EXPECT_EQ(*formula, c.formula);
  }
}

TEST(AuditLiteralFormula, DatesBecomeSerialNumbersOfTheirLocalDateTime) {
  // Must come before mktime, which reads the time zone of the process; otherwise the instants
  // would depend on the machine.
  test::TimeZone tokyo("Asia/Tokyo");
  std::tm midnight{};
  midnight.tm_year = 2024 - 1900;
  midnight.tm_mon = 8;
  midnight.tm_mday = 30;
  // Leaves it to mktime to find out whether summer time applies. Months count from 0, so tm_mon =
  // 8 is September.
  midnight.tm_isdst = -1;
  const auto localMidnight = static_cast<Date>(std::mktime(&midnight));
  // Nine hours later the local clock shows 09:00, which is 32400/86400 = 0.375 of a day, the
  // fraction expected in the second serial.
  const auto utcMidnight = static_cast<Date>(static_cast<std::int64_t>(localMidnight) + 9 * 3600);
  auto formula = formulaForLiteralColumn("d", literalOf<Date>({localMidnight, utcMidnight}));
  ASSERT_TRUE(formula.has_value());
  // 2024-09-30 is day 45565; 00:00 UTC is 09:00 in Tokyo.
  EXPECT_EQ(*formula, "INDEX( {45565, 45565.375}, d[[#This Row], [t]] + 1 )");
}

TEST(AuditLiteralFormula, TextsUpTo8192BytesFit) {
  Column literal = literalOf<std::int64_t>({1, 2, 3});
  // Measures the formula with a name of one letter. The name occurs once in the text, so each
  // further letter adds exactly one byte.
  auto base = formulaForLiteralColumn("p", literal);
  ASSERT_TRUE(base.has_value());
  const std::size_t room = kFormulaCapacity - base->size();
  // The one letter already counted plus the room left fills the capacity exactly; the name below
  // with one letter more goes over it.
  auto longest = formulaForLiteralColumn(std::string(1 + room, 'p'), literal);
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->size(), kFormulaCapacity);
  auto tooLong = formulaForLiteralColumn(std::string(2 + room, 'p'), literal);
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace keelo

// Every diagnostic of the expression compiler through `keelo run`: the error
// line on standard error and in the log file, and the outcome line.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo {
namespace {

using namespace std::string_literals;
using test::RunResult;
using test::TempDir;

// One refused expression. The test splices type and expression into the module text of moduleFor,
// runs keelo on it and compares standard error and the log with line and error, so a case holds
// just what differs from one run to the next.
struct RunDiagnosticCase {
  std::string name;
  std::string type;        // of column x.a
  std::string expression;  // x.a's expression, from line 14 column 7
  // Kept without a prefix, because standard error puts "error: " before it and the log file "[err]
  // ".
  std::string line;        // the one error line
  // The bare error name, which the outcome line prints after "error.".
  std::string error;
};

// Tables src (12 rows) and small (10 rows) run before x; later is declared
// after it and has not run when x is compiled.
std::string moduleFor(const RunDiagnosticCase& c) {
  // The expected positions depend on this layout. Thirteen lines come before the expression (four
  // for src, four for small, then five of x), and six blanks indent it, which gives 14:7. A line
  // added above it, or a different indent, shifts the position in every case. The expression
  // brings its own semicolon. The row counts of src and small differ so that a range over one
  // cannot match a range over the other: messages show 12 against 10.
  return "table src {\n"
         "  nrows: 12;\n"
         "  columns: { x <float>: t; s <string>: 'a'; n <int>: t; }\n"
         "}\n"
         "table small {\n"
         "  nrows: 10;\n"
         "  columns: { x <float>: t; }\n"
         "}\n"
         "table x {\n"
         "  nrows: 3;\n"
         "  columns: {\n"
         "    first <int>: t;\n"
         "    a <" +
         c.type +
         ">:\n"
         "      " +
         c.expression +
         "\n"
         "  }\n"
         "}\n"
         "table later {\n"
         "  nrows: 2;\n"
         "  columns: { c <float>: 1; }\n"
         "}\n";
}

// Joins count references with plus signs; a count of 0 still gives one. Each reference result
// takes a work column of its own and t takes another, so 256 references need 257 columns, one more
// than the limit of 256.
std::string manyReferences(std::size_t count) {
  std::string text = "src.x[t]";
  for (std::size_t i = 1; i < count; ++i) text += " + src.x[t]";
  return text + ";";
}

// Errors found while parsing mostly name the offending token, while those of the type rules name
// the expression's first token, 14:7. In "$sum();" the dollar sign stands in column 7, the name in
// 8 to 10 and the parenthesis in 11, so the missing term is reported at 14:12. The s suffix on the
// NUL case keeps the whole literal; a plain conversion from a character pointer would end the text
// at the NUL. The integer case is 2^63, one above the largest signed 64-bit value, and 400 nines
// exceed the range of a double.
const std::vector<RunDiagnosticCase> kCases = {
    // Grammar and calls.
    {"operation_expected", "float", "1 2;", "Expected an expression at line 14:9. Got: 2.",
     "TableColumnExpressionOperationExpected"},
    {"term_expected", "float", "$sum();", "Expected an expression at line 14:12. Got: ')'.",
     "TableColumnExpressionTermExpected"},
    {"unknown_function", "float", "$foo(1);",
     "Invalid special function 'foo' in table column expression at line 14:8.",
     "TableColumnExpressionSpecialFunctionUnrecognized"},
    {"too_few_arguments", "float", "$if(1, 2);",
     "Function if got the wrong number parameters at line 14:15. Got: '2', Required: '3', Max: '3'.",
     "SpecialFunctionWrongNumberOfParameters"},
    {"too_many_arguments", "float", "$mod(1, 2, 3);", "Expected Rparen at line 14:18. Got '3'.",
     "UnexpectedToken"},
    {"partial_range", "float", "$sum(src.x[1:5]);", "Partial ranges are not supported at line 14:19.",
     "NotImplemented"},
    // Primaries and references.
    {"string_too_long", "string", "'" + std::string(255, 'a') + "';",
     "String literal is too long at line 14:7. Max: 256, Got: 257.", "TableColumnStringTooLong"},
    // A string cell ends at its first NUL byte.
    {"string_nul_byte", "bool", "src.s[t] == 'a\0b';"s,
     "String literal 'a\\x00b' at line 14:19 holds a NUL byte, which would cut it short.",
     "TextHoldsNulByte"},
    {"integer_overflow", "int", "9223372036854775808;",
     "Invalid integer format at line 14:7. Got '9223372036854775808'.", "Overflow"},
    {"float_overflow", "float", std::string(400, '9') + ".5;",
     "Invalid float format at line 14:7. Got '" + std::string(400, '9') + ".5'.", "Overflow"},
    {"index_level_too_high", "int", "t1;",
     "Index t1 at line 14:7 reads the rows of enclosing table 1, but the table is nested in 0 tables.",
     "TableIndexLevelTooHigh"},
    {"self_range", "float", "self.first[:];",
     "Ranges are not supported in self references. See reference to table column 'first' at line 14:12.",
     "TableColumnSelfrefInvalid"},
    {"self_not_found", "float", "self.nope[t];", "Column 'nope' not found in self table at line 14:12.",
     "TableColumnSelfrefNotFound"},
    {"single_name", "float", "src[t];",
     "Reference to src is invalid at line 14:7. Multiple ids are required. Use 'self.col_name' to refer to a "
     "tables "
     "own columns.",
     "HypertableRefWrongNumberOfIndices"},
    {"table_not_found", "float", "nope.x[t];",
     "Table 'nope' not found, referenced in expression at line 14:7.", "TableColumnSelfrefNotFound"},
    {"column_not_found", "float", "src.nope[t];",
     "Column'nope' not found in table 'src', referenced in expression at line 14:7.",
     "TableColumnSelfrefNotFound"},
    {"too_many_indices", "float", "$sum(src.x[:, :]);",
     "Reference to 'src' got too many indices at line 14:19. Got: 2, Expected: '1' .",
     "HypertableRefWrongNumberOfIndices"},
    {"wrong_number_of_indices", "float", "src.x[t, 1];",
     "reference to src expects 1 indices at line 14:17. Got '2' .", "HypertableRefWrongNumberOfIndices"},
    {"dot_or_bracket", "float", "src + 1;", "Expected a dot '.' or a left bracket '[' at line 14:11. Got +",
     "TableColumnExpressionRefNamesDotLbraceExpected"},
    {"table_not_run_yet", "float", "later.c[t];",
     "Table 'later' has no rows yet, referenced in expression at line 14:7. Declare it before the tables "
     "that read "
     "it.",
     "TableReferenceNotComputed"},
    // Final value and work columns.
    {"string_value", "float", "'abc';",
     "Expression at line 14:7 has a string value, but the column type .f64 is not compatible. Use type "
     "<string>.",
     "TableColumnExpressionMissingValue"},
    {"not_a_string", "string", "1;",
     "Expression at line 14:7 has type .i64, but the column type is string. Consider changing the column to "
     "a "
     "compatible type.",
     "TableColumnExpressionMissingValue"},
    {"range_value", "float", "src.x[:];",
     "Expression at line 14:7 has 12 elements, but a column takes one value per row. Reduce the range, e.g. "
     "with "
     "$sum or $lookup.",
     "ExpressionRangeInvalid"},
    {"work_columns_exceeded", "float", manyReferences(256),
     "Expression at line 14:7 needs more than 256 work columns in its table. Split it over several columns.",
     "TableWorkColumnsExceeded"},
    // Operators.
    {"arithmetic_range", "float", "src.x[:] + 1;",
     "Operator 'Plus' cannot accept a range at line 14:7. Got number of elements Left: 12 and Right: 1.",
     "ExpressionRangeInvalid"},
    {"arithmetic_string", "float", "'a' * 2;",
     "Operator 'Times' requires two numeric types at line 14:7. Got Left: string and Right: i64.",
     "ExpressionDatatypeInvalid"},
    {"comparison_ranges", "int", "$sum(src.x[:] == small.x[:]);",
     "Operator 'Eq' got mismatched ranges at line 14:7. Got number of elements Left: 12 and Right: 10.",
     "ExpressionRangeInvalid"},
    {"comparison_strings", "bool", "'a' != 'b';",
     "Operator 'Neq' requires both numeric types (both strings is OK for '==') at line 14:7. Got Left: "
     "string and "
     "Right: string.",
     "ExpressionDatatypeInvalid"},
    {"negative_date", "float", "-$date(2024, 1, 1);", "Cannot take a negative of type .date at line 14:7.",
     "UnaryMinusRequiresNumeric"},
    {"negative_range", "float", "$sum(-src.x[:]);",
     "Operator 'UnaryMinus' cannot accept a range at line 14:7. Got number of elements: 12.",
     "ExpressionRangeInvalid"},
    {"self_index_string", "float", "self.first['x'];",
     "Self reference requires a numeric index in expression at line 14:7. Got Left: string.",
     "ExpressionDatatypeInvalid"},
    {"table_index_string", "float", "src.x['x'];",
     "Table reference requires a numeric index in expression at line 14:7. Got Left: string.",
     "ExpressionDatatypeInvalid"},
    // Element-wise special functions.
    {"year_not_date", "int", "$year(t);",
     "Got a non-date parameter of type .usize to function .SpecialFunctionYear at line 14:7.",
     "SpecialFunctionWrongParameterType"},
    {"floor_string", "int", "$floor('a');",
     "Special function floor (or ceiling) received an invalid parameter types at line 14:7. Got: .string.",
     "SpecialFunctionWrongParameterType"},
    {"date_day", "date", "$date(1, 2, 'a');",
     "Expected a numeric day parameter to function 'date' at line 14:7. Got: .string.",
     "SpecialFunctionWrongParameterType"},
    {"date_month", "date", "$date(1, 'a', 3);",
     "Expected a numeric month parameter to function 'date' at line 14:7. Got: .string.",
     "SpecialFunctionWrongParameterType"},
    {"date_year", "date", "$date('a', 2, 3);",
     "Expected a numeric year parameter to function 'date' at line 14:7. Got: .string.",
     "SpecialFunctionWrongParameterType"},
    {"days360_end", "int", "$days360(1, 2);",
     "Got a end_date parameter of type .i64 to function .SpecialFunctionDays360 at line 14:7. Expected type "
     "'date'.",
     "SpecialFunctionWrongParameterType"},
    {"days360_start", "int", "$days360(1, $date(2024, 1, 1));",
     "Got a start_date parameter of type .i64 to function days360 at line 14:7. Expected type 'date'.",
     "SpecialFunctionWrongParameterType"},
    {"if_condition", "int", "$if('a', 1, 2);",
     "Function 'if' expected a numeric condition at line 14:7. Got: .string.",
     "SpecialFunctionWrongParameterType"},
    {"if_values", "int", "$if(1, 'a', 2);",
     "Function 'if' received mismatched types at line 14:7. Value if true: .string, Value if false: .i64.",
     "SpecialFunctionWrongParameterType"},
    {"or_first", "bool", "$or('a', 1);",
     "Got first parameter of type .string to function '$or' at line 14:7. Expected numeric type.",
     "SpecialFunctionWrongParameterType"},
    {"or_second", "bool", "$or(1, 'a');",
     "Got a second parameter of type .string to function $or at line 14:7. Expected numeric type.",
     "SpecialFunctionWrongParameterType"},
    {"mod_first", "int", "$mod('a', 1);",
     "Got a first parameter of type .string to function $mod at line 14:7. Expected numeric type.",
     "SpecialFunctionWrongParameterType"},
    {"max_second", "int", "$max(1, 'a');",
     "Got a second parameter of type .string to function $max at line 14:7. Expected numeric type.",
     "SpecialFunctionWrongParameterType"},
    {"range_in_max", "int", "$max(0, src.x[:]);",
     "Function '$max' cannot accept a range in parameter 2 at line 14:7. Got number of elements: 12. Reduce "
     "the range, e.g. with $sum or $lookup.",
     "SpecialFunctionWrongParameterType"},
    {"range_in_if_condition", "int", "$if(src.x[:] > 4, 1, 2);",
     "Function '$if' cannot accept a range in parameter 1 at line 14:7. Got number of elements: 12. Reduce "
     "the range, e.g. with $sum or $lookup.",
     "SpecialFunctionWrongParameterType"},
    // Aggregate and lookup functions.
    {"sum_string", "float", "$sum(src.s[:]);",
     "Expected a numeric value parameter to function '$sum' at line 14:7. Got: .string.",
     "SpecialFunctionWrongParameterType"},
    {"lookup_mask", "float", "$lookup(src.x[:], src.s[:]);",
     "Function '.SpecialFunctionLookup' received a non-numeric mask in parameter 2 at line 14:7. Got: "
     ".string.",
     "SpecialFunctionWrongParameterType"},
    {"lookup_lengths", "float", "$lookup(src.x[:], small.x[:] > 0);",
     "Function '.SpecialFunctionLookup' received mismatched parameter array lengths at line 14:7. Value "
     "length: 12, "
     "Condition 1 length: 10.",
     "SpecialFunctionMismatchedParameterShape"},
    {"sumifs_value", "float", "$sumifs(src.s[:], src.x[:] > 0);",
     "Function 'sumifs' received a non-numeric type .string in the first parameter at line 14:7.",
     "SpecialFunctionWrongParameterType"},
};

// Adds nothing to the gtest base; it exists to give the parameterised test a suite name and its
// parameter type.
class ExprRunDiagnostics : public testing::TestWithParam<RunDiagnosticCase> {};

// Runs the whole program once per case and compares complete texts, not fragments, so a second
// error line, a missing info line or a changed order fails the case too.
TEST_P(ExprRunDiagnostics, ErrorLineLogFileAndOutcome) {
  const RunDiagnosticCase& c = GetParam();
  // A directory per case keeps the runs apart: the model and log file names are the same in every
  // case.
  TempDir dir;
  test::writeFile(dir.file("model.morl"), moduleFor(c));
  // The program runs inside the temporary directory and gets a relative path, so its messages read
  // model.morl and hold no path that changes between runs.
  RunResult result = test::runKeelo({"run", "model.morl"}, dir.path());
  // src and small have run and been written when x is compiled.
  EXPECT_EQ(
      result.standardError,
      "info: Running model.morl\ninfo: Writing hypertable src.\ninfo: Writing hypertable small.\nerror: " +
          c.line + "\nerror: Got an error running model.morl: error." + c.error + "\n");
  // A refused expression ends the run with status 1 and leaves standard output empty, as the
  // diagnostics go to standard error.
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput, "");
  // The log holds the lines of the run itself. The opening "Running" line and the closing outcome
  // line appear on standard error but not here.
  EXPECT_EQ(test::readFile(dir.file("LOG -- model.txt")),
            "[info] Writing hypertable src.\n[info] Writing hypertable small.\n[err] " + c.line + "\n");
}

// kCases is built at namespace scope earlier in this file, so it is filled before gtest copies the
// cases from it.
INSTANTIATE_TEST_SUITE_P(Expr, ExprRunDiagnostics, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RunDiagnosticCase>& info) {
                           // The case name becomes part of the test name. gtest wants such names
                           // unique and made of letters, digits and underscores, so a new case
                           // must keep to that.
                           return info.param.name;
                         });

// A vtable two levels down reads its enclosing tables' rows with t1 and t2,
// and a reference to a vtable instance takes one index per axis.
TEST(ExprRun, NestedIndicesAndVtableReferencesCompile) {
  // Three levels of nesting, each adding a decimal place to v so that a swapped index shows in the
  // totals: t counts inner rows, t1 middle rows and t2 outer rows.
  TempDir dir;
  // A reference lists its indices from the innermost table outwards. In middle, inner.v[:, t, t1]
  // means both inner rows, the current middle row and the current outer row. In outer, middle.w[:,
  // t] sums the three middle rows of the current outer row. For r = 1 the values of w are 201, 221
  // and 241, which add up to 663.
  test::writeFile(dir.file("model.morl"),
                  "vtable inner {\n  nrows: 2;\n  columns: { v <int>: t + 10 * t1 + 100 * t2; }\n}\n"
                  "vtable middle {\n  nrows: 3;\n  vtable: { source: inner; }\n"
                  "  columns: { w <int>: $sum(outer.middle.inner.v[:, t, t1]); }\n}\n"
                  "table outer {\n  nrows: 2;\n  vtable: { source: middle; }\n"
                  "  columns: { total <int>: $sum(outer.middle.w[:, t]); }\n}\n");
  // CSV output lets the test compare the result as plain text; the file is named after the model
  // and the table.
  RunResult result = test::runKeelo({"run", "model.morl", "--out-ft", "csv"}, dir.path());
  // The vtables get no "Writing" line of their own; just the top-level table is announced.
  EXPECT_EQ(
      result.standardError,
      "info: Running model.morl\ninfo: Writing hypertable outer.\ninfo: Completed run of model.morl.\n");
  EXPECT_EQ(result.exitStatus, 0);
  // middle.w of outer row r, middle row m: v(0) + v(1) = 2 * (10 m + 100 r) + 1;
  // outer.total of row r: the sum over m of 0 ... 2: 6 * 100 r + 60 + 3.
  EXPECT_EQ(test::readFile(dir.file("model.outer.csv")), "t,total\n0,63\n1,663");
}

// A vtable is compiled where it first runs, two levels down; run again
// directly under a table, its t2 names a level that is not there.
TEST(ExprRun, AnIndexBeyondTheTablesOfALaterRunIsRefusedWhereItStands) {
  // The expression of v is legal in one place and not in the other. Under a, v sits in w, so t1 is
  // a row of w and t2 a row of a. Under b, v has b alone around it and t2 has nothing to read. The
  // check must therefore be made again for a later run, not just when v is first compiled.
  TempDir dir;
  test::writeFile(dir.file("model.morl"),
                  "vtable v { nrows: 1; columns: { c <int>: t1 + t2; } }\n"
                  "vtable w { nrows: 1; vtable: { source: v; } columns: { d <int>: 1; } }\n"
                  "table a { nrows: 1; vtable: { source: w; } columns: { x <int>: 1; } }\n"
                  "table b { nrows: 1; vtable: { source: v; } columns: { y <int>: 1; } }\n");
  RunResult result = test::runKeelo({"run", "model.morl", "--out-ft", "csv"}, dir.path());
  // Table a has been written before b fails. The message names the instance, b.v, because the same
  // v was accepted under a, and there is no "Completed" line.
  EXPECT_EQ(result.standardError,
            "info: Running model.morl\ninfo: Writing hypertable a.\n"
            "error: Index t2 at line 1:47 reads the rows of enclosing table 2, but table 'b.v' is nested in "
            "1 tables.\n"
            "error: Got an error running model.morl: error.TableIndexLevelTooHigh\n");
  EXPECT_EQ(result.exitStatus, 1);
}

// The index 2*t + self.b[t] after a range: the self reference must not
// overwrite 2*t before the sum reads it (which gave 2*b[t]). A bool index
// reads as row 0 or 1, in self and table references alike.
TEST(ExprRun, IndicesAfterARangeAndBoolIndicesComputeTheirRows) {
  // The expected rows tell apart the index orders and the reads of rows not yet computed, so the
  // values below are worth working through before changing a column.
  TempDir dir;
  // The column index of s is 2*t + b[t], which is 0 + 1 = 1 in the first step and 2 + 1 = 3 in the
  // second; both are rows of p, which has four. Table p stands before q because q reads it. Within
  // q the order matters as well: flag comes before r, which uses it as an index, and r before u,
  // which at step 1 already reads r[1] as 11 and gives 1 + 11 = 12.
  test::writeFile(dir.file("model.morl"),
                  "vtable v { nrows: 5; columns: { x <int>: t + 10 * t1; } }\n"
                  "table p { nrows: 4; vtable: { source: v; } columns: { y <int>: 0; } }\n"
                  "table q { nrows: 2; columns: {\n"
                  "  b <int>: 1;\n"
                  "  s <int>: $sum(p.v.x[:, 2*t + self.b[t]]);\n"
                  "  flag <bool>: t == 1;\n"
                  "  r <int>: p.v.x[self.flag[t], self.flag[t]];\n"
                  "  u <int>: self.b[self.flag[t]] + self.r[true];\n"
                  "} }\n");
  RunResult result = test::runKeelo({"run", "model.morl", "--out-ft", "csv"}, dir.path());
  // These checks do not stop the test, so a failed run still shows its error text and the file
  // comparison.
  EXPECT_EQ(result.exitStatus, 0);
  // Looks for the error prefix alone, since the info lines are not the subject here. The captured
  // text is printed when one is found.
  EXPECT_EQ(result.standardError.find("error:"), std::string::npos) << result.standardError;
  // s: rows of p 1 and 3: 10 + ... + 14 and 30 + ... + 34. r: x[0, 0] and
  // x[1, 1]. u: b[0] + r[1], where r[1] is still 0 at step 0.
  EXPECT_EQ(test::readFile(dir.file("model.q.csv")), "t,b,s,flag,r,u\n0,1,60,false,0,1\n1,1,160,true,11,12");
}

// A range in a single-value function stops the run when its table is
// compiled: nothing is written but the log.
TEST(ExprRun, RangeInASingleValueFunctionIsRefusedBeforeAnyOutput) {
  // Covers what the table of cases above does not: an input read from a file, an earlier column
  // that compiles, and the state of the directory after the refusal.
  TempDir dir;
  // A header and three data rows, which is where the "3" in the expected message comes from. The
  // input named rates finds this file by its name, beside the model.
  test::writeFile(dir.file("rates.csv"), "x\n3\n7\n5\n");
  test::writeFile(dir.file("model.morl"),
                  "input rates { columns: { x <int>; } }\n"
                  "table a {\n  nrows: 2;\n  columns: {\n    low <int>: $min(1, t);\n"
                  "    top <int>: $max(0,\n      rates.x[:]);\n  }\n}\n");
  // CSV output and --audit are both asked for, so any file they would leave behind shows up in the
  // directory listing below.
  RunResult result = test::runKeelo({"run", "model.morl", "--out-ft", "csv", "--audit"}, dir.path());
  // Shared by the two comparisons below, which differ in the prefix they put before it.
  const std::string line =
      "Function '$max' cannot accept a range in parameter 2 at line 6:16. Got number of elements: 3. "
      "Reduce the range, e.g. with $sum or $lookup.";
  // Unlike the model, the input file is reported with its full path, so the expected text is built
  // from the temporary directory.
  EXPECT_EQ(result.standardError, "info: Running model.morl\ninfo: Found file '" + dir.file("rates.csv") +
                                      "' for input 'rates'.\ninfo: Reading file '" + dir.file("rates.csv") +
                                      "'.\nerror: " + line +
                                      "\nerror: Got an error running model.morl: error."
                                      "SpecialFunctionWrongParameterType\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput, "");
  std::vector<std::string> files;
  // Lists the directory instead of probing for certain names, so that an unexpected file fails the
  // test whatever it is called.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    files.push_back(entry.path().filename().string());
  }
  // The iterator gives entries in no particular order. Sorting by bytes puts the capital L of the
  // log before the lower-case names.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"LOG -- model.txt", "model.morl", "rates.csv"}));
  // The input lines are logged as info before the error, again without the "Running" and outcome
  // lines.
  EXPECT_EQ(test::readFile(dir.file("LOG -- model.txt")),
            "[info] Found file '" + dir.file("rates.csv") + "' for input 'rates'.\n[info] Reading file '" +
                dir.file("rates.csv") + "'.\n[err] " + line + "\n");
}

// Takes a complete model from the template command and runs it, as a check that the rules tested
// one at a time above do not refuse a realistic mix of them.
TEST(ExprRun, ExampleModelCompilesWithoutDiagnostics) {
  TempDir dir;
  RunResult made = test::runKeelo({"template", "fda_stat_ag33"}, dir.path());
  // Without the template's files the run below would fail for a reason that has nothing to do with
  // expressions, so the test ends here and shows why.
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  RunResult result =
      test::runKeelo({"run", "fda_stat_ag33/fda_stat_ag33.morl", "--out-dir", "out"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0);
  // The exact info lines depend on the tables of the template, so the test asks just for the
  // absence of an error and for the completion line.
  EXPECT_EQ(result.standardError.find("error:"), std::string::npos) << result.standardError;
  EXPECT_NE(result.standardError.find("info: Completed run of fda_stat_ag33/fda_stat_ag33.morl."),
            std::string::npos)
      << result.standardError;
}

}  // namespace
}  // namespace keelo

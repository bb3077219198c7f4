// Every diagnostic of the lexer and the module parser, through `keelo run`:
// the error lines on standard error, the same lines in the log file when the
// log is already open, and the outcome line.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo {
namespace {

using namespace std::string_literals;

using test::RunResult;
using test::TempDir;

// One character over the maximum of 256. The quotes are added where the text is used and are not
// counted for an informat: the message says "Got: 257", not 259.
const std::string kLongInformat(257, 'f');
// A name that makes a message far longer than a log line used to hold.
const std::string kLongName(5000, 'n');

// One module text and what a run of it must report. The module is expected to fail, since the test
// that uses these cases requires exit status 1 and an outcome line with an error name.
struct DiagnosticCase {
  // Becomes the last part of the GoogleTest name, so it has to be unique and made of letters,
  // digits and underscores.
  std::string name;
  // Written to the module file byte for byte. Texts with a NUL byte need the s suffix on the
  // literal: without it the conversion from a character pointer would stop at the first NUL and
  // the case would test a shorter module.
  std::string module;
  std::vector<std::string> lines;  // "{dir}" stands for the run's directory
  // The name behind "error." in the outcome line. It is stated apart from the message because
  // different messages share a name, as the many UnexpectedToken cases show.
  std::string error;
  // The lexer, an empty module and the config block report before the log
  // file exists.
  bool logged = true;
};

// Positions are line:column, counted from 1, and an unexpected end of file lies one past the last
// character: "input a {" has 9 characters, so the report says 1:10. The position is not always
// that of the token named after "Got": input_lbrace points at the input name in column 7 but names
// 'columns', the token that follows it. Quotes belong to the token text, so a quoted string
// appears as ''csv''. Control bytes are shown as escapes such as \x0a and \x00. Changing the
// spacing of a module text shifts the expected columns.
const std::vector<DiagnosticCase> kCases = {
    // Lexer, empty module, end of file.
    {"lexer_bad_byte",
     "input a {\n # \n}",
     {"Unrecognized symbol '# \\x0a}' at 2:2"},
     "ScriptSymbolUnrecognized",
     false},
    {"lexer_unclosed_block_comment",
     "table x { nrows: 1; columns: { a <int>: 1; } }\n  /* table y is never read\ntable y { nrows: 1; }",
     {"Block comment at line 2:3 is never closed with '*/'."},
     "CommentUnclosed",
     false},
    {"lexer_empty_file", "", {"Morl module 'model.morl' has no contents."}, "ModuleEofUnexpected", false},
    {"empty_module",
     "// only a comment\n/* and\n another */\n",
     {"Morl module 'model.morl' has no contents."},
     "ModuleEofUnexpected",
     false},
    {"end_of_file_in_block",
     "input a {",
     {"Unexpectedly reach the end of file 'model.morl' at line 1:10"},
     "ModuleEofUnexpected"},
    {"end_of_file_in_expression",
     "table x { columns: { a: 1 +",
     {"Unexpectedly reach the end of file 'model.morl' at line 1:28"},
     "ModuleEofUnexpected"},
    // Top level.
    {"config_not_first",
     "input a { }\n  config { }",
     {"config must be the first block if it is used. Found at line 2:3."},
     "TopLevelSymbolInvalid"},
    {"top_level_symbol",
     "nrows: 3;",
     {"Top level symbol 'nrows' at line 1:1 is invalid."},
     "TopLevelSymbolInvalid"},
    // Config block.
    {"config_lbrace",
     "config audit",
     {"Expected Lbrace at line 1:8. Got 'audit'."},
     "UnexpectedToken",
     false},
    {"config_keyword_as_key",
     "config { type: 1; }",
     {"Invalid symbol type in config block at line 1:10. Expected an identifier."},
     "ConfigIdExpected",
     false},
    {"config_unknown_key",
     "config {\n  timestamp: true; }",
     {"Config attribute timestamp is not recognized at line 2:3."},
     "ConfigKeyInvalid",
     false},
    {"config_key_case",
     "config { Audit: true; }",
     {"Config attribute Audit is not recognized at line 1:10."},
     "ConfigKeyInvalid",
     false},
    {"config_audit_string",
     "config { audit: 'true'; }",
     {"Invalid value 'true' in config attribulte 'audit' at line 1:17. Expected true or false."},
     "ConfigValueInvalid",
     false},
    {"config_audit_missing_value",
     "config { audit: ; }",
     {"Invalid value ; in config attribulte 'audit' at line 1:17. Expected true or false."},
     "ConfigValueInvalid",
     false},
    {"config_write_all_vtables",
     "config { write_all_vtables: 5; }",
     {"Invalid value 5 in config attribulte 'write_all_vtables' at line 1:29. Expected true or false."},
     "ConfigValueInvalid",
     false},
    {"config_write_all_inputs",
     "config { write_all_inputs: yes; }",
     {"Invalid value yes in config attribulte 'write_all_inputs' at line 1:28. Expected true or false."},
     "ConfigValueInvalid",
     false},
    {"config_hardcode",
     "config { hardcode: 5; }",
     {"Invalid value 5 in config attribulte 'hardcode' at line 1:20. Expected a table name."},
     "ConfigValueInvalid",
     false},
    {"config_hardcode_two_names",
     "config { hardcode: a, b; }",
     {"Expected Semicolon at line 1:21. Got ','."},
     "UnexpectedToken",
     false},
    {"config_out_dir",
     "config { out_dir: out; }",
     {"Invalid value out in config attribulte 'out_dir' at line 1:19. Expected a string."},
     "ConfigValueInvalid",
     false},
    {"config_out_dir_nul_byte",
     "config { out_dir: 'out\0put'; }"s,
     {"Invalid value 'out\\x00put' in config attribulte 'out_dir' at line 1:19. Expected a path without a "
      "NUL byte."},
     "ConfigValueInvalid",
     false},
    {"config_out_ft_word",
     "config { out_ft: 'xls'; }",
     {"Invalid value 'xls' in config attribulte 'out_ft' at line 1:18. Expected a valid output type."},
     "ConfigValueInvalid",
     false},
    {"config_out_ft_case",
     "config { out_ft: \"CSV\"; }",
     {"Invalid value \"CSV\" in config attribulte 'out_ft' at line 1:18. Expected a valid output type."},
     "ConfigValueInvalid",
     false},
    {"config_out_ft_identifier",
     "config { out_ft: csv; }",
     {"Invalid value csv in config attribulte 'out_ft' at line 1:18. Expected a valid output type."},
     "ConfigValueInvalid",
     false},
    {"config_missing_semicolon",
     "config { audit: true }",
     {"Expected Semicolon at line 1:22. Got '}'."},
     "UnexpectedToken",
     false},
    {"config_end_of_file",
     "config {",
     {"Unexpectedly reach the end of file 'model.morl' at line 1:9"},
     "ModuleEofUnexpected",
     false},
    // Input blocks.
    {"input_name_number",
     "input 42 { }",
     {"Expected an id, string, or name id for input name, e.g. 'my_input' at line 1:7. Got '42'."},
     "InputNameIdExpected"},
    {"input_name_keyword",
     "input columns { }",
     {"Expected an id, string, or name id for input name, e.g. 'my_input' at line 1:7. Got 'columns'."},
     "InputNameIdExpected"},
    {"input_lbrace",
     "input extract columns: { }",
     {"Expected a left brace '{' after the input 'extract' at line 1:7. Got 'columns'."},
     "InputLbraceExpected"},
    {"input_clause",
     "input 'a b' { columns: { x; }; }",
     {"Expected 'type' or 'columns' in input 'a b' at line 1:30. Got ';'."},
     "InputTypeColumnExpected"},
    {"input_type_colon",
     "input a { type 'csv'; }",
     {"Expected a colon ':' after keyword 'type' at line 1:16. Got ''csv''."},
     "InputTypeColonExpected"},
    {"input_type_string",
     "input a { type: csv; }",
     {"Expected a type string after keyword 'type' at line 1:17. Got 'csv'."},
     "InputTypeStringExpected"},
    {"input_type_invalid",
     "input a { type: 'CSV'; }",
     {"Invalid type string 'CSV' at line 1:17."},
     "InputTypeStringInvalid"},
    {"input_type_end",
     "input a { type: 'csv' columns: { } }",
     {"Expected a semicolon ';' or an rbrace '}' after input type at line 1:23. Got 'columns'."},
     "InputTypeSemicolonRbraceExpected"},
    {"input_columns_colon",
     "input a { columns { } }",
     {"Expected a colon ':' after keyword 'columns' at line 1:19. Got '{'."},
     "InputColumnsColonExpected"},
    {"input_columns_lbrace",
     "input a { columns: x; }",
     {"Expected a left brace '{' after 'columns:' at line 1:20. Got 'x'."},
     "InputColumnsColonExpected"},
    {"input_column_name",
     "input a { columns: { type; } }",
     {"Expected an id or string for the input column name, e.g. 'my_column' at line 1:22. Got 'type'."},
     "InputColumnIdExpected"},
    {"input_column_after_name",
     "input a { columns: { x : } }",
     {"Expected a data type e.g. '<bool>' or a semicolon ';' at line 1:24. Got ':'."},
     "InputColumnTypeOrTerminalExpected"},
    {"input_column_type_quoted",
     "input a { columns: { x <'int'>; } }",
     {"Expected an id for column data type, e.g. 'int', at line 1:25. Got ''int''."},
     "InputColumnTypeIdExpected"},
    {"input_column_type_case",
     "input a { columns: { x <Int>; } }",
     {"Invalid column data type at line 1:25. Got 'Int'."},
     "InputColumnTypeInvalid"},
    {"input_column_type_usize",
     "input a { columns: { x <usize>; } }",
     {"Invalid column data type at line 1:25. Got 'usize'."},
     "InputColumnTypeInvalid"},
    {"input_column_gt_or_informat",
     "input a { columns: { x <int; } }",
     {"Expected a greater than '>' or informat after column x type at line 1:28. Got ';'."},
     "InputColumnTypeGtExpected"},
    {"input_column_gt_after_informat",
     "input a { columns: { 'x y' <date '%Y';> } }",
     {"Expected a greater than '>' after column x y type at line 1:38. Got ';'."},
     "InputColumnTypeGtExpected"},
    {"input_column_terminal",
     "input a { columns: { x <int>} }",
     {"Expected a semicolon ';' at line 1:29. Got '}'."},
     "InputColumnTerminalExpected"},
    {"input_informat_too_long",
     "input a { columns: { x <date '" + kLongInformat + "'>; } }",
     {"Informat of column 'x' at line 1:30 is too long. Max: 256, Got: 257."},
     "ColumnInformatTooLong"},
    // Table and vtable blocks.
    {"table_name_number",
     "table 1 { }",
     {"Expected an id, string, or name id for table name, e.g. 'my_table' at line 1:7. Got '1'."},
     "TableNameExpected"},
    {"table_name_index_variable",
     "vtable t { }",
     {"Expected an id, string, or name id for table name, e.g. 'my_table' at line 1:8. Got 't'."},
     "TableNameExpected"},
    {"table_lbrace",
     "table values nrows: 1;",
     {"Expected a left brace '{' after the table 'values' at line 1:7. Got 'nrows'."},
     "TableLbraceExpected"},
    {"table_lbrace_long_name",
     "table " + kLongName + " nrows: 1;",
     {"Expected a left brace '{' after the table '" + kLongName + "' at line 1:7. Got 'nrows'."},
     "TableLbraceExpected"},
    {"table_clause_vtables",
     "table x { vtables }",
     {"Expected a keyword or right brace '}' in table 'x'  at line 1:11. Got 'vtables'."},
     "TableKeywordRbraceExpected"},
    {"table_clause_table",
     "vtable 'a b' { table }",
     {"Expected a keyword or right brace '}' in table 'a b'  at line 1:16. Got 'table'."},
     "TableKeywordRbraceExpected"},
    {"table_columns_colon",
     "table x { columns { } }",
     {"Expected Colon at line 1:19. Got '{'."},
     "UnexpectedToken"},
    {"table_vtable_lbrace",
     "table x { vtable: source }",
     {"Expected Lbrace at line 1:19. Got 'source'."},
     "UnexpectedToken"},
    {"nrows_colon",
     "table x { nrows 12; }",
     {"Expected a colon ':' after table nrows at line 1:17. Got '12'."},
     "TableNrowsColonExpected"},
    {"nrows_value",
     "table x { nrows: 1.5; }",
     {"Expected an identifier or a number after table nrows at line 1:18. Got '1.5'."},
     "TableNrowsNumberIdExpected"},
    {"nrows_overflow",
     "table x { nrows: 18446744073709551616; }",
     {"Encountered a problem parsing table nrows at line 1:18... error.Overflow."},
     "Overflow"},
    {"nrows_name_defined_later",
     "table x { nrows: extract; }\ninput extract { }",
     {"Table tried to use 'extract' as nrows at line 1:18, but 'extract' is not defined."},
     "TableNrowsIdNotDefined"},
    {"nrows_own_name",
     "table x { nrows: 'x'; }",
     {"Table tried to use 'x' as nrows at line 1:18, but 'x' is not defined."},
     "TableNrowsIdNotDefined"},
    {"nrows_vtable_name",
     "vtable v { }\ntable x { nrows: v; }",
     {"Table tried to use 'v' as nrows at line 2:18, but 'v' is not defined."},
     "TableNrowsIdNotDefined"},
    {"nrows_case",
     "input Extract { }\ntable x { nrows: extract; }",
     {"Table tried to use 'extract' as nrows at line 2:18, but 'extract' is not defined."},
     "TableNrowsIdNotDefined"},
    {"nrows_semicolon",
     "table x { nrows: 12 }",
     {"Expected a semicolon ';' after table nrows at line 1:21. Got '}'."},
     "TableNrowsSemicolonExpected"},
    {"column_name_keyword",
     "table x { columns: { self: 1; } }",
     {"Expected a column name or a right brace '}' at line 1:22. Got 'self'."},
     "TableColumnsLbraceExpected"},
    {"column_name_boolean",
     "table x { columns: { true: 1; } }",
     {"Expected a column name or a right brace '}' at line 1:22. Got 'true'."},
     "TableColumnsLbraceExpected"},
    {"column_bare_type",
     "table x { columns: { a int: 1; } }",
     {"Expected a data type e.g. '<bool>' or a colon ':' after table column at line 1:24. Got 'int'."},
     "TableColumnTypeOrColonExpected"},
    {"column_quoted_type",
     "table x { columns: { a <'int'>: 1; } }",
     {"Expected a data type e.g. '<bool>' or a colon ':' after table column at line 1:25. Got ''int''."},
     "TableColumnTypeOrColonExpected"},
    {"column_type_invalid",
     "table x { columns: { a <usize>: 1; } }",
     {"Invalid column data type at line 1:25. Got 'usize'."},
     "TableColumnTypeInvalid"},
    {"column_gt_missing",
     "table x { columns: { a <int: 1; } }",
     {"Expected a greater than '>' after column a type at line 1:28. Got ':'."},
     "TableColumnTypeGtExpected"},
    {"column_name_literal_informat",
     "table x { columns: { a <date 'x'n>: 1; } }",
     {"Expected a greater than '>' after column a type at line 1:30. Got ''x'n'."},
     "TableColumnTypeGtExpected"},
    {"column_gt_after_informat",
     "table x { columns: { 'Iss Age'n <date '%Y' : 1; } }",
     {"Expected a greater than '>' after column Iss Age type at line 1:44. Got ':'."},
     "TableColumnTypeGtExpected"},
    {"column_colon",
     "table x { columns: { a <int> t: 1; } }",
     {"Expected a colon ':' after table column at line 1:30. Got 't'."},
     "TableColumnColonExpected"},
    {"column_semicolon",
     "table x { columns: {\n  a: 1;\n  \"b c\": (1 +\n 2)\n} }",
     {"Encountered an unexpected '}' after table column 'b c' at line 5:1. Did you forget a ';'?."},
     "TableColumnSemicolonExpected"},
    // Texts the C library would read only up to a NUL byte.
    {"input_informat_nul_byte",
     "input a { columns: { x <date '%Y\0-%m'>; } }"s,
     {"Informat '%Y\\x00-%m' of column 'x' at line 1:30 holds a NUL byte, which would cut it short."},
     "TextHoldsNulByte"},
    {"column_informat_nul_byte",
     "table x { columns: { x <date \"%d\0\">: 0; } }"s,
     {"Informat '%d\\x00' of column 'x' at line 1:30 holds a NUL byte, which would cut it short."},
     "TextHoldsNulByte"},
    {"array_literal_string_nul_byte",
     "table x { nrows: 2; columns: { s <string>: ['a', 'b\0c']; } }"s,
     {"String literal 'b\\x00c' at line 1:50 holds a NUL byte, which would cut it short."},
     "TextHoldsNulByte"},
    {"python_script_nul_byte",
     "python p {\n  ```\nimport sys\0\nsys.exit(3)\n  ```\n}"s,
     {"Script of python block 'p' at line 2:3 holds a NUL byte, which would cut it short."},
     "TextHoldsNulByte"},
    {"python_source_nul_byte",
     "python p { source: 'run.py\0.txt'; }"s,
     {"Source file 'run.py\\x00.txt' of python block 'p' at line 1:20 holds a NUL byte, which would cut it "
      "short."},
     "TextHoldsNulByte"},
    {"python_path_nul_byte",
     "python p { python_path: 'python3\0 -S'; ```x``` }"s,
     {"python_path 'python3\\x00 -S' of python block 'p' at line 1:25 holds a NUL byte, which would cut it "
      "short."},
     "TextHoldsNulByte"},
    {"column_informat_too_long",
     "table x { columns: { x <date '" + kLongInformat + "'>: 0; } }",
     {"Informat of column 'x' at line 1:30 is too long. Max: 256, Got: 257."},
     "ColumnInformatTooLong"},
    {"vtable_no_source",
     "table x { vtable: { } }",
     {"Keyword 'source' must be specified in vtable reference at line 1:21."},
     "TableVtableRefSourceUndefined"},
    {"vtable_keyword",
     "table x { vtable: { nrows: 3; } }",
     {"Expected a keyword or right brace '}' in vtable reference at line 1:21. Got 'nrows'."},
     "TableVtableRefKeywordExpected"},
    {"vtable_source_colon",
     "table x { vtable: { source time; } }",
     {"Expected Colon at line 1:28. Got 'time'."},
     "UnexpectedToken"},
    {"vtable_source_number",
     "table x { vtable: { source: 5; } }",
     {"Expected one of: ", " .String,", " .Id,", " .Nid,", "at line 1:29. Got '5'."},
     "UnexpectedToken"},
    {"vtable_source_semicolon",
     "table x { vtable: { source: a } }",
     {"Expected Semicolon at line 1:31. Got '}'."},
     "UnexpectedToken"},
    {"vtable_defined_later",
     "table x { vtable: { source: later; } }\nvtable later { }",
     {"Table 'x' calls vtable 'later' at line 1:11, which is not found. Did you define it yet?"},
     "TableVtableRefSourceUndefined"},
    {"nested_vtable_defined_later",
     "vtable a { vtable: { source: b; } }\ntable x { vtable: { source: a; } }\nvtable b { }",
     {"Table 'x.a' calls vtable 'b' at line 1:12, which is not found. Did you define it yet?"},
     "TableVtableRefSourceUndefined"},
    {"vtable_cycle_self",
     "table x {\n  vtable: { source: x; } }",
     {"Vtable references of table 'x' form a cycle at line 2:3: x -> x."},
     "TableVtableRefCycle"},
    {"vtable_cycle_through_vtables",
     "vtable a { vtable: { source: b; } }\nvtable b { vtable: { source: c; } }\nvtable c { vtable: { source: "
     "a; } }\n"
     "table x { vtable: { source: a; } }",
     {"Vtable references of table 'x' form a cycle at line 4:11: x -> a -> b -> c -> a."},
     "TableVtableRefCycle"},
    {"vtable_cycle_back_to_table",
     "vtable a { vtable: { source: x; } }\ntable x { vtable: { source: a; name: y; } }",
     {"Vtable references of table 'x' form a cycle at line 2:11: x -> a -> x."},
     "TableVtableRefCycle"},
    // Python blocks.
    {"python_no_name",
     "python {",
     {"Expected one of: ", " .String,", " .Id,", " .Nid,", "at line 1:8. Got '{'."},
     "UnexpectedToken"},
    {"python_keyword_name",
     "python source { }",
     {"Expected one of: ", " .String,", " .Id,", " .Nid,", "at line 1:8. Got 'source'."},
     "UnexpectedToken"},
    {"python_lbrace",
     "python p ```x```",
     {"Expected Lbrace at line 1:10. Got '```x```'."},
     "UnexpectedToken"},
    {"python_unexpected_symbol",
     "python p { ```x```; }",
     {"Unexpected symbol ';' in python block 'p' at line 1:19."},
     "UnexpectedToken"},
    {"python_code_missing",
     "python 'my p' {\n  python_path: 'python3';\n}",
     {"Script or source missing in python block 'my p' at line 3:1."},
     "PythonCodeMissing"},
    {"python_source_missing",
     "python p { ```x``` source: 'missing.py'; }",
     {"Could not access source file '{dir}/missing.py' in python block 'p' at line 1:28. Does the file "
      "exist?"},
     "PythonCodeMissing"},
    {"python_source_unquoted",
     "python p { source: missing; }",
     {"Expected String at line 1:20. Got 'missing'."},
     "UnexpectedToken"},
    {"python_path_unquoted",
     "python p { python_path: python3; }",
     {"Expected String at line 1:25. Got 'python3'."},
     "UnexpectedToken"},
};

// Puts the run's directory into an expected line. The text is taken by value, so the shared case
// table stays as it is, and a line without "{dir}" comes back unchanged.
std::string replaceDir(std::string text, const std::string& dir) {
  // The 5 is the length of "{dir}". Each search starts again at the front of the text, so the loop
  // ends only if dir itself does not contain "{dir}".
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// The fixture holds no state; it only ties the case type to the parameterized test below.
class Diagnostics : public testing::TestWithParam<DiagnosticCase> {};

// Builds the expected console and log texts side by side from the same lines, then compares them
// whole. An additional, missing or reordered line therefore fails the case just as a wrong word
// does.
TEST_P(Diagnostics, ErrorLinesLogFileAndOutcome) {
  const DiagnosticCase& c = GetParam();
  // A new directory for each case keeps a log file of one run from being taken for that of
  // another, which matters for the cases that expect no log at all.
  TempDir dir;
  test::writeFile(dir.file("model.morl"), c.module);
  // The module is named relative to the working directory. The messages then contain plain
  // 'model.morl' whatever the temporary directory is called, and the log file lands next to the
  // module.
  RunResult result = test::runKeelo({"run", "model.morl"}, dir.path());

  // This line is expected on the console only; the log text starts out empty.
  std::string console = "info: Running model.morl\n";
  std::string log;
  for (const std::string& line : c.lines) {
    // One diagnostic carries two prefixes: "error: " on the console and "[err] " in the log file.
    // The text behind the prefix must be the same in both.
    console += "error: " + replaceDir(line, dir.path()) + "\n";
    log += "[err] " + replaceDir(line, dir.path()) + "\n";
  }
  // The outcome line is added after the loop and to the console text alone, so a log that repeated
  // it would fail the comparison below.
  console += "error: Got an error running model.morl: error." + c.error + "\n";
  EXPECT_EQ(result.standardError, console);
  EXPECT_EQ(result.exitStatus, 1);
  // Diagnostics belong on standard error, so nothing may appear on standard output.
  EXPECT_EQ(result.standardOutput, "");
  if (c.logged) {
    // The log is named after the module without its extension. Comparing the full content also
    // shows that the start line was not logged.
    EXPECT_EQ(test::readFile(dir.file("LOG -- model.txt")), log);
  } else {
    // An error found before the log is opened must not leave even an empty log file behind. That
    // covers the lexer, an empty module and the config block, where the place of the log is still
    // being decided.
    EXPECT_FALSE(test::exists(dir.file("LOG -- model.txt")));
  }
}

// The case name is used as it stands, so a failure can be traced straight to its entry in the
// table and a single case can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Lang, Diagnostics, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DiagnosticCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- config

std::vector<std::string> filesUnder(const std::string& root) {
  // Collects paths relative to root, so that expectations do not depend on the name of the
  // temporary directory.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // Directories are walked but not listed, so an empty directory leaves no trace in the result.
    // A nested file appears with its path, such as "out/deep/LOG -- model.txt".
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  // The order of directory iteration is unspecified, so the list is sorted before it is compared.
  // The order is by character code, which puts capitals first: "LOG -- model.txt" comes before
  // "model.morl". Expected lists have to be written in that order.
  std::sort(files.begin(), files.end());
  return files;
}

// An empty config block is enough for a valid run, unlike a module that holds nothing but
// comments, which is refused as having no contents.
TEST(ConfigRun, DefaultsNameTheLogAfterTheModule) {
  TempDir dir;
  // A second module in the same directory that is not named on the command line. Neither its name
  // nor its python block may show up in the output.
  test::writeFile(dir.file("model.morl"), "python p { ```x``` }");
  test::writeFile(dir.file("other.morl"), "config { }\n");
  RunResult result = test::runKeelo({"run", "other.morl"}, dir.path());
  EXPECT_EQ(result.standardError, "info: Running other.morl\ninfo: Completed run of other.morl.\n");
  // With no errors and no tables there is nothing to log: the start and completion lines go to the
  // console only.
  EXPECT_EQ(test::readFile(dir.file("LOG -- other.txt")), "");
}

TEST(ConfigRun, BlockSetsOutputDirectoryAndType) {
  TempDir dir;
  // The output directory is nested and does not exist beforehand, so the run has to create both
  // levels. The value 5 for out_name is of the wrong kind on purpose and must pass with only the
  // warning.
  test::writeFile(dir.file("model.morl"), "config { out_dir: 'out/deep'; out_ft: 'csv'; out_name: 5; }\n");
  RunResult result = test::runKeelo({"run", "model.morl"}, dir.path());
  // out_name is skipped unexamined: the run always names its output.
  EXPECT_EQ(
      result.standardError,
      "info: Running model.morl\nwarning: Config attribute out_name at line 1:46 has no effect: the outputs "
      "are named after the module file or after --out-name.\ninfo: Completed run of model.morl.\n");
  // The log follows out_dir. The module defines no table, so the type 'csv' produces no data file
  // and the log is the sole output.
  EXPECT_EQ(filesUnder(dir.path()), (std::vector<std::string>{"model.morl", "out/deep/LOG -- model.txt"}));
}

// The run names its outputs before the module is read: out_name is
// accepted, says that it does nothing (on the console only, since the log
// file opens after the config block) and leaves every name as it was.
TEST(ConfigRun, OutNameSaysItHasNoEffect) {
  TempDir dir;
  // A real table is needed here, because the name of its csv file is what shows whether out_name
  // was used.
  test::writeFile(
      dir.file("model.morl"),
      "config {\n  out_ft: 'csv';\n  out_name: \"results\";\n}\ntable x { nrows: 1; columns: { a: 1; } }\n");
  const std::string warning =
      "warning: Config attribute out_name at line 3:3 has no effect: the outputs are named after the module "
      "file "
      "or after --out-name.\n";
  RunResult plain = test::runKeelo({"run", "model.morl"}, dir.path());
  EXPECT_EQ(plain.standardError, "info: Running model.morl\n" + warning +
                                     "info: Writing hypertable x.\ninfo: Completed run of model.morl.\n");
  EXPECT_EQ(plain.exitStatus, 0);
  // The csv file is named from the module, the table and the type, giving "model.x.csv". The word
  // "results" from the config block occurs in no file name.
  EXPECT_EQ(filesUnder(dir.path()),
            (std::vector<std::string>{"LOG -- model.txt", "model.morl", "model.x.csv"}));
  // The log holds the info line about the table but not the warning, which was given before the
  // log was opened.
  EXPECT_EQ(test::readFile(dir.file("LOG -- model.txt")), "[info] Writing hypertable x.\n");

  // The second run uses the same module and directory but takes its output name and directory from
  // the command line, the way that the warning recommends.
  RunResult named =
      test::runKeelo({"run", "model.morl", "--out-name", "given", "--out-dir", "out"}, dir.path());
  // The messages stay the same, warning included: the completion line names the module file and
  // not the output name "given".
  EXPECT_EQ(named.standardError, plain.standardError);
  // Listing only the "out" directory leaves the files of the first run out of the comparison. Both
  // the log and the table file now carry the given name.
  EXPECT_EQ(filesUnder(dir.file("out")), (std::vector<std::string>{"LOG -- given.txt", "given.x.csv"}));
}

// Checks that a command line option not only overrides a config entry but also keeps its value
// from being judged.
TEST(ConfigRun, CommandLineWinsAndTheEntryIsNotExamined) {
  TempDir dir;
  // Each of the five values is of a kind that the diagnostic cases above refuse, such as a bare
  // word for out_ft or a string for audit. The run can complete only if none of them is examined.
  test::writeFile(
      dir.file("model.morl"),
      "config { out_dir: 5; out_ft: xls; audit: 'no'; write_all_inputs: 1; write_all_vtables: 2; }\n");
  // There is one option here for each of the five config entries. Dropping one would let its entry
  // be examined, and the run would then be expected to stop with ConfigValueInvalid.
  RunResult result = test::runKeelo(
      {"run", "model.morl", "--out-dir", "cli", "--out-ft", "csv", "--audit", "--wai", "--wav"}, dir.path());
  // --audit from the command line: the audit workbook is written, empty.
  EXPECT_EQ(result.standardError,
            "info: Running model.morl\ninfo: Starting audit\ninfo: Completed run of model.morl.\n");
  // Both outputs are in "cli", the directory from the command line. There is no csv file because
  // the module defines no table.
  EXPECT_EQ(filesUnder(dir.path()),
            (std::vector<std::string>{"cli/LOG -- model.txt", "cli/model-audit.xlsx", "model.morl"}));
}

// Output to the terminal needs no files, and this must hold even when a diagnostic arises that
// would otherwise be logged.
TEST(ConfigRun, TermOutputWritesNoLogFile) {
  TempDir dir;
  test::writeFile(dir.file("model.morl"), "config { out_ft: 'term'; out_dir: 'out'; }\nnrows\n");
  RunResult result = test::runKeelo({"run", "model.morl"}, dir.path());
  EXPECT_EQ(result.standardError,
            "info: Running model.morl\nerror: Top level symbol 'nrows' at line 2:1 is invalid.\n"
            "error: Got an error running model.morl: error.TopLevelSymbolInvalid\n");
  // The module itself is the only file. An empty "out" directory would not be noticed here,
  // because only regular files are listed.
  EXPECT_EQ(filesUnder(dir.path()), std::vector<std::string>{"model.morl"});
}

// Names asked for on the command line and in the config block form one list without duplicates,
// and a name that matches no table brings a warning, not an error.
TEST(ConfigRun, HardcodeNamesAccumulateOnce) {
  TempDir dir;
  // The name ghost is written once bare and once quoted, and both spellings must count as the same
  // name. The vtable v exists, so its request must draw no warning.
  test::writeFile(dir.file("model.morl"),
                  "config { hardcode: ghost; hardcode: 'ghost'; hardcode: \"Other One\"n; hardcode: v; }\n"
                  "vtable v { }\n");
  // Both spellings of the option, --hc and --hardcode, are used. With the two config entries,
  // ghost is requested three times in all.
  RunResult result =
      test::runKeelo({"run", "model.morl", "--hc", "first", "--hardcode", "ghost"}, dir.path());
  const std::string tail = "'. Did you misspell the table or forget to create it?";
  // The order is part of the check: first and ghost from the command line come before Other One
  // from the config block. Each name is reported once, and the run still completes.
  EXPECT_EQ(result.standardError,
            "info: Running model.morl\n"
            "warning: Hardcoding requested for non-existent table 'first" +
                tail +
                "\n"
                "warning: Hardcoding requested for non-existent table 'ghost" +
                tail +
                "\n"
                "warning: Hardcoding requested for non-existent table 'Other One" +
                tail +
                "\n"
                "info: Completed run of model.morl.\n");
}

// The local time is appended to the output name, which shows in the name of the log file.
TEST(ConfigRun, TimestampJoinsTheLocalTimeToTheName) {
  TempDir dir;
  test::writeFile(dir.file("model.morl"), "config { out_ft: 'csv'; }\n");
  // The run is described field by field here because it needs an environment variable in addition
  // to arguments and a directory.
  test::KeeloRun run;
  run.args = {"run", "model.morl", "--timestamp"};
  run.workingDirectory = dir.path();
  // Gives the run a time zone of its own, so it does not depend on the zone set on the machine.
  run.env["TZ"] = "Asia/Tokyo";
  RunResult result = test::runKeelo(run);
  EXPECT_EQ(result.standardError, "info: Running model.morl\ninfo: Completed run of model.morl.\n");
  std::vector<std::string> files = filesUnder(dir.path());
  // The next check reads files[0], so a wrong count must end the test here. The two files are the
  // log and the module.
  ASSERT_EQ(files.size(), 2u);
  // The log comes first because a capital L sorts before a small m. The whole name has to match
  // the pattern, which checks the shape of the date and time but not their values, since these
  // change from run to run. The time parts are joined by hyphens, not colons.
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(LOG -- model - \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.txt)")))
      << files[0];
}

}  // namespace
}  // namespace keelo

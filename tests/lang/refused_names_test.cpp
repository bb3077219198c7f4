// Names refused when the module is read, through `keelo run`: a name declared
// twice, with one message naming the name and both places, and an empty
// name, with its place; the message goes to the log file too, the run fails
// and no output file is written. Names that only look alike are accepted.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "support/run_keelo.hpp"

namespace keelo {
namespace {

using test::RunResult;
using test::TempDir;

// The exit status of a run that fails.
constexpr int kRunFailed = 1;

struct RefusalCase {
  std::string name;
  std::string module;
  std::string message;
  std::string error;
};

const RefusalCase kRepeats[] = {
    // One namespace for inputs, tables, vtables and vtable references.
    {"input_then_table", "input a { columns: { x <int>; } }\ntable a { nrows: 1; columns: { y <int>: 1; } }",
     "Table 'a' at line 2:7 is already defined as an input at line 1:7.", "NameAlreadyDefined"},
    {"table_then_table",
     "table 't' { nrows: 1; columns: { x <int>: 1; } }\ntable \"t\" { nrows: 1; columns: { x <int>: 2; } }",
     "Table 't' at line 2:7 is already defined as a table at line 1:7.", "NameAlreadyDefined"},
    {"vtable_then_vtable", "vtable v { columns: { a: 1; } }\nvtable v { columns: { b: 2; } }",
     "Vtable 'v' at line 2:8 is already defined as a vtable at line 1:8.", "NameAlreadyDefined"},
    {"table_then_vtable", "table x { nrows: 1; columns: { a: 1; } }\nvtable x { columns: { b: 2; } }",
     "Vtable 'x' at line 2:8 is already defined as a table at line 1:7.", "NameAlreadyDefined"},
    {"reference_then_table", "vtable v { }\ntable x { vtable: { source: v; } }\ntable 'x.v' { }",
     "Table 'x.v' at line 3:7 is already defined as a vtable reference at line 2:11.", "NameAlreadyDefined"},
    {"table_then_reference", "vtable v { }\ntable 'x.v' { }\ntable x { vtable: { source: v; } }",
     "Vtable reference 'x.v' at line 3:11 is already defined as a table at line 2:7.", "NameAlreadyDefined"},
    {"python_then_python", "python p { ```print(1)``` }\npython p { ```print(2)``` }",
     "Python block 'p' at line 2:8 is already defined as a python block at line 1:8.", "NameAlreadyDefined"},
    // Within one block.
    {"table_column_twice", "table U { nrows: 1; columns: { x <int>: 1; x <float>: 2.5; } }",
     "Column 'x' of table 'U' at line 1:44 is already defined at line 1:32.", "ColumnAlreadyDefined"},
    {"input_column_twice", "input a {\n  columns: {\n    x <int>;\n    y;\n    x;\n  }\n}",
     "Column 'x' of input 'a' at line 5:5 is already defined at line 3:5.", "ColumnAlreadyDefined"},
    {"vtable_column_in_two_clauses", "vtable v { columns: { a: 1; } columns: { 'a'n: 2; } }",
     "Column 'a' of vtable 'v' at line 1:42 is already defined at line 1:23.", "ColumnAlreadyDefined"},
    {"vtable_alias_twice",
     "vtable a { columns: { x: 1; } }\nvtable b { columns: { y: 1; } }\n"
     "table top { vtable: { source: a; name: v; } vtable: { source: b; name: v; } }",
     "Vtable reference 'v' of table 'top' at line 3:45 is already defined at line 3:13.",
     "TableVtableRefNameTaken"},
    // The index columns every table and reference hypertable carries.
    {"table_column_named_t", "table x { nrows: 2; columns: { a <int>: 1; \"t\" <i32>: 4; } }",
     "Column 't' of table 'x' at line 1:44 is named like the table's index column. Rename the column.",
     "TableColumnNameReserved"},
    {"used_column_named_t1",
     "vtable a { nrows: 2; columns: { 't1'n <int>: 1; z: 2; } }\ntable x { nrows: 2; vtable: { source: a; } "
     "}",
     "Column 't1' of vtable 'a' at line 1:33 is named like an index column of vtable reference 'x.a' at line "
     "2:21. "
     "Rename the column.",
     "TableColumnNameReserved"},
    {"nested_column_named_t2",
     "vtable b { columns: { 't2'n: 1; } }\nvtable a { vtable: { source: b; } }\ntable x { vtable: { source: "
     "a; } }",
     "Column 't2' of vtable 'b' at line 1:23 is named like an index column of vtable reference 'x.a.b' at "
     "line "
     "2:12. Rename the column.",
     "TableColumnNameReserved"},
};

// Empty names: a block, a column or a vtable reference named by an empty
// name literal or string, refused with the place of the name.
const RefusalCase kEmptyNames[] = {
    {"table", "table ''n { nrows: 1; columns: { x <int>: 1; } }", "Table at line 1:7 has an empty name.",
     "NameEmpty"},
    {"vtable", "vtable \"\"n { columns: { a: 1; } }\ntable u { nrows: 1; vtable: { source: \"\"n; } }",
     "Vtable at line 1:8 has an empty name.", "NameEmpty"},
    {"input_named_by_a_string", "input '' { columns: { x <int>; } }", "Input at line 1:7 has an empty name.",
     "NameEmpty"},
    {"python_block", "python ''n { ```print(1)``` }", "Python block at line 1:8 has an empty name.",
     "NameEmpty"},
    {"table_column", "table a { nrows: 1; columns: { x <int>: 1; ''n <int>: 2; } }",
     "Column of table 'a' at line 1:44 has an empty name.", "NameEmpty"},
    {"input_column", "input a {\n  columns: {\n    \"\"n <int>;\n  }\n}",
     "Column of input 'a' at line 3:5 has an empty name.", "NameEmpty"},
    {"vtable_column", "vtable v { columns: { '': 1; } }",
     "Column of vtable 'v' at line 1:23 has an empty name.", "NameEmpty"},
    {"vtable_reference_alias",
     "vtable v { columns: { a: 1; } }\ntable x { nrows: 1; vtable: { source: v; name: ''n; } }",
     "Vtable reference of table 'x' at line 2:48 has an empty name.", "NameEmpty"},
    {"vtable_reference_source", "vtable w { vtable: { source: \"\"n; } }",
     "Vtable reference of vtable 'w' at line 1:30 has an empty source.", "NameEmpty"},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

std::set<std::string> filesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void expectRefusedWhenRead(const RefusalCase& c) {
  TempDir dir;
  test::writeFile(dir.file("model.morl"), c.module);
  RunResult result = test::runKeelo({"run", "model.morl", "--out-ft", "csv"}, dir.path());
  EXPECT_EQ(result.standardError, "info: Running model.morl\nerror: " + c.message +
                                      "\nerror: Got an error running model.morl: error." + c.error + "\n");
  EXPECT_EQ(result.exitStatus, kRunFailed);
  EXPECT_EQ(test::readFile(dir.file("LOG -- model.txt")), "[err] " + c.message + "\n");
  // Refused while the module is read: no table ran.
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"model.morl", "LOG -- model.txt"}));
}

class RepeatedNames : public testing::TestWithParam<RefusalCase> {};

TEST_P(RepeatedNames, AreRefusedWithBothPlacesBeforeAnythingRuns) { expectRefusedWhenRead(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lang, RepeatedNames, testing::ValuesIn(kRepeats),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

class EmptyNames : public testing::TestWithParam<RefusalCase> {};

TEST_P(EmptyNames, AreRefusedWithTheirPlaceBeforeAnythingRuns) { expectRefusedWhenRead(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lang, EmptyNames, testing::ValuesIn(kEmptyNames),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// What is not a repeat: one vtable under two tables and twice under one
// table with two aliases, a vtable column t2 used one level deep (its
// hypertable has t and t1 only), a table column t1, and a python block named
// like a table.
TEST(RepeatedNames, NamesThatOnlyLookAlikeRun) {
  TempDir dir;
  test::writeFile(dir.file("model.morl"),
                  "vtable v { nrows: 2; columns: { 't2'n <int>: t; y <int>: t1 * 10 + t; } }\n"
                  "table a { nrows: 1; vtable: { source: v; } vtable: { source: v; name: w; }\n"
                  "  columns: { 't1'n <int>: $sum(a.v.y[:, t]) + $sum(a.w.y[:, t]); } }\n"
                  "table b { nrows: 2; vtable: { source: v; } columns: { y <int>: $sum(b.v.y[:, t]); } }\n"
                  "python a { python_path: 'true'; ```print(1)``` }\n");
  RunResult result = test::runKeelo({"run", "model.morl", "--out-ft", "csv", "--wav"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(test::readFile(dir.file("model.a.csv")), "t,t1\n0,2");
  EXPECT_EQ(test::readFile(dir.file("model.b.csv")), "t,y\n0,1\n1,21");
  EXPECT_EQ(test::readFile(dir.file("model.a.w.csv")), "t,t1,t2,y\n0,0,0,0\n1,0,1,1");
}

}  // namespace
}  // namespace keelo

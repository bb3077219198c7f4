// Empty names, through `keelo run`: a block, a column or a vtable reference
// named by an empty name literal or string is refused when the module is
// read, with the place of the name, in the log file too; nothing runs and
// no output file is written.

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

struct EmptyNameCase {
  std::string name;
  std::string module;
  std::string message;
};

const EmptyNameCase kEmptyNames[] = {
    {"table", "table ''n { nrows: 1; columns: { x <int>: 1; } }", "Table at line 1:7 has an empty name."},
    {"vtable", "vtable \"\"n { columns: { a: 1; } }\ntable u { nrows: 1; vtable: { source: \"\"n; } }",
     "Vtable at line 1:8 has an empty name."},
    {"input_named_by_a_string", "input '' { columns: { x <int>; } }", "Input at line 1:7 has an empty name."},
    {"python_block", "python ''n { ```print(1)``` }", "Python block at line 1:8 has an empty name."},
    {"table_column", "table a { nrows: 1; columns: { x <int>: 1; ''n <int>: 2; } }",
     "Column of table 'a' at line 1:44 has an empty name."},
    {"input_column", "input a {\n  columns: {\n    \"\"n <int>;\n  }\n}",
     "Column of input 'a' at line 3:5 has an empty name."},
    {"vtable_column", "vtable v { columns: { '': 1; } }",
     "Column of vtable 'v' at line 1:23 has an empty name."},
    {"vtable_reference_alias",
     "vtable v { columns: { a: 1; } }\ntable x { nrows: 1; vtable: { source: v; name: ''n; } }",
     "Vtable reference of table 'x' at line 2:48 has an empty name."},
    {"vtable_reference_source", "vtable w { vtable: { source: \"\"n; } }",
     "Vtable reference of vtable 'w' at line 1:30 has an empty source."},
};

void PrintTo(const EmptyNameCase& c, std::ostream* out) { *out << c.name; }

std::set<std::string> filesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class EmptyNames : public testing::TestWithParam<EmptyNameCase> {};

TEST_P(EmptyNames, AreRefusedWithTheirPlaceBeforeAnythingRuns) {
  const EmptyNameCase& c = GetParam();
  TempDir dir;
  test::writeFile(dir.file("model.morl"), c.module);
  RunResult result = test::runKeelo({"run", "model.morl", "--out-ft", "csv"}, dir.path());
  EXPECT_EQ(result.standardError, "info: Running model.morl\nerror: " + c.message +
                                      "\nerror: Got an error running model.morl: error.NameEmpty\n");
  EXPECT_EQ(result.exitStatus, kRunFailed);
  EXPECT_EQ(test::readFile(dir.file("LOG -- model.txt")), "[err] " + c.message + "\n");
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"model.morl", "LOG -- model.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Lang, EmptyNames, testing::ValuesIn(kEmptyNames),
                         [](const testing::TestParamInfo<EmptyNameCase>& info) { return info.param.name; });

}  // namespace
}  // namespace keelo

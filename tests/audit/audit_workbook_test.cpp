// The audit workbook of whole runs, read back with openpyxl: sheets, Excel
// tables, formula and value cells, hardcoding and failures.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

const std::string kModels = std::string(KEELO_TEST_DATA_DIR) + "/audit/models";

RunResult runModule(const std::string& module, const std::string& outDir, std::vector<std::string> extra = {}) {
  KeeloRun run;
  run.args = {"run", module, "--audit", "--out-dir", outDir, "--out-name", "m"};
  run.args.insert(run.args.end(), extra.begin(), extra.end());
  run.env["TZ"] = "Asia/Tokyo";
  return runKeelo(run);
}

// The dump lines of one sheet (from its "sheet" line to the next).
std::string sheetDump(const std::string& dump, const std::string& sheet) {
  const std::string start = "sheet " + sheet + "\n";
  auto from = dump.find(start);
  if (from == std::string::npos) return {};
  auto to = dump.find("\nsheet ", from + start.size());
  return dump.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
}

TEST(AuditWorkbook, SheetsHoldValuesAndTheFormulasOfComputedColumns) {
  TempDir dir;
  RunResult ran = runModule(kModels + "/structure.morl", dir.path(), {"--out-ft", "csv"});
  ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  EXPECT_NE(ran.standardError.find("info: Starting audit\n"
                                   "info: Writing audit input: rates\n"
                                   "info: Starting audit for table first.\n"
                                   "info: Starting audit for table second.\n"),
            std::string::npos)
      << ran.standardError;
  // Written whatever the output type.
  const std::string dump = dumpXlsx(dir.file("m-audit.xlsx"));

  std::vector<std::string> sheets;
  for (std::size_t at = dump.find("sheet "); at != std::string::npos; at = dump.find("\nsheet ", at + 1)) {
    std::size_t begin = dump[at] == '\n' ? at + 7 : at + 6;
    sheets.push_back(dump.substr(begin, dump.find('\n', begin) - begin));
  }
  EXPECT_EQ(sheets, (std::vector<std::string>{"rates", "first.time", "first", "second.time", "second"}));

  EXPECT_EQ(sheetDump(dump, "rates"),
            "sheet rates\n"
            "table rates A1:B3\n"
            "A1 s 'age'\nB1 s 'q'\n"
            "A2 n 0\nB2 n 0.5\n"
            "A3 n 1\nB3 n 0.25\n");
  // Index columns keep their values; every data row holds the formula.
  EXPECT_EQ(sheetDump(dump, "first.time"),
            "sheet first.time\n"
            "table first.time A1:C5\n"
            "A1 s 't'\nB1 s 't1'\nC1 s 'x'\n"
            "A2 n 0\nB2 n 0\nC2 f '=first.time[[#This Row], [t]] + first.time[[#This Row], [t1]]'\n"
            "A3 n 1\nB3 n 0\nC3 f '=first.time[[#This Row], [t]] + first.time[[#This Row], [t1]]'\n"
            "A4 n 0\nB4 n 1\nC4 f '=first.time[[#This Row], [t]] + first.time[[#This Row], [t1]]'\n"
            "A5 n 1\nB5 n 1\nC5 f '=first.time[[#This Row], [t]] + first.time[[#This Row], [t1]]'\n");
  const std::string first = sheetDump(dump, "first");
  EXPECT_NE(first.find("table first A1:E3\n"), std::string::npos) << first;
  EXPECT_NE(first.find("B3 f '=INDEX( {5, 6}, first[[#This Row], [t]] + 1 )'\n"), std::string::npos) << first;
  EXPECT_NE(first.find("C2 f '=TRUNC( 7 / 2 )'\n"), std::string::npos) << first;
  EXPECT_NE(first.find("D2 f '=SUM( IF( ( first.time[t1] = first[[#This Row], [t]] ), first.time[x], 0 ) )'\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("E3 f '=DATE( 2024, 9, 30 )'\n"), std::string::npos) << first;
}

// A viewer that does not recalculate shows the cached results: keelo's own
// values, each with its type, also where the library has no such result
// (booleans, texts of array formulas) and the sheet parts are rewritten.
TEST(AuditWorkbook, FormulaCellsCacheKeelosValuesWithTheirTypes) {
  TempDir dir;
  RunResult ran = runModule(kModels + "/cached.morl", dir.path(), {"--out-ft", "csv"});
  ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  const std::string workbook = dir.file("m-audit.xlsx");
  EXPECT_EQ(dumpXlsx(workbook, "--check-xml"), "");

  const std::string formulas = sheetDump(dumpXlsx(workbook), "cached");
  EXPECT_NE(formulas.find("I2 f '=INDEX( people[who], MATCH( 1, IF( ( people[grp] = cached[[#This Row], [t]] + 1 ), "
                          "1, 0 ), 0 ) )'\n"),
            std::string::npos)
      << formulas;
  EXPECT_NE(formulas.find("F3 f '=ROUND(DATE( 2024, 1, 15 )*86400 + 30 * cached[[#This Row], [t]], 0)/86400'\n"),
            std::string::npos)
      << formulas;

  // Tokyo time: the dates are local date-times; 1850 has no serial and
  // keeps its text; NaN (0 / 0, its sign bit set) has no xlsx number.
  EXPECT_EQ(sheetDump(dumpXlsx(workbook, "--cached"), "cached"),
            "sheet cached\n"
            "table cached A1:K3\n"
            "A1 s 't'\nB1 s 'n'\nC1 s 'x'\nD1 s 'nan'\nE1 s 'yes'\nF1 s 'd'\nG1 s 'old'\nH1 s 's'\n"
            "I1 s 'who'\nJ1 s 'act'\nK1 s 'born'\n"
            "A2 n 0\nB2 n 40\nC2 n 0.25\nD2 s '-nan'\nE2 b False\nF2 d 2024-01-15T00:00:00 [yyyy-mm-dd]\n"
            "G2 s '1850-01-01'\nH2 s 'a<b & c>'\nI2 s 'Ann'\nJ2 b True\nK2 d 1980-02-29T00:00:00 [yyyy-mm-dd]\n"
            "A3 n 1\nB3 n 41\nC3 n 0.5\nD3 s '-nan'\nE3 b True\nF3 d 2024-01-15T00:00:30 [yyyy-mm-dd]\n"
            "G3 s '1850-01-01'\nH3 s 'a<b & c>'\nI3 s 'bob'\nJ3 b False\nK3 d 1975-12-31T00:00:00 [yyyy-mm-dd]\n");
}

TEST(AuditWorkbook, LongPathsTakeTheShortSheetNamesOfTheRun) {
  TempDir dir;
  // 32 bytes: too long for a worksheet name, not for an Excel table.
  const std::string name = "a_table_name_of_thirty_two_bytes";
  ASSERT_EQ(name.size(), 32u);
  writeFile(dir.file("long_name.morl"), "table " + name + " {\n  nrows: 1;\n  columns: {\n    x <int>: t + 1;\n  }\n}\n");
  RunResult ran = runModule(dir.file("long_name.morl"), dir.file("out"));
  ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  const std::string sheet = "sheet a\ntable " + name + " A1:B2\nA1 s 't'\nB1 s 'x'\nA2 n 0\nB2 f '=" + name +
                            "[[#This Row], [t]] + 1'\n";
  EXPECT_EQ(dumpXlsx(dir.file("out/m-audit.xlsx")), sheet);
  EXPECT_FALSE(sheetDump(dumpXlsx(dir.file("out/m.xlsx")), "a").empty());  // the same name as in the output
}

TEST(AuditWorkbook, HardcodedNamesKeepValuesInTheirSheetsOnly) {
  const struct {
    const char* name;
    std::vector<std::string> valueSheets;  // sheets whose computed cells hold values
  } cases[] = {
      {"time", {"first.time", "second.time"}},  // a vtable reference's name, under every table
      {"first", {"first"}},
      {"First", {}},  // names are compared byte for byte
  };
  const std::vector<std::string> computed = {"first.time", "first", "second.time", "second"};
  for (const auto& c : cases) {
    TempDir dir;
    RunResult ran = runModule(kModels + "/structure.morl", dir.path(), {"--out-ft", "csv", "--hc", c.name});
    ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
    const std::string dump = dumpXlsx(dir.file("m-audit.xlsx"));
    for (const std::string& sheet : computed) {
      const std::string cells = sheetDump(dump, sheet);
      ASSERT_FALSE(cells.empty()) << sheet;
      const bool hardcoded = std::find(c.valueSheets.begin(), c.valueSheets.end(), sheet) != c.valueSheets.end();
      EXPECT_EQ(cells.find(" f '=") == std::string::npos, hardcoded) << "--hc " << c.name << ": " << cells;
    }
  }
}

TEST(AuditWorkbook, AFailedAuditLeavesNoFile) {
  // The second table's formula is longer than a spreadsheet formula may be.
  std::string sum = "1";
  for (int i = 0; i < 2100; ++i) sum += " + 1";
  TempDir dir;
  writeFile(dir.file("long.morl"),
            "table fine {\n  nrows: 1;\n  columns: {\n    a <int>: 1;\n  }\n}\n"
            "table long {\n  nrows: 1;\n  columns: {\n    b <int>: " + sum + ";\n  }\n}\n");
  RunResult ran = runModule(dir.file("long.morl"), dir.file("out"));
  ASSERT_EQ(ran.exitStatus, 1) << ran.standardError;
  EXPECT_NE(ran.standardError.find("error: The audit formula of column 'b' in 'long' would be longer than the 8192 "
                                   "bytes a formula may have.\n"),
            std::string::npos)
      << ran.standardError;
  EXPECT_NE(ran.standardError.find("error.NoSpaceLeft"), std::string::npos) << ran.standardError;
  EXPECT_FALSE(exists(dir.file("out/m-audit.xlsx")));
  EXPECT_TRUE(exists(dir.file("out/m.xlsx")));  // the output workbook is still written
}

// A sheet taller than a worksheet is refused before the first sheet is
// built (no "Writing audit input" line), and the outputs written before stay.
TEST(AuditWorkbook, ASheetTooTallIsRefusedBeforeAnySheetIsWritten) {
  const struct {
    const char* outFt;
    const char* outputFile;
    std::string output;  // the output file's contents, an xlsx as its dump
  } cases[] = {
      {"csv", "m.book.csv", "t,n\n0,0\n1,10"},
      {"xlsx", "m.xlsx",
       "sheet small\ntable small A1:B2\nA1 s 't'\nB1 s 'y'\nA2 n 0\nB2 n 1\n"
       "sheet book\ntable book A1:B3\nA1 s 't'\nB1 s 'n'\nA2 n 0\nB2 n 0\nA3 n 1\nB3 n 10\n"},
  };
  const std::string module = kModels + "/too_tall.morl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outFt);
    TempDir dir;
    RunResult ran = runModule(module, dir.file("out"), {"--out-ft", c.outFt});
    EXPECT_EQ(ran.exitStatus, 1);
    EXPECT_EQ(ran.standardError,
              "info: Running " + module + "\n"
              "info: Found file '" + kModels + "/rates.csv' for input 'rates'.\n"
              "info: Reading file '" + kModels + "/rates.csv'.\n"
              "info: Writing hypertable small.\n"
              "info: Writing hypertable book.\n"
              "info: Starting audit\n"
              "error: Hypertable 'book.steps' has 1048576 rows, more than the 1048575 rows a worksheet holds below "
              "its header.\n"
              "error: Got an error running " + module + ": error.OutputRowsExceeded\n");
    EXPECT_FALSE(exists(dir.file("out/m-audit.xlsx")));
    const std::string output = dir.file(std::string("out/") + c.outputFile);
    EXPECT_EQ(c.outFt == std::string("xlsx") ? dumpXlsx(output) : readFile(output), c.output);
  }
}

// The library's text ends with a full stop of its own; the message has one.
TEST(AuditWorkbook, ARefusedSheetNameIsReportedInOneSentence) {
  TempDir dir;
  writeFile(dir.file("m.morl"), "input Sales { columns: { v <int>; } }\ninput sales { columns: { v <int>; } }\n");
  writeFile(dir.file("Sales.csv"), "v\n1\n");
  writeFile(dir.file("sales.csv"), "v\n2\n");
  KeeloRun run;
  run.args = {"run", "m.morl", "--audit", "--out-ft", "csv"};
  run.workingDirectory = dir.path();
  RunResult ran = runKeelo(run);
  EXPECT_EQ(ran.exitStatus, 1);
  EXPECT_EQ(ran.standardError,
            "info: Running m.morl\n"
            "info: Found file '" + dir.path() + "/Sales.csv' for input 'Sales'.\n"
            "info: Reading file '" + dir.path() + "/Sales.csv'.\n"
            "info: Found file '" + dir.path() + "/sales.csv' for input 'sales'.\n"
            "info: Reading file '" + dir.path() + "/sales.csv'.\n"
            "info: Starting audit\n"
            "info: Writing audit input: Sales\n"
            "info: Writing audit input: sales\n"
            "error: Could not add the audit worksheet 'sales' for hypertable 'sales': Worksheet name is already in "
            "use.\n"
            "error: Got an error running m.morl: error.WorksheetNameInvalid\n");
  EXPECT_FALSE(exists(dir.file("m-audit.xlsx")));
}

TEST(AuditWorkbook, AFileThatCannotBeWrittenIsReported) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("out/m-audit.xlsx"));  // a directory in the way
  RunResult ran = runModule(kModels + "/structure.morl", dir.file("out"), {"--out-ft", "csv"});
  ASSERT_EQ(ran.exitStatus, 1) << ran.standardError;
  EXPECT_NE(ran.standardError.find("error: Failed to write the audit workbook '"), std::string::npos)
      << ran.standardError;
  EXPECT_NE(ran.standardError.find("error.OutputWorkbookCloseFailed"), std::string::npos) << ran.standardError;
}

}  // namespace
}  // namespace keelo::test

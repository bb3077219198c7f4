// The audit workbook of whole runs, read back with openpyxl: sheets, Excel
// tables, formula and value cells, hardcoding and failures.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audit/audit_test_support.hpp"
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
  EXPECT_NE(first.find("D2 f '=SUM( INDEX( first.time[x], 1 + first[[#This Row], [t]]*2 ):"
                        "INDEX( first.time[x], 1 + first[[#This Row], [t]]*2 + 1 ) )'\n"),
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
  EXPECT_NE(formulas.find("I2 f '=IFERROR( INDEX( people[who], MATCH( 1, IF( ( people[grp] = cached[[#This Row], "
                          "[t]] + 1 ), 1, 0 ), 0 ) ), \"\" )'\n"),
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

// An index that is a range reads, under each row of the table above, the
// element of that row's place among all of them; where the range differs
// from one such row to another, no formula of one row restates it, and the
// column holds keelo's values, said once in the log.
TEST(AuditWorkbook, ColumnsNoFormulaRestatesHoldKeelosValues) {
  TempDir dir;
  writeFile(dir.file("m.morl"),
            "vtable v {\n  nrows: 2;\n  columns: {\n    y <int>: 1 - t;\n"
            "    pick <int>: self.y[a.v.y[:, t1]];\n  }\n}\n"
            "table a {\n  nrows: 2;\n  vtable: { source: v; }\n  columns: {\n    x <int>: t;\n  }\n}\n");
  RunResult ran = runModule(dir.file("m.morl"), dir.file("out"), {"--out-ft", "csv", "--wav"});
  ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  EXPECT_NE(ran.standardError.find("warning: The audit workbook holds keelo's values in column 'pick' of 'a.v', not a "
                                   "formula: an index is a range of several elements that differs from one row of "
                                   "the tables above to another.\n"),
            std::string::npos)
      << ran.standardError;
  EXPECT_EQ(readFile(dir.file("out/m.a.v.csv")), "t,t1,y,pick\n0,0,1,0\n1,0,0,0\n0,1,1,1\n1,1,0,1");
  EXPECT_EQ(sheetDump(dumpXlsx(dir.file("out/m-audit.xlsx")), "a.v"),
            "sheet a.v\ntable a.v A1:D5\nA1 s 't'\nB1 s 't1'\nC1 s 'y'\nD1 s 'pick'\n"
            "A2 n 0\nB2 n 0\nC2 f '=1 - a.v[[#This Row], [t]]'\nD2 n 0\n"
            "A3 n 1\nB3 n 0\nC3 f '=1 - a.v[[#This Row], [t]]'\nD3 n 0\n"
            "A4 n 0\nB4 n 1\nC4 f '=1 - a.v[[#This Row], [t]]'\nD4 n 1\n"
            "A5 n 1\nB5 n 1\nC5 f '=1 - a.v[[#This Row], [t]]'\nD5 n 1\n");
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

// A vtable whose reference gives it another name is hardcoded by either
// name, without a warning; a name of no table is warned about and changes
// nothing.
TEST(AuditWorkbook, AVtableUnderAnotherNameIsHardcodedByEither) {
  TempDir dir;
  writeFile(dir.file("m.morl"),
            "vtable months { nrows: 2; columns: { v <int>: t + 1; } }\n"
            "table book { nrows: 2; vtable: { source: months; name: p; }\n"
            "  columns: { s <int>: $sum(book.p.v[:, t]); } }\n");
  const struct {
    const char* name;
    bool hardcoded;
  } cases[] = {{"months", true}, {"p", true}, {"book.p", false}};
  for (const auto& c : cases) {
    RunResult ran = runModule(dir.file("m.morl"), dir.file("out"), {"--out-ft", "csv", "--hc", c.name});
    ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
    const bool warned = ran.standardError.find("warning: Hardcoding requested for non-existent table '" +
                                               std::string(c.name) + "'.") != std::string::npos;
    EXPECT_EQ(warned, !c.hardcoded) << c.name << ": " << ran.standardError;
    const std::string cells = sheetDump(dumpXlsx(dir.file("out/m-audit.xlsx")), "book.p");
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.find(" f '=") == std::string::npos, c.hardcoded) << "--hc " << c.name << ": " << cells;
  }
}

TEST(AuditWorkbook, AFailedAuditLeavesNoFile) {
  // A workbook compares sheet names without regard to case: the second
  // table's sheet is refused after the first is built.
  TempDir dir;
  writeFile(dir.file("clash.morl"), "table Fine {\n  nrows: 1;\n  columns: {\n    a <int>: 1;\n  }\n}\n"
                                    "table fine {\n  nrows: 1;\n  columns: {\n    b <int>: 2;\n  }\n}\n");
  RunResult ran = runModule(dir.file("clash.morl"), dir.file("out"), {"--out-ft", "csv"});
  ASSERT_EQ(ran.exitStatus, 1) << ran.standardError;
  EXPECT_NE(ran.standardError.find("info: Starting audit for table fine.\n"
                                   "error: Could not add the audit worksheet 'fine' for hypertable 'fine': "),
            std::string::npos)
      << ran.standardError;
  EXPECT_NE(ran.standardError.find("error.WorksheetNameInvalid"), std::string::npos) << ran.standardError;
  EXPECT_FALSE(exists(dir.file("out/m-audit.xlsx")));
  EXPECT_TRUE(exists(dir.file("out/m.fine.csv")));  // the other outputs are still written
}

// A formula longer than a cell's formula may be cannot restate the column:
// it holds keelo's values, and the log says so.
TEST(AuditWorkbook, AColumnTooLongForAFormulaHoldsKeelosValues) {
  std::string sum = "1";
  for (int i = 0; i < 2100; ++i) sum += " + 1";
  TempDir dir;
  writeFile(dir.file("long.morl"),
            "table fine {\n  nrows: 1;\n  columns: {\n    a <int>: 1;\n  }\n}\n"
            "table long {\n  nrows: 1;\n  columns: {\n    b <int>: " + sum + ";\n  }\n}\n");
  RunResult ran = runModule(dir.file("long.morl"), dir.file("out"));
  ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  EXPECT_NE(ran.standardError.find("warning: The audit workbook holds keelo's values in column 'b' of 'long', not a "
                                   "formula: its formula would be longer than the 8192 bytes a formula may have.\n"),
            std::string::npos)
      << ran.standardError;
  EXPECT_EQ(sheetDump(dumpXlsx(dir.file("out/m-audit.xlsx")), "long"),
            "sheet long\ntable long A1:B2\nA1 s 't'\nB1 s 'b'\nA2 n 0\nB2 n 2101\n");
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
  EXPECT_EQ(ran.exitStatus, 1);
  EXPECT_TRUE(ran.standardError.ends_with("info: Starting audit for table second.\n"
                                          "error: Failed to create file '" +
                                          dir.file("out/m-audit.xlsx") +
                                          "': Is a directory.\n"
                                          "error: Got an error running " +
                                          kModels + "/structure.morl: error.IsDir\n"))
      << ran.standardError;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("out/m-audit.xlsx")));
}

// Excel refuses table names that read as cell references, and c and r:
// such tables take other names in both workbooks, and every formula that
// reaches them uses those. (The recalculation test has a spreadsheet
// recompute the same model.)
TEST(AuditWorkbook, TablesExcelWouldRefuseTakeOtherNamesEverywhere) {
  TempDir dir;
  const std::string module = kModels + "/table_names.morl";
  RunResult ran = runModule(module, dir.path());
  ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  EXPECT_EQ(ran.standardError,
            "info: Running " + module + "\n"
            "info: Writing hypertable pv1.\n"
            "warning: Excel does not accept 'pv1' as a table name; the Excel table of hypertable 'pv1' is named "
            "'_pv1'.\n"
            "info: Writing hypertable R1C1.\n"
            "warning: Excel does not accept 'R1C1' as a table name; the Excel table of hypertable 'R1C1' is named "
            "'_R1C1'.\n"
            "info: Writing hypertable c.\n"
            "warning: Excel does not accept 'c' as a table name; the Excel table of hypertable 'c' is named '_c'.\n"
            // Once per run: the audit workbook names them alike without a word.
            "info: Starting audit\ninfo: Starting audit for table pv1.\ninfo: Starting audit for table R1C1.\n"
            "info: Starting audit for table c.\ninfo: Completed run of " + module + ".\n");
  for (const char* workbook : {"m.xlsx", "m-audit.xlsx"}) {
    EXPECT_EQ(malformedXlsxParts(dir.file(workbook)), "") << workbook;
  }
  // One Excel table per sheet, in both workbooks, under names Excel accepts.
  auto tableLines = [](const std::string& dump) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < dump.size();) {
      std::size_t end = dump.find('\n', at);
      if (end == std::string::npos) end = dump.size();
      if (dump.compare(at, 6, "table ") == 0 || dump.compare(at, 6, "sheet ") == 0) {
        lines.push_back(dump.substr(at, end - at));
      }
      at = end + 1;
    }
    return lines;
  };
  const std::vector<std::string> expectedTables = {"sheet pv1", "table _pv1 A1:C4", "sheet R1C1", "table _R1C1 A1:B4",
                                                   "sheet c",   "table _c A1:D4"};
  EXPECT_EQ(tableLines(dumpXlsx(dir.file("m.xlsx"))), expectedTables);

  const std::string audit = dumpXlsx(dir.file("m-audit.xlsx"));
  EXPECT_EQ(tableLines(audit), expectedTables);
  EXPECT_NE(sheetDump(audit, "pv1").find("table _pv1 A1:C4\n"
                                         "A1 s 't'\nB1 s 'x'\nC1 s 's'\n"
                                         "A2 n 0\nB2 f '=_pv1[[#This Row], [t]] + 0.5'\n"
                                         "C2 f '=INDEX( {\"a\",\"b\",\"c\"}, _pv1[[#This Row], [t]] + 1 )'\n"),
            std::string::npos)
      << audit;
  EXPECT_NE(sheetDump(audit, "R1C1").find("table _R1C1 A1:B4\n"
                                          "A1 s 't'\nB1 s 'y'\n"
                                          "A2 n 0\nB2 f '=INDEX( _pv1[x], _R1C1[[#This Row], [t]] + 1 ) * 2'\n"),
            std::string::npos)
      << audit;
  EXPECT_NE(sheetDump(audit, "c").find("table _c A1:D4\n"
                                       "A1 s 't'\nB1 s 'z'\nC1 s 'back'\nD1 s 'label'\n"
                                       "A2 n 0\nB2 f '=INDEX( _R1C1[y], _c[[#This Row], [t]] + 1 ) + SUM( _pv1[x] )'\n"
                                       "C2 f '=INDEX(_c[z], 1 + MAX( _c[[#This Row], [t]] - 1, 0 ))'\n"
                                       "D2 f '=INDEX( _pv1[s], 2 - _c[[#This Row], [t]] + 1 )'\n"),
            std::string::npos)
      << audit;
}

// A table may not hold two column names that differ only in letter case,
// nor one longer than 255 characters: such columns take other names in both
// workbooks, as header cells and table columns, and every formula that
// reaches them uses those. CSV files keep the names. (The recalculation
// test has a spreadsheet recompute the same model.)
TEST(AuditWorkbook, ColumnNamesExcelWouldRefuseTakeOtherNamesEverywhere) {
  TempDir dir;
  const std::string module = kModels + "/column_names.morl";
  const std::string long300 = repeatedTo("long_column_name_", 300);
  const std::string long256 = repeatedTo("name_of_256_bytes_", 256);
  RunResult ran = runModule(module, dir.path());
  ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  // Once per run, for the output workbook; the audit names them alike.
  const std::string cut300 = long300.substr(0, 255);
  const std::string cut256 = long256.substr(0, 255);
  EXPECT_EQ(ran.standardError,
            "info: Running " + module + "\ninfo: Writing hypertable policy.\n" +
                "warning: Excel table column names must differ in more than letter case and have at most 255 "
                "characters; in the Excel table of hypertable 'policy', column 'T' is named 'T_2', column "
                "'age' is named 'age_2', column '" + long300 + "' is named '" + cut300 + "' and column '" +
                long256 + "' is named '" + cut256 + "'.\n" +
                "info: Writing hypertable totals.\ninfo: Starting audit\n"
                "info: Starting audit for table policy.\ninfo: Starting audit for table totals.\n"
                "info: Completed run of " + module + ".\n");
  const std::string header = "table policy A1:H4\nA1 s 't'\nB1 s 'T_2'\nC1 s 'double_T'\nD1 s 'Age'\n"
                             "E1 s 'age_2'\nF1 s '" + cut300 + "'\nG1 s '" + cut256 + "'\nH1 s 'from_256'\n";
  for (const char* workbook : {"m.xlsx", "m-audit.xlsx"}) {
    SCOPED_TRACE(workbook);
    EXPECT_EQ(malformedXlsxParts(dir.file(workbook)), "");
    // Distinct names without regard to case, each the header cell above it;
    // every structured reference resolves.
    const std::string faults = xlsxTableFaults(dir.file(workbook));
    EXPECT_TRUE(faults.starts_with("references ") && faults.find('\n') + 1 == faults.size()) << faults;
    EXPECT_TRUE(sheetDump(dumpXlsx(dir.file(workbook)), "policy").starts_with("sheet policy\n" + header));
  }
  const std::string audit = dumpXlsx(dir.file("m-audit.xlsx"));
  const std::string policy = sheetDump(audit, "policy");
  EXPECT_NE(policy.find("C2 f '=INDEX(policy[T_2], 1 + policy[[#This Row], [t]]) * 2'\n"), std::string::npos)
      << policy;
  EXPECT_NE(policy.find("H2 f '=INDEX(policy[" + cut256 + "], 1 + policy[[#This Row], [t]]) + 1'\n"),
            std::string::npos)
      << policy;
  EXPECT_NE(sheetDump(audit, "totals")
                .find("B2 f '=INDEX( policy[T_2], totals[[#This Row], [t]] + 1 ) + INDEX( policy[age_2], "
                      "totals[[#This Row], [t]] + 1 )'\n"),
            std::string::npos)
      << audit;

  ran = runModule(module, dir.file("csv"), {"--out-ft", "csv"});
  ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  const std::string csv = readFile(dir.file("csv/m.policy.csv"));
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "t,T,double_T,Age,age," + long300 + "," + long256 + ",from_256");
}

// An input whose file has a header and no rows, and a table of 0 rows, have
// no Excel table: the formulas that read them over a range hold keelo's
// results over no rows instead, and no formula names a missing table. (The
// recalculation test has a spreadsheet recompute the same model.)
TEST(AuditWorkbook, RangesOverInputsAndTablesWithoutRowsAreKeelosValuesOverNoRows) {
  TempDir dir;
  RunResult ran = runModule(kModels + "/empty_tables.morl", dir.path(), {"--out-ft", "csv"});
  ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  const std::string workbook = dir.file("m-audit.xlsx");
  EXPECT_EQ(malformedXlsxParts(workbook), "");
  EXPECT_EQ(xlsxTableFaults(workbook), "references 2\n");  // the two rows' own t
  const std::string dump = dumpXlsx(workbook);
  EXPECT_EQ(sheetDump(dump, "no_claims"),
            "sheet no_claims\nA1 s 'policy'\nB1 s 'amount'\nC1 s 'paid'\nD1 s 'note'\nE1 s 'open'\n");
  EXPECT_EQ(sheetDump(dump, "nothing"), "sheet nothing\nA1 s 't'\nB1 s 'x'\n");
  const std::string policy = sheetDump(dump, "policy");
  EXPECT_NE(policy.find("A3 n 1\nB3 f '=0'\nC3 f '=0 + 10 * policy[[#This Row], [t]]'\nD3 f '=0 + 0'\n"
                        "E3 f '=0'\nF3 f '=0'\nG3 f '=0'\nH3 f '=\"\"'\nI3 f '=(0 + 32400)/86400 + 25569'\n"
                        "J3 f '=1.7976931348623157E+308'\nK3 f '=-1.7976931348623157E+308'\n"
                        "L3 f '=9223372036854775807'\nM3 f '=FALSE'\nN3 f '=TRUE'\n"),
            std::string::npos)
      << policy;
}

}  // namespace
}  // namespace keelo::test

// The audit workbook read by a real spreadsheet engine: LibreOffice opens
// every audit workbook with recalculation forced on load, exports each
// sheet as CSV, and every cell must match keelo's own CSV output of the same
// run; opened with a fresh default profile, which does not recalculate, it
// must show keelo's own values in every cell. One soffice invocation
// converts all workbooks of a test (it is slow to start).

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audit/audit_test_support.hpp"
#include "support/run_keelo.hpp"
#include "support/spreadsheet_sheets.hpp"

namespace keelo::test {
namespace {

namespace fs = std::filesystem;

// keelo divides in f32; the spreadsheet in doubles.
constexpr double kRelativeTolerance = 1e-6;
// Results near zero (a difference of two nearly equal f32 quotients) are
// compared absolutely.
constexpr double kAbsoluteTolerance = 1e-9;

// Cells where the spreadsheet computes something else by design; each is
// a leaf column of the test model, so nothing else inherits the difference.
struct Exclusion {
  const char* sheet;
  const char* column;
  const char* reason;
  bool eastOfUtcOnly = false;
  // LibreOffice recomputes it on opening even where it shows cached
  // results (it takes no cached boolean), so the difference shows there too.
  bool recomputedOnOpening = false;
};
constexpr Exclusion kExclusions[] = {
    {"per_person", "d360_feb",
     "DAYS360 from and to the last day of February: keelo counts the end as day 30, the spreadsheet as it is"},
    {"per_person", "mod_neg",
     "MOD takes the sign of the divisor; keelo's float $mod (fmod) that of the dividend"},
    {"per_person", "is_bob", "text equality is case-insensitive in the spreadsheet, byte-exact in keelo", false,
     true},
    // The limits of a spreadsheet's numbers and dates (limits.morl).
    {"limits", "near_eq", "numbers that agree to 15 digits are equal in the spreadsheet"},
    {"limits", "near_floor", "FLOOR of a number a hair below a whole one is that whole number there"},
    {"limits", "big_diff", "the spreadsheet holds a whole number beyond 2^53 as a double"},
    {"limits", "odd", "a value cell holds 16 significant digits, 1.0000000000000002 as 1"},
    {"early_dates", "d", "a date before 1900-03-01 is a day early in LibreOffice (no 1900-02-29)"},
    {"limits", "early_day", "a date before 1900-03-01 is a day early in LibreOffice (no 1900-02-29)"},
    {"limits", "year_99", "DATE reads the years 0 to 99 as 1930 to 2029"},
    {"limits", "date_1500", "DATE gives #VALUE! before 1582-10-15"},
    {"limits", "secs_1980", "the formulas convert with Singapore's offset of today, +8, not 1980's +7:30",
     true},
};

const Exclusion* findExclusion(const std::string& sheet, const std::string& column, bool eastOfUtc,
                               bool recalculated) {
  for (const Exclusion& e : kExclusions) {
    if (sheet == e.sheet && column == e.column && (eastOfUtc || !e.eastOfUtcOnly) &&
        (recalculated || e.recomputedOnOpening)) {
      return &e;
    }
  }
  return nullptr;
}

std::vector<std::vector<std::string>> readCsv(const std::string& path) { return parseCsv(readFile(path)); }

std::optional<double> asNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> asBool(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

bool isDateText(const std::string& text) {
  return text.size() == 10 && text[4] == '-' && text[7] == '-';
}

// How a sheet is compared with keelo's output.
enum class Reading {
  // Recalculated by the spreadsheet: numbers to about 6 digits, a bool may
  // show as 1 or 0, the known differences excluded.
  recalculated,
  // The cached results as written: every cell as keelo computed it, bools
  // as TRUE or FALSE. LibreOffice still recomputes array formulas, boolean
  // results and what depends on them on opening: numbers to about 6 digits.
  cached,
};

bool sameCell(const std::string& keelo, const std::string& sheet, Reading reading = Reading::recalculated) {
  if (keelo == sheet) return true;
  // keelo writes a date-time's local date; the sheet adds the time of day
  // when there is one.
  if (isDateText(keelo) && sheet.size() == 19 && sheet.starts_with(keelo + " ")) return true;
  auto a = asNumber(keelo);
  auto b = asNumber(sheet);
  if (a && b) {
    double scale = std::max(std::fabs(*a), std::fabs(*b));
    return std::fabs(*a - *b) <= kRelativeTolerance * scale + kAbsoluteTolerance;
  }
  if (reading == Reading::cached) {
    auto keeloBool = asBool(keelo);
    auto sheetBool = asBool(sheet);
    return keeloBool && sheetBool && *keeloBool == *sheetBool;
  }
  // A spreadsheet's bool is the number 1 or 0: it shows as TRUE/FALSE only
  // where the sheet knows the result is a bool (not through INDEX, say).
  auto keeloBool = asBool(keelo);
  auto sheetBool = asBool(sheet);
  if (keeloBool && sheetBool) return *keeloBool == *sheetBool;
  if (keeloBool && b) return *b == (*keeloBool ? 1.0 : 0.0);
  if (sheetBool && a) return *a == (*sheetBool ? 1.0 : 0.0);
  return false;
}

// Every sheet of every workbook as "<stem>-<sheet>.csv" in `outDir`, with a
// profile that recalculates on load or a fresh one.
void convertSheetsToCsv(const std::vector<std::string>& workbooks, const std::string& profile, bool recalculate,
                        const std::string& outDir) {
  std::string log;
  ASSERT_TRUE(test::convertSheetsToCsv(workbooks, profile, recalculate, outDir, log)) << log;
}

// One keelo run whose audit workbook is checked.
struct AuditedRun {
  std::string name;        // the output name
  std::string outDir;      // keelo's CSV files and the audit workbook
  std::string timeZone;
  // Column names that head the sheets under other names (Excel's), by
  // their CSV header names.
  std::map<std::string, std::string> excelColumnNames = {};
};

// Compares one CSV file of keelo with the sheet of the same hypertable,
// counting the cells compared.
// "sheet/column" of the excluded columns where the sheet did differ.
using Differences = std::set<std::string>;

void compareSheet(const std::string& keeloFile, const std::string& sheetFile, const std::string& path,
                  const AuditedRun& run, Reading reading, std::size_t& compared,
                  Differences& excludedDifferences) {
  ASSERT_TRUE(exists(sheetFile)) << "no sheet for " << keeloFile;
  auto expected = readCsv(keeloFile);
  auto actual = readCsv(sheetFile);
  ASSERT_EQ(actual.size(), expected.size());
  ASSERT_FALSE(expected.empty());
  const bool eastOfUtc = run.timeZone != "UTC";
  std::vector<std::string> excelHeader = expected[0];
  for (std::string& name : excelHeader) {
    auto renamed = run.excelColumnNames.find(name);
    if (renamed != run.excelColumnNames.end()) name = renamed->second;
  }
  EXPECT_EQ(actual[0], excelHeader);
  const std::vector<std::string>& header = expected[0];
  for (std::size_t r = 1; r < expected.size(); ++r) {
    ASSERT_EQ(actual[r].size(), expected[r].size()) << "row " << r;
    ASSERT_EQ(expected[r].size(), header.size()) << "row " << r;
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (findExclusion(path, header[c], eastOfUtc, reading == Reading::recalculated) != nullptr) {
        if (!sameCell(expected[r][c], actual[r][c])) excludedDifferences.insert(path + "/" + header[c]);
        continue;
      }
      EXPECT_TRUE(sameCell(expected[r][c], actual[r][c], reading))
          << "column " << header[c] << " row " << r << ": keelo " << expected[r][c] << ", sheet " << actual[r][c];
      ++compared;
    }
  }
}

// Compares every CSV file of the run with its sheet; returns the number of
// cells compared.
std::size_t compareRun(const AuditedRun& run, const std::string& sheetsDir, Reading reading,
                       Differences& excludedDifferences) {
  std::size_t compared = 0;
  std::size_t files = 0;
  const std::string prefix = run.name + ".";
  for (const auto& entry : fs::directory_iterator(run.outDir)) {
    const std::string fileName = entry.path().filename().string();
    if (!fileName.starts_with(prefix) || !fileName.ends_with(".csv")) continue;
    ++files;
    const std::string path = fileName.substr(prefix.size(), fileName.size() - prefix.size() - 4);
    SCOPED_TRACE(run.name + " (TZ " + run.timeZone + ") sheet " + path);
    compareSheet(entry.path().string(), sheetsDir + "/" + run.name + "-audit-" + path + ".csv", path, run,
                 reading, compared, excludedDifferences);
  }
  EXPECT_GT(files, 0u) << run.name;
  return compared;
}

RunResult runAudited(const std::string& module, const std::string& outDir, const std::string& outName,
                     const std::string& timeZone) {
  KeeloRun run;
  run.args = {"run", module, "--audit", "--wai", "--wav", "--out-ft", "csv", "--out-dir", outDir, "--out-name",
              outName};
  run.env["TZ"] = timeZone;
  return runKeelo(run);
}

TEST(AuditRecalculation, SpreadsheetRecomputesKeelosNumbers) {
  if (!exists(kSoffice)) GTEST_SKIP() << "LibreOffice is not installed (scripts/test.sh installs it)";
  TempDir dir;
  const std::string models = std::string(KEELO_TEST_DATA_DIR) + "/audit/models";

  // The example model as the template command writes it.
  RunResult made = runKeelo({"template", "fda_stat_ag33", dir.file("example")});
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;

  const std::string long300 = repeatedTo("long_column_name_", 300);
  const std::string long256 = repeatedTo("name_of_256_bytes_", 256);
  std::vector<AuditedRun> runs = {
      {"example", dir.file("out-example"), "UTC"},
      {"recalc", dir.file("out-recalc"), "UTC"},
      // Dates are written as local date-times: a zone east of UTC too.
      {"recalc_tokyo", dir.file("out-tokyo"), "Asia/Tokyo"},
      // Tables whose Excel tables take other names than the hypertables.
      {"table_names", dir.file("out-names"), "UTC"},
      // Columns whose Excel names are not theirs.
      {"column_names",
       dir.file("out-columns"),
       "UTC",
       {{"T", "T_2"},
        {"age", "age_2"},
        {long300, long300.substr(0, 255)},
        {long256, long256.substr(0, 255)}}},
      // Ranges over an input and a table without rows (a date among them).
      {"empty_tables", dir.file("out-empty"), "Asia/Tokyo"},
      // Text the file must escape to be shown as written.
      {"escaped_text", dir.file("out-escaped"), "UTC"},
      // What keelo read: cells not computed yet, lookups without a match,
      // empty texts, indexes, ranges over part of a vtable.
      {"reads", dir.file("out-reads"), "Asia/Tokyo"},
      // The limits of a spreadsheet's numbers and dates, in a zone whose
      // standard offset changed.
      {"limits", dir.file("out-limits"), "Asia/Singapore"},
  };
  const std::map<std::string, std::string> modules = {
      {"example", dir.file("example/fda_stat_ag33.morl")},
      {"recalc", models + "/recalc.morl"},
      {"recalc_tokyo", models + "/recalc.morl"},
      {"table_names", models + "/table_names.morl"},
      {"column_names", models + "/column_names.morl"},
      {"empty_tables", models + "/empty_tables.morl"},
      {"escaped_text", models + "/escaped_text.morl"},
      {"reads", models + "/reads.morl"},
      {"limits", models + "/limits.morl"},
  };
  std::vector<std::string> workbooks;
  for (const AuditedRun& run : runs) {
    RunResult ran = runAudited(modules.at(run.name), run.outDir, run.name, run.timeZone);
    ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
    ASSERT_EQ(ran.standardError.find("error"), std::string::npos) << ran.standardError;
    // Every computed column is a formula.
    EXPECT_EQ(ran.standardError.find("not a formula"), std::string::npos) << ran.standardError;
    workbooks.push_back(run.outDir + "/" + run.name + "-audit.xlsx");
    ASSERT_TRUE(exists(workbooks.back())) << ran.standardError;
    // Every structured reference names a table of the workbook and a column
    // that table has.
    const std::string faults = xlsxTableFaults(workbooks.back());
    EXPECT_TRUE(faults.starts_with("references ") && faults.find('\n') + 1 == faults.size())
        << run.name << faults;
  }

  const std::string sheets = dir.file("sheets");
  convertSheetsToCsv(workbooks, dir.file("profile"), true, sheets);

  Differences excludedDifferences;
  for (const AuditedRun& run : runs) {
    EXPECT_GT(compareRun(run, sheets, Reading::recalculated, excludedDifferences), 0u);
  }
  // Every exclusion is still needed: its column does differ somewhere.
  for (const Exclusion& e : kExclusions) {
    EXPECT_TRUE(excludedDifferences.contains(std::string(e.sheet) + "/" + e.column))
        << e.sheet << "." << e.column << " no longer differs (" << e.reason << ")";
  }

  // The reserve of every policy, named: the point of the example model.
  auto reserve = readCsv(sheets + "/example-audit-carvm.csv");
  ASSERT_EQ(reserve.size(), 3u);  // header and two policies
  const auto column = std::find(reserve[0].begin(), reserve[0].end(), "carvm_reserve") - reserve[0].begin();
  for (std::size_t r = 1; r < reserve.size(); ++r) {
    auto value = asNumber(reserve[r][column]);
    ASSERT_TRUE(value.has_value()) << reserve[r][column];
    EXPECT_GT(*value, 0.0);
  }
}

// LibreOffice's default profile does not recalculate an xlsx file on
// opening: it shows the results cached in the file, except that it always
// recomputes array formulas and boolean results (and what depends on them).
// The columns a spreadsheet computes otherwise (DAYS360 at the end of
// February, MOD, $year ... east of UTC) show keelo's values all the same.
TEST(AuditRecalculation, AViewerThatDoesNotRecalculateShowsKeelosValues) {
  if (!exists(kSoffice)) GTEST_SKIP() << "LibreOffice is not installed (scripts/test.sh installs it)";
  TempDir dir;
  RunResult made = runKeelo({"template", "fda_stat_ag33", dir.file("example")});
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  const std::vector<AuditedRun> runs = {
      {"example", dir.file("out-example"), "UTC"},
      // Dates (local date-times) and the cells a spreadsheet computes
      // otherwise: the sheet still shows keelo's values.
      {"recalc_tokyo", dir.file("out-tokyo"), "Asia/Tokyo"},
      // Texts cached as written.
      {"escaped_text", dir.file("out-escaped"), "UTC"},
      // Empty texts of inputs and tables cached as texts.
      {"reads", dir.file("out-reads"), "Asia/Tokyo"},
  };
  const std::string models = std::string(KEELO_TEST_DATA_DIR) + "/audit/models";
  const std::map<std::string, std::string> modules = {
      {"example", dir.file("example/fda_stat_ag33.morl")},
      {"recalc_tokyo", models + "/recalc.morl"},
      {"escaped_text", models + "/escaped_text.morl"},
      {"reads", models + "/reads.morl"},
  };
  std::vector<std::string> workbooks;
  for (const AuditedRun& run : runs) {
    RunResult ran = runAudited(modules.at(run.name), run.outDir, run.name, run.timeZone);
    ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
    workbooks.push_back(run.outDir + "/" + run.name + "-audit.xlsx");
  }
  const std::string sheets = dir.file("sheets");
  convertSheetsToCsv(workbooks, dir.file("fresh-profile"), false, sheets);

  Differences unused;
  for (const AuditedRun& run : runs) EXPECT_GT(compareRun(run, sheets, Reading::cached, unused), 0u);

  // A reader of cached values (openpyxl's data_only) finds a value, not a
  // formula and not an empty cell, wherever a formula stands.
  auto cellsOf = [](const std::string& dump, bool formulasOnly) {
    std::vector<std::string> cells;
    for (std::size_t at = 0; at < dump.size();) {
      std::size_t end = dump.find('\n', at);
      if (end == std::string::npos) end = dump.size();
      const std::string line = dump.substr(at, end - at);
      at = end + 1;
      const std::size_t blank = line.find(' ');
      if (blank == std::string::npos || line.starts_with("sheet ") || line.starts_with("table ")) {
        if (!formulasOnly) cells.push_back(line);  // keeps the cells of each sheet apart
      } else if (!formulasOnly || line.compare(blank, 3, " f ") == 0) {
        cells.push_back(line.substr(0, blank));
      }
    }
    return cells;
  };
  for (const std::string& workbook : workbooks) {
    SCOPED_TRACE(workbook);
    const std::string formulas = dumpXlsx(workbook);
    const std::string cached = dumpXlsx(workbook, "--cached");
    EXPECT_EQ(cellsOf(cached, false), cellsOf(formulas, false));
    EXPECT_EQ(cellsOf(cached, true), std::vector<std::string>{});
    EXPECT_GT(cellsOf(formulas, true).size(), 0u);
  }
}

}  // namespace
}  // namespace keelo::test

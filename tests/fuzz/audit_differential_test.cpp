// The audit workbooks of generated models, recalculated by LibreOffice,
// give keelo's value in every cell, but where a spreadsheet computes
// otherwise for a reason the guide lists.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audit_differential.hpp"
#include "support/spreadsheet_sheets.hpp"
#include "harness_support.hpp"
#include "module_generator.hpp"

namespace keelo::fuzz {
namespace {

// Dates come out of the local calendar: a zone east of UTC whose offset
// has not changed since 1895 (Asia/Tokyo had summer time from 1948 to
// 1951, among the generated dates, where the formulas' standard offset
// is an hour off, as the guide says).
class AuditDifferential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TZ", "Pacific/Port_Moresby", 1);
    ::tzset();
  }
};

TEST_F(AuditDifferential, GeneratedModelsRecalculateToKeelosValues) {
  if (!std::filesystem::exists(test::kSoffice)) {
    GTEST_SKIP() << "LibreOffice is not installed (scripts/test.sh installs it)";
  }
  constexpr std::uint64_t kSeeds = 100;
  std::vector<GeneratedModel> models;
  std::vector<AuditedRun> runs;
  std::vector<std::string> workbooks;
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    SeededChoices choices(seed);
    models.push_back(generateModel(choices));
    runs.push_back(runAudited(models.back().module, models.back().files,
                              fmt::format("{}/audit-{}", scratchDirectory(), seed), fmt::format("s{}", seed)));
    // A model made to fail writes no audit workbook; every other does.
    EXPECT_EQ(runs.back().workbook.has_value(), intendedFault(models.back().module).empty())
        << "seed " << seed << ":\n" << models.back().module;
    if (runs.back().workbook) workbooks.push_back(*runs.back().workbook);
  }
  const std::string sheets = scratchDirectory() + "/audit-sheets";
  std::filesystem::create_directories(sheets);
  std::string log;
  ASSERT_TRUE(test::convertSheetsToCsv(workbooks, sheets + "/profile", true, sheets, log)) << log;

  std::uint64_t compared = 0;
  std::uint64_t equal = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].workbook) continue;
    const AuditComparison comparison = compareAudit(runs[i], sheets);
    compared += comparison.compared;
    equal += comparison.equal;
    std::string lines;
    for (const std::string& line : comparison.unexplained) lines += "  " + line + "\n";
    EXPECT_TRUE(comparison.unexplained.empty()) << "seed " << i + 1 << ":\n" << lines << "module:\n"
                                                << models[i].module;
  }
  // The cells are compared, and most of them are equal.
  EXPECT_GT(compared, 5000u);
  EXPECT_GT(equal, compared * 9 / 10);
}

// A date cell is compared whole: the serial of keelo's local date-time to
// the second, as LibreOffice writes it (15 digits), and not its calendar
// date alone. The sheets here are written by hand, so no LibreOffice.
TEST_F(AuditDifferential, DateCellsCompareWithTheirTimeOfDay) {
  const AuditedRun run = runAudited(
      "table d { nrows: 1; columns: {\n"
      "  start <date>: $date(2024, 1, 31); later <date>: self.start[t] + 30; } }",
      {}, scratchDirectory() + "/whole-dates", "w");
  ASSERT_FALSE(run.error.has_value());
  ASSERT_TRUE(run.workbook.has_value());
  struct Case {
    const char* later;  // the sheet's cell of 2024-01-31 00:00:30
    bool same;
  };
  const Case cases[] = {
      {"45322.0003472222", true},      // 30 s, to 15 digits
      {"45322.000347222222", true},    // 30 s, to 17 digits
      {"45322.0003356481", false},     // 29 s
      {"45322.0003587963", false},     // 31 s
      {"45322", false},                // the calendar date alone
      {"45322.4170138889", false},     // 30 s in UTC, 10 hours off
      {"2024-01-31 00:00:30", false},  // not a serial
  };
  const std::string sheets = scratchDirectory() + "/whole-dates-sheets";
  std::filesystem::create_directories(sheets);
  for (const Case& c : cases) {
    std::ofstream(sheets + "/w-audit-d.csv") << "t,start,later\n0,45322," << c.later << "\n";
    const AuditComparison comparison = compareAudit(run, sheets);
    EXPECT_EQ(comparison.compared, 3u) << c.later;
    EXPECT_EQ(comparison.unexplained.empty(), c.same) << c.later;
  }
}

}  // namespace
}  // namespace keelo::fuzz

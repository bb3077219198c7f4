// The written example model runs to completion with `keelo run`: its module
// parses, its four input blocks read their CSV files, every table is
// computed, and the reserve table carvm holds one finite reserve per policy.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/example_run.hpp"
#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

using namespace example;

TEST(TemplateRun, CompletesWithOneFiniteReservePerPolicy) {
  for (const char* zone : {"UTC", "Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    TempDir dir;
    std::string model = writeTemplate(dir);
    RunResult r = runModel(dir, model, zone);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.standardOutput, "");
    EXPECT_TRUE(completed(r)) << r.standardError;
    EXPECT_EQ(faults(r), std::vector<std::string>{}) << r.standardError;

    std::vector<std::string> inputsRead;
    for (const std::string& line : splitLines(r.standardError)) {
      if (line.starts_with("info: Reading file '") && line.ends_with(".csv'.")) {
        std::string path = line.substr(20, line.size() - 22);
        inputsRead.push_back(path.substr(path.find_last_of('/') + 1));
      }
    }
    EXPECT_EQ(inputsRead,
              (std::vector<std::string>{"extract.csv", "plan_code_values.csv",
                                        "non_elect_decrement_rates.csv", "stat_discount_rates.csv"}))
        << r.standardError;

    CsvTable extract = readCsvTable(dir.file("fda_stat_ag33/extract.csv"));
    CsvTable carvm = readCsvTable(tableFile(dir.file("out"), "carvm"));
    ASSERT_EQ(carvm.rows.size(), extract.rows.size());
    EXPECT_EQ(carvm.column("policy_number"), extract.column("Policy ID"));

    std::vector<std::string> noWd = carvm.column("max_pv_no_wd");
    std::vector<std::string> freeWd = carvm.column("max_pv_free_wd");
    std::vector<std::string> reserve = carvm.column("carvm_reserve");
    for (std::size_t i = 0; i < carvm.rows.size(); ++i) {
      SCOPED_TRACE("policy row " + std::to_string(i));
      double a = 0, b = 0, c = 0;
      ASSERT_TRUE(parseNumber(noWd[i], a) && parseNumber(freeWd[i], b) && parseNumber(reserve[i], c))
          << noWd[i] << " " << freeWd[i] << " " << reserve[i];
      EXPECT_TRUE(std::isfinite(a) && std::isfinite(b) && std::isfinite(c));
      // A reserve of a policy with a fund value is positive.
      EXPECT_GT(c, 0.0);
      EXPECT_EQ(c, std::max(a, b));
    }
  }
}

}  // namespace
}  // namespace keelo::test

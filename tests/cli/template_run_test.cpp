// The written example model is read by `keelo run`: its module parses without
// a diagnostic and its four input blocks read their CSV files.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Table evaluation is not there yet: the run stops at the first table, and
// that is the only error of the run.
TEST(TemplateRun, ParsesAndReadsEveryInputUpToTheFirstTable) {
  for (const char* zone : {"UTC", "Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    TempDir dir;
    ASSERT_EQ(runKeelo({"template", "fda_stat_ag33"}, dir.path()).exitStatus, 0);

    RunSpec run;
    run.args = {"run", "fda_stat_ag33/fda_stat_ag33.morl"};
    run.workingDirectory = dir.path();
    run.env["TZ"] = zone;
    RunResult r = runKeelo(run);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.standardOutput, "");

    std::vector<std::string> errors;
    std::vector<std::string> inputsRead;
    for (const std::string& line : splitLines(r.standardError)) {
      EXPECT_FALSE(line.starts_with("warning:")) << line;
      if (line.starts_with("error:")) errors.push_back(line);
      if (line.starts_with("info: Reading file '") && line.ends_with(".csv'.")) {
        std::string path = line.substr(20, line.size() - 22);
        inputsRead.push_back(path.substr(path.find_last_of('/') + 1));
      }
    }
    EXPECT_EQ(errors,
              std::vector<std::string>{
                  "error: Got an error running fda_stat_ag33/fda_stat_ag33.morl: error.NotImplemented"})
        << r.standardError;
    EXPECT_EQ(inputsRead,
              (std::vector<std::string>{"extract.csv", "plan_code_values.csv",
                                        "non_elect_decrement_rates.csv", "stat_discount_rates.csv"}))
        << r.standardError;
  }
}

}  // namespace
}  // namespace keelo::test

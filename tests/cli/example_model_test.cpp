// The numbers of the example model fda_stat_ag33 against an independent
// computation: tests/cli/example_reference.py walks every policy month by
// month and path by path in plain Python loops, with keelo's arithmetic rules
// (single-precision quotients, integer columns truncating, $days360 on local
// calendar fields), and prints policy_metadata and carvm.
//
// The comparison is exact. The reference reproduces every single-precision
// rounding of the model, and its powers are the C library's pow (sqrt for an
// exponent of 0.5), the same function keelo calls, so every value must come
// out bit for bit the same; a difference is a difference in the arithmetic,
// not noise.
//
// The audit workbook is switched off in the copies of the module run here:
// the tests are about the computed tables, and the workbook of a larger
// extract takes far longer to write than the run itself.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli/example_run.hpp"
#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

using namespace example;

using Key = std::tuple<std::string, std::string, std::string>;  // table, policy, column

const std::string kModel = "fda_stat_ag33/fda_stat_ag33.morl";

void switchOffAudit(const TempDir& dir) {
  std::string path = dir.file(kModel);
  std::string text = readFile(path);
  const std::string on = "audit: true;";
  auto at = text.find(on);
  ASSERT_NE(at, std::string::npos) << "the module's config no longer sets audit: true";
  text.replace(at, on.size(), "audit: false;");
  writeFile(path, text);
}

// The reference's values for the model directory's inputs.
std::map<Key, std::string> referenceValues(const TempDir& dir) {
  std::string out = commandOutput("/usr/bin/python3 " +
                                  shellQuote(std::string(KEELO_TEST_DATA_DIR) + "/cli/example_reference.py") +
                                  " " + shellQuote(dir.file("fda_stat_ag33")));
  std::map<Key, std::string> values;
  for (const std::string& line : splitLines(out)) {
    std::vector<std::string> f = splitFields(line);
    if (f.size() != 4) {
      ADD_FAILURE() << "reference line: " << line;
      continue;
    }
    values[{f[0], f[1], f[2]}] = f[3];
  }
  return values;
}

// Numbers are equal when they read back to the same double (keelo writes
// 0.00001 where Python writes 1e-05); all other cells by their text.
bool sameValue(const std::string& keelo, const std::string& reference) {
  double a = 0, b = 0;
  if (parseNumber(keelo, a) && parseNumber(reference, b)) return a == b;
  return keelo == reference;
}

// Compares every cell of keelo's policy_metadata and carvm, except the row
// index t, with the reference; returns the number of policies compared.
std::size_t compareWithReference(const TempDir& dir, const std::string& outDir) {
  std::map<Key, std::string> expected = referenceValues(dir);
  std::set<Key> seen;
  std::set<std::string> policies;
  for (const char* table : {"policy_metadata", "carvm"}) {
    CsvTable got = readCsvTable(tableFile(dir.file(outDir), table));
    std::vector<std::string> ids = got.column("policy_number");
    for (std::size_t row = 0; row < got.rows.size(); ++row) {
      policies.insert(ids[row]);
      for (std::size_t c = 0; c < got.header.size() && c < got.rows[row].size(); ++c) {
        if (got.header[c] == "t") continue;
        Key key{table, ids[row], got.header[c]};
        auto it = expected.find(key);
        if (it == expected.end()) {
          ADD_FAILURE() << table << "." << got.header[c] << " of policy " << ids[row] << " not in the reference";
          continue;
        }
        seen.insert(key);
        EXPECT_TRUE(sameValue(got.rows[row][c], it->second))
            << table << "." << got.header[c] << " of policy " << ids[row] << ": keelo " << got.rows[row][c]
            << ", reference " << it->second;
      }
    }
  }
  for (const auto& [key, value] : expected) {
    EXPECT_TRUE(seen.contains(key)) << std::get<0>(key) << "." << std::get<2>(key) << " of policy "
                                    << std::get<1>(key) << " missing from keelo's output";
  }
  return policies.size();
}

TEST(ExampleModel, TemplateMatchesIndependentComputationInEveryZone) {
  // $date makes local midnight and $days360 reads local calendar fields, so
  // the policy months must not move with the zone; Asia/Tokyo puts every
  // issue date on the previous UTC day; in America/Sao_Paulo some local
  // midnights do not exist. Every zone writes the same bytes.
  std::map<std::string, std::string> firstFiles;
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/Sao_Paulo"}) {
    SCOPED_TRACE(zone);
    TempDir dir;
    writeTemplate(dir);
    switchOffAudit(dir);
    RunResult r = runModel(dir, kModel, zone);
    ASSERT_TRUE(completed(r)) << r.standardError;
    EXPECT_EQ(faults(r), std::vector<std::string>{}) << r.standardError;
    EXPECT_EQ(compareWithReference(dir, "out"), 2u);
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("out"))) {
      if (entry.path().extension() == ".csv") files[entry.path().filename().string()] = readFile(entry.path().string());
    }
    EXPECT_FALSE(files.empty());
    if (firstFiles.empty()) {
      firstFiles = std::move(files);
    } else {
      EXPECT_EQ(files, firstFiles);
    }
  }
}

// A book of 20 policies made by bench/gen_extract.py (seed 1): plan codes of
// all three families, window months before and after month 120 (tested every
// month, or at policy-year ends only), issue years from 1999 to 2024. It runs
// to completion with finite values that agree with the reference.
TEST(ExampleModel, GeneratedExtractMatchesIndependentComputation) {
  TempDir dir;
  writeTemplate(dir);
  switchOffAudit(dir);
  commandOutput("/usr/bin/python3 " + shellQuote(std::string(KEELO_SOURCE_DIR) + "/bench/gen_extract.py") +
                " 20 --seed 1 -o " + shellQuote(dir.file("fda_stat_ag33/extract.csv")));
  RunResult r = runModel(dir, kModel, "Asia/Tokyo");
  ASSERT_TRUE(completed(r)) << r.standardError;
  EXPECT_EQ(faults(r), std::vector<std::string>{}) << r.standardError;

  CsvTable carvm = readCsvTable(tableFile(dir.file("out"), "carvm"));
  ASSERT_EQ(carvm.rows.size(), 20u);
  for (const char* column : {"max_pv_no_wd", "max_pv_free_wd", "carvm_reserve"}) {
    for (const std::string& cell : carvm.column(column)) EXPECT_TRUE(isFiniteNumber(cell)) << column << ": " << cell;
  }
  EXPECT_EQ(compareWithReference(dir, "out"), 20u);
}

}  // namespace
}  // namespace keelo::test

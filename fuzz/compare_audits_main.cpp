// The audit differential over any models: each runs with its audit
// workbook, LibreOffice recalculates the workbooks (a batch per start), and
// every cell is compared with keelo's CSV output. Reports every difference
// no listed cause explains.
//
//   compare_audits <module.morl> ...             the modules (CSV inputs beside each)
//   compare_audits --seeds <first> <count> [<dir>]
//                                                generated models of those seeds; each
//                                                model with an unexplained difference is
//                                                written to <dir>/seed-<n>/
//
// Runs in the process's time zone (set TZ). Prints one block per model with
// unexplained differences and a summary; exits 1 when there was any.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audit_differential.hpp"
#include "support/spreadsheet_sheets.hpp"
#include "harness_support.hpp"
#include "model_files.hpp"
#include "module_generator.hpp"

namespace {

using namespace keelo::fuzz;

// Workbooks recalculated per start of LibreOffice.
constexpr std::size_t kBatch = 20;

// One model to check. Only generated models have a seed; those read from module files hold nullopt
// and are not written to the keep directory.
struct Model {
  std::string label;  // "seed 17" or the module's path
  GeneratedModel model;
  std::optional<std::uint64_t> seed;
};

// Totals over all batches. unexplained counts differences and failing counts the models that have
// them, so one model with three differences adds 3 and 1. explained is indexed by the numeric
// value of SpreadsheetCause.
struct Tally {
  std::uint64_t models = 0;
  std::uint64_t audited = 0;
  std::uint64_t compared = 0;
  std::uint64_t equal = 0;
  std::uint64_t strict = 0;
  std::array<std::uint64_t, kSpreadsheetCauseCount> explained{};
  std::uint64_t unexplained = 0;
  std::uint64_t failing = 0;
};

// Works in three passes, so that one LibreOffice start serves the whole batch: run the models,
// convert their workbooks, compare the sheets. runs has an entry for each model, in batch order,
// while workbooks leaves out models that produced none, so only runs may be indexed with the
// batch's i.
void runBatch(const std::vector<Model>& batch, const std::string& keep, Tally& tally) {
  std::vector<AuditedRun> runs;
  std::vector<std::string> workbooks;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Names the run by its place in the batch, m0 to m19 in a full one, which keeps the models
    // apart in the shared sheets directory.
    const std::string name = fmt::format("m{}", i);
    runs.push_back(runAudited(batch[i].model.module, batch[i].model.files,
                              fmt::format("{}/audit-{}", scratchDirectory(), i), name));
    if (runs.back().workbook) workbooks.push_back(*runs.back().workbook);
  }
  const std::string sheets = scratchDirectory() + "/sheets";
  std::error_code ignored;
  // Names repeat from batch to batch, so sheets left by the previous batch could be taken for this
  // one's. The LibreOffice profile lies in the same directory and goes too.
  std::filesystem::remove_all(sheets, ignored);
  std::filesystem::create_directories(sheets);
  std::string log;
  // Without workbooks there is nothing to start LibreOffice for. A failed conversion leaves no
  // sheets to compare, so it ends the program with status 2, distinct from the 1 for differences.
  if (!workbooks.empty() && !keelo::test::convertSheetsToCsv(workbooks, sheets + "/profile", true, sheets, log)) {
    std::fprintf(stderr, "compare_audits: LibreOffice failed:\n%s\n", log.c_str());
    std::exit(2);
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    ++tally.models;
    // A run without a workbook counts as a model but not as audited, and cannot make the program
    // fail.
    if (!runs[i].workbook) continue;
    ++tally.audited;
    const AuditComparison comparison = compareAudit(runs[i], sheets);
    tally.compared += comparison.compared;
    tally.equal += comparison.equal;
    tally.strict += comparison.strict;
    for (std::size_t k = 0; k < kSpreadsheetCauseCount; ++k) tally.explained[k] += comparison.explained[k];
    // Set to any value, even an empty one, the variable also prints the explained differences.
    if (std::getenv("AUDIT_EXPLAINED") != nullptr) {
      for (const std::string& line : comparison.explainedLines) std::printf("%s: %s\n", batch[i].label.c_str(), line.c_str());
    }
    if (comparison.unexplained.empty()) continue;
    tally.unexplained += comparison.unexplained.size();
    ++tally.failing;
    std::printf("%s: %zu unexplained differences\n", batch[i].label.c_str(), comparison.unexplained.size());
    for (const std::string& line : comparison.unexplained) std::printf("  %s\n", line.c_str());
    // A model that cannot be saved is only reported; the totals and the exit status stay as they
    // are.
    if (!keep.empty() && batch[i].seed &&
        !writeModel(batch[i].model, std::filesystem::path(keep) / fmt::format("seed-{}", *batch[i].seed))) {
      std::fprintf(stderr, "compare_audits: cannot keep the model of %s\n", batch[i].label.c_str());
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Model> models;
  std::string keep;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  const bool seeds = argc >= 4 && std::string(argv[1]) == "--seeds";
  if (seeds) {
    first = std::strtoull(argv[2], nullptr, 10);
    count = std::strtoull(argv[3], nullptr, 10);
    if (argc >= 5) keep = argv[4];
  } else if (argc >= 2) {
    for (int i = 1; i < argc; ++i) models.push_back({argv[i], readModel(argv[i]), std::nullopt});
  } else {
    std::fprintf(stderr, "usage: compare_audits <module.morl> ... | --seeds <first> <count> [<dir>]\n");
    return 2;
  }
  Tally tally;
  if (seeds) {
    // With first 5 and count 45, from takes 5, 25 and 45, giving seeds 5-24, 25-44 and 45-49.
    // Models are generated batch by batch, so at most kBatch are held at a time.
    for (std::uint64_t from = first; from < first + count; from += kBatch) {
      std::vector<Model> batch;
      for (std::uint64_t seed = from; seed < first + count && seed < from + kBatch; ++seed) {
        SeededChoices choices(seed);
        batch.push_back({fmt::format("seed {}", seed), generateModel(choices), seed});
      }
      runBatch(batch, keep, tally);
    }
  } else {
    for (std::size_t from = 0; from < models.size(); from += kBatch) {
      // min stops the last slice at the end of the list: 45 models give 0-20, 20-40 and 40-45,
      // each end excluded.
      std::vector<Model> batch(models.begin() + static_cast<std::ptrdiff_t>(from),
                               models.begin() + static_cast<std::ptrdiff_t>(std::min(models.size(), from + kBatch)));
      runBatch(batch, keep, tally);
    }
  }
  std::printf("models %llu, audited %llu, cells %llu, equal %llu, unexplained %llu in %llu models\n",
              static_cast<unsigned long long>(tally.models), static_cast<unsigned long long>(tally.audited),
              static_cast<unsigned long long>(tally.compared), static_cast<unsigned long long>(tally.equal),
              static_cast<unsigned long long>(tally.unexplained), static_cast<unsigned long long>(tally.failing));
  std::printf("  cells without a listed cause: %llu\n", static_cast<unsigned long long>(tally.strict));
  for (std::size_t k = 0; k < kSpreadsheetCauseCount; ++k) {
    std::printf("  explained by %s: %llu\n", std::string(causeName(static_cast<SpreadsheetCause>(k))).c_str(),
                static_cast<unsigned long long>(tally.explained[k]));
  }
  // Explained differences do not fail the run; only unexplained ones give 1.
  return tally.unexplained == 0 ? 0 : 1;
}

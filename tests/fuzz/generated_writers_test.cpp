// Every writer over the generated models: each model of the binding
// differential's seeds is listed on the console, written as an xlsx
// workbook and audited, with every vtable and input, by the built keelo.
// Each run ends as its module was made to (completed, or stopped by its own
// fault with exit status 1), never with a panic or a signal, and a completed
// run leaves its workbooks.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/generated_model_run.hpp"
#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

// Batches of seeds are tests of their own, which ctest runs side by side.
constexpr std::uint64_t kBatches = 16;
constexpr std::uint64_t kSeedsPerBatch = kGeneratedModelSeeds / kBatches;
static_assert(kSeedsPerBatch * kBatches == kGeneratedModelSeeds);

struct Output {
  std::vector<std::string> options;
  std::vector<std::string> files;  // what a completed run leaves
};

// The workbook and the audit workbook share a run: a run costs more than
// either writer (above all under the sanitizers), and one that stops early
// fails the test whichever writer stopped it.
const Output kOutputs[] = {
    {{"--out-ft", "term", "--wav", "--wai"}, {}},
    {{"--out-ft", "xlsx", "--audit", "--wav", "--wai"}, {"m.xlsx", "m-audit.xlsx"}},
};

class GeneratedModelsThroughEveryWriter : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(GeneratedModelsThroughEveryWriter, EndAsTheirModulesWereMadeTo) {
  const std::uint64_t first = 1 + GetParam() * kSeedsPerBatch;
  for (std::uint64_t seed = first; seed < first + kSeedsPerBatch; ++seed) {
    TempDir dir;
    const std::string module = writeGeneratedModel(seed, dir.path());
    for (const Output& output : kOutputs) {
      // Dates come out of the local calendar: a zone east of UTC.
      const RunResult run = runGeneratedModel(dir.path(), output.options, "Asia/Tokyo");
      EXPECT_EQ(unexpectedEnd(run, module), "") << describeGeneratedRun(seed, output.options, run, module);
      for (const std::string& file : output.files) {
        if (run.exitStatus != 0) break;
        EXPECT_TRUE(exists(dir.file(file))) << file << " missing after a completed run\n"
                                            << describeGeneratedRun(seed, output.options, run, module);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedModelsThroughEveryWriter, ::testing::Range<std::uint64_t>(0, kBatches),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info) {
                           const std::uint64_t first = 1 + info.param * kSeedsPerBatch;
                           return std::to_string(first) + "_to_" + std::to_string(first + kSeedsPerBatch - 1);
                         });

}  // namespace
}  // namespace keelo::test

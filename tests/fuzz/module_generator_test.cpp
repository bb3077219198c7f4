// What the differential tests rely on in the module generator: a seed
// always gives the same model, zero bytes give a small one, and a module
// either runs to its end or fails with the error its first line names.

#include "module_generator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model_files.hpp"
#include "support/run_keelo.hpp"

namespace keelo::fuzz {
namespace {

GeneratedModel fromSeed(std::uint64_t seed) {
  SeededChoices choices(seed);
  return generateModel(choices);
}

test::RunResult runModel(const GeneratedModel& model, const std::string& zone) {
  test::TempDir dir;
  EXPECT_TRUE(writeModel(model, dir.path()));
  test::KeeloRun run;
  run.args = {"run", "m.morl", "--out-ft", "csv", "--wav", "--wai"};
  run.workingDirectory = dir.path();
  run.env = {{"TZ", zone}, {"NO_COLOR", "1"}};
  return test::runKeelo(run);
}

TEST(ModuleGenerator, ASeedAlwaysGivesTheSameModel) {
  for (std::uint64_t seed : {0ULL, 1ULL, 7ULL, 12345ULL, 18446744073709551615ULL}) {
    const GeneratedModel first = fromSeed(seed);
    const GeneratedModel second = fromSeed(seed);
    EXPECT_EQ(first.module, second.module) << "seed " << seed;
    EXPECT_EQ(first.files, second.files) << "seed " << seed;
  }
  EXPECT_NE(fromSeed(1).module, fromSeed(2).module);
}

TEST(ModuleGenerator, ZeroBytesGiveOneSmallTableThatRuns) {
  const std::vector<std::uint8_t> none;
  const std::vector<std::uint8_t> zeros(512, 0);
  ByteChoices noBytes(none);
  ByteChoices zeroBytes(zeros);
  const GeneratedModel model = generateModel(noBytes);
  EXPECT_EQ(model.module, generateModel(zeroBytes).module);
  EXPECT_EQ(model.module,
            "// generated model\n"
            "\n"
            "table T0 {\n"
            "    nrows: 1;\n"
            "    columns: {\n"
            "        amount<int>: 0;\n"
            "    }\n"
            "}\n");
  EXPECT_TRUE(model.files.empty());
  const test::RunResult result = runModel(model, "UTC");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError,
            "info: Running m.morl\ninfo: Writing hypertable T0.\ninfo: Completed run of m.morl.\n");
}

// Dates are local: a zone east of UTC moves them by hours, which the
// generator's bounds allow for.
TEST(ModuleGenerator, ModulesFailOnlyWhereTheyWereMadeTo) {
  for (const std::string zone : {"UTC", "Asia/Tokyo"}) {
    for (std::uint64_t seed = 1; seed <= 80; ++seed) {
      const GeneratedModel model = fromSeed(seed);
      const test::RunResult result = runModel(model, zone);
      const std::string fault = intendedFault(model.module);
      ASSERT_EQ(result.exitStatus, fault.empty() ? 0 : 1)
          << "seed " << seed << " in " << zone << "\n" << result.standardError;
      std::string last = "info: Completed run of m.morl.\n";
      if (!fault.empty()) {
        last = "error: Got an error running m.morl: error.";
        last += fault;
        last += "\n";
      }
      EXPECT_TRUE(result.standardError.ends_with(last)) << "seed " << seed << " in " << zone << "\n"
                                                        << result.standardError << "\n"
                                                        << model.module;
    }
  }
}

}  // namespace
}  // namespace keelo::fuzz

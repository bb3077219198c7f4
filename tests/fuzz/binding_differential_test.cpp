// Models run under the evaluator's binding with shortcuts and under the
// plain binding must give the same cells and the same errors: a fixed batch
// of generated models, and the models of differences found before.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binding_differential.hpp"
#include "model_files.hpp"
#include "module_generator.hpp"
#include "support/generated_model_run.hpp"

namespace keelo::fuzz {
namespace {

// Dates come out of the local calendar: a zone east of UTC.
class BindingDifferential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
  }
};

TEST_F(BindingDifferential, GeneratedModelsGiveTheSameCellsAndErrors) {
  constexpr std::uint64_t kSeeds = test::kGeneratedModelSeeds;
  std::uint64_t completed = 0;
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    SeededChoices choices(seed);
    const GeneratedModel model = generateModel(choices);
    const BindingComparison comparison = compareBindings(model.module, model.files);
    EXPECT_TRUE(comparison.agree) << "seed " << seed << ":\n" << comparison.differences << "module:\n" << model.module;
    const std::string error = comparison.error ? std::string(errorName(*comparison.error)) : "";
    EXPECT_EQ(error, intendedFault(model.module)) << "seed " << seed << ":\n" << comparison.errorLines << "module:\n"
                                                  << model.module;
    if (!comparison.error) ++completed;
  }
  // Most models run to their end, so that the cells are compared; some stop
  // on purpose, so that the errors are.
  EXPECT_GE(completed, kSeeds * 7 / 10);
  EXPECT_LT(completed, kSeeds);
}

// Each directory holds a model (m.morl and its CSV inputs) on which the
// bindings once differed.
TEST_F(BindingDifferential, ModelsOfPastDifferencesAgree) {
  const std::filesystem::path root = std::filesystem::path(KEELO_TEST_DATA_DIR) / "fuzz/binding_models";
  std::vector<std::filesystem::path> models;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.is_directory()) models.push_back(entry.path());
  }
  ASSERT_FALSE(models.empty());
  for (const auto& directory : models) {
    const GeneratedModel model = readModel(directory / "m.morl");
    const BindingComparison comparison = compareBindings(model.module, model.files);
    EXPECT_TRUE(comparison.agree) << directory.filename() << ":\n" << comparison.differences;
  }
}

}  // namespace
}  // namespace keelo::fuzz

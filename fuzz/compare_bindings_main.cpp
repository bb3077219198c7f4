// Runs models under both bindings of the table evaluator and reports every
// model on which they differ.
//
//   compare_bindings <module.morl> ...          the modules (CSV inputs beside each)
//   compare_bindings --seeds <first> <count> [<dir>]
//                                               generated models of those seeds; each
//                                               differing model is written to <dir>/seed-<n>/
//
// Prints one line per differing model and a summary; exits 1 when any
// differed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "binding_differential.hpp"
#include "model_files.hpp"
#include "module_generator.hpp"

namespace {

using keelo::fuzz::BindingComparison;

struct Tally {
  std::uint64_t models = 0;
  std::uint64_t completed = 0;
  std::uint64_t differing = 0;

  void count(const BindingComparison& comparison) {
    ++models;
    if (!comparison.error) ++completed;
    if (!comparison.agree) ++differing;
  }
};

// The modules named, each with the CSV files beside it.
void compareFiles(int argc, char** argv, Tally& tally) {
  for (int i = 1; i < argc; ++i) {
    const keelo::fuzz::GeneratedModel model = keelo::fuzz::readModel(argv[i]);
    const BindingComparison comparison = keelo::fuzz::compareBindings(model.module, model.files);
    tally.count(comparison);
    if (!comparison.agree) std::printf("%s differs:\n%s", argv[i], comparison.differences.c_str());
  }
}

void compareSeeds(std::uint64_t first, std::uint64_t count, const std::string& keep, Tally& tally) {
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    keelo::fuzz::SeededChoices choices(seed);
    const keelo::fuzz::GeneratedModel model = keelo::fuzz::generateModel(choices);
    const BindingComparison comparison = keelo::fuzz::compareBindings(model.module, model.files);
    tally.count(comparison);
    if (comparison.agree) continue;
    std::printf("seed %llu differs:\n%s", static_cast<unsigned long long>(seed), comparison.differences.c_str());
    if (!keep.empty() &&
        !keelo::fuzz::writeModel(model, std::filesystem::path(keep) / ("seed-" + std::to_string(seed)))) {
      std::fprintf(stderr, "compare_bindings: cannot keep the model of seed %llu\n",
                   static_cast<unsigned long long>(seed));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Tally tally;
  if (argc >= 4 && std::string(argv[1]) == "--seeds") {
    compareSeeds(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10), argc >= 5 ? argv[4] : "",
                 tally);
  } else if (argc >= 2 && std::string(argv[1]) != "--seeds") {
    compareFiles(argc, argv, tally);
  } else {
    std::fprintf(stderr, "usage: compare_bindings <module.morl> ... | --seeds <first> <count> [<dir>]\n");
    return 2;
  }
  std::printf("models %llu, completed %llu, differing %llu\n", static_cast<unsigned long long>(tally.models),
              static_cast<unsigned long long>(tally.completed), static_cast<unsigned long long>(tally.differing));
  return tally.differing == 0 ? 0 : 1;
}

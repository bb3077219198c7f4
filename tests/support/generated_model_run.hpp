#pragma once
// Runs the built keelo binary on the models of the module generator
// (fuzz/module_generator.hpp), for tests that bring generated models to an
// output and check what it gives:
//
//   test::TempDir dir;
//   const std::string module = test::writeGeneratedModel(seed, dir.path());
//   test::RunResult run = test::runGeneratedModel(dir.path(), {"--out-ft", "csv", "--audit"}, "Asia/Tokyo");
//   EXPECT_EQ(test::unexpectedEnd(run, module), "") << test::describeGeneratedRun(seed, options, run, module);
//   ... then read the files the run left in dir.path() (m.xlsx, m-audit.xlsx, m.<table>.csv ...).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo::test {

// The generated models CI runs are those of the seeds 1 to this.
inline constexpr std::uint64_t kGeneratedModelSeeds = 400;

// Writes the model the generator makes for the seed into the directory
// (made when missing): the module as m.morl, its CSV inputs beside it.
// Returns the module text. Throws std::runtime_error when a file cannot be
// written.
std::string writeGeneratedModel(std::uint64_t seed, const std::string& directory);

// Runs `keelo run m.morl <options>` in the directory, with TZ set to the
// zone and nothing on standard input; the outputs land in the directory.
RunResult runGeneratedModel(const std::string& directory, const std::vector<std::string>& options,
                            const std::string& zone);

// "" when the run ended as its module was made to: with status 0 and no
// error line for a module made to run to its end, with status 1 and the
// last line "error: Got an error running m.morl: error.<name>" for one made
// to fail ("// fault: <name>"). Otherwise what was wrong: a status, a panic
// (3), a signal (128 + its number), an error line or another error.
std::string unexpectedEnd(const RunResult& result, std::string_view module);

// A failure report: the seed, the options, the status, the last lines of
// standard error and the module text.
std::string describeGeneratedRun(std::uint64_t seed, const std::vector<std::string>& options,
                                 const RunResult& result, std::string_view module);

}  // namespace keelo::test

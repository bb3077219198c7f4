/*
 * Turns a seed into a model on disk, runs keelo on it and judges how the run ended. The module
 * text returned by the writing step is the link between the steps: the judging step reads the
 * intended fault out of it, and the report prints it whole. Writing must come before running, in
 * the same directory, since the run names m.morl relative to its working directory.
 */
#include "support/generated_model_run.hpp"

#include <cstddef>
#include <stdexcept>

#include "model_files.hpp"
#include "module_generator.hpp"

namespace keelo::test {

namespace {

constexpr std::size_t kReportedErrorLines = 30;

// Two tests, because a first line has no line break before it; "error: " in the middle of a line
// does not count.
bool hasErrorLine(std::string_view text) {
  return text.starts_with("error: ") || text.find("\nerror: ") != std::string_view::npos;
}

// The last line of the text, without its line break.
std::string_view lastLine(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  const std::size_t start = text.rfind('\n');
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

// The last lines of a standard error that may hold a long listing.
std::string_view lastLines(std::string_view text, std::size_t count) {
  // Steps backwards from one line break to the one before. A closing break is passed over first,
  // so that it does not count as a line; reaching 0 ends the loop early for short texts.
  std::size_t start = text.size();
  if (text.ends_with('\n')) --start;
  for (std::size_t seen = 0; seen < count && start > 0; ++seen) {
    const std::size_t lineBreak = text.rfind('\n', start - 1);
    start = lineBreak == std::string_view::npos ? 0 : lineBreak;
  }
  return text.substr(start);
}

}  // namespace

std::string writeGeneratedModel(std::uint64_t seed, const std::string& directory) {
  fuzz::SeededChoices choices(seed);
  const fuzz::GeneratedModel model = fuzz::generateModel(choices);
  if (!fuzz::writeModel(model, directory)) {
    throw std::runtime_error("cannot write the model of seed " + std::to_string(seed) + " into " + directory);
  }
  return model.module;
}

RunResult runGeneratedModel(const std::string& directory, const std::vector<std::string>& options,
                            const std::string& zone) {
  KeeloRun run;
  run.args = {"run", "m.morl"};
  run.args.insert(run.args.end(), options.begin(), options.end());
  run.workingDirectory = directory;
  // Replaces the UTC that runKeelo sets by default.
  run.env["TZ"] = zone;
  return runKeelo(run);
}

std::string unexpectedEnd(const RunResult& result, std::string_view module) {
  const std::string fault = fuzz::intendedFault(module);
  if (fault.empty()) {
    if (result.exitStatus != 0) return "exit status " + std::to_string(result.exitStatus) + ", not 0";
    if (hasErrorLine(result.standardError)) return "an error line in a run that completed";
    return "";
  }
  // The status is checked before the message, so a run killed by signal 11 is reported as status
  // 139 and not as a wrong last line.
  if (result.exitStatus != 1) {
    return "exit status " + std::to_string(result.exitStatus) + ", not 1 with error." + fault;
  }
  const std::string expected = "error: Got an error running m.morl: error." + fault;
  if (lastLine(result.standardError) != expected) return "the last line is not '" + expected + "'";
  return "";
}

std::string describeGeneratedRun(std::uint64_t seed, const std::vector<std::string>& options,
                                 const RunResult& result, std::string_view module) {
  std::string report = "seed " + std::to_string(seed) + ", keelo run m.morl";
  for (const std::string& option : options) report += " " + option;
  report += ": exit status " + std::to_string(result.exitStatus) + "\nstandard error (its last lines):\n";
  report += lastLines(result.standardError, kReportedErrorLines);
  report += "\nmodule:\n";
  report += module;
  return report;
}

}  // namespace keelo::test

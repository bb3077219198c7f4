/*
 * Runs a model twice in one output directory, once under each binding, and reports where the two
 * runs left different results. Each run is reduced to values held in memory: its error, the "[err]
 * " lines of its log and the bytes of its other output files. The directory is emptied between the
 * runs, so the first outcome must be read back before the second run starts. The report is built
 * from these values alone, and an empty report is what counts as agreement.
 */
#include "binding_differential.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "harness_support.hpp"
#include "platform/file.hpp"
#include "project/project.hpp"
#include "run/driver.hpp"

namespace keelo::fuzz {

namespace {

// A file that cannot be opened reads as an empty string, so a run that left no log simply has no
// error lines.
std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BindingOutcome runUnder(Binding binding, const std::string& modulePath, const std::string& outDir) {
  BindingOutcome outcome;
  {
    // The block ends the project's lifetime before the log and the output files are read back.
    // When init fails, the early return leaves errorLines and files empty, and only the error is
    // compared.
    RunOptions options;
    options.modulePath = modulePath;
    options.audit = false;
    options.timestamp = false;
    options.writeAllVtables = true;
    options.writeAllInputs = true;
    options.outDir = outDir;
    options.outFt = OutputFileType::csv;
    auto project = Project::init(runContext(), std::move(options));
    if (!project) {
      outcome.error = project.error();
      return outcome;
    }
    // Set after init and before execution, so both runs are initialised from the same options and
    // differ only from here on.
    project->binding = binding;
    if (auto ran = executeProject(*project); !ran) outcome.error = ran.error();
  }
  outcome.errorLines = errorLinesOf(outDir + "/LOG -- m.txt");
  outcome.files = outputFiles(outDir, "LOG -- m.txt");
  return outcome;
}

// The first line where two texts differ, both sides.
std::string firstDifference(const std::string& shortcuts, const std::string& plain) {
  std::istringstream a(shortcuts);
  std::istringstream b(plain);
  std::string lineA;
  std::string lineB;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    // getline drops the newline, so "a" and "a\n" both give the one line "a" and end together
    // although their bytes differ.
    if (!moreA && !moreB) return "  (same lines, other bytes)\n";
    if (!moreA) lineA = "<end>";
    if (!moreB) lineB = "<end>";
    if (lineA != lineB) {
      return fmt::format("  line {0}: shortcuts {1}\n  line {0}: plain     {2}\n", line, lineA, lineB);
    }
  }
}

std::string errorText(const std::optional<Error>& error) {
  return error ? fmt::format("{}", *error) : std::string("success");
}

}  // namespace

std::string errorLinesOf(const std::string& logPath) {
  std::istringstream lines(readBytes(logPath));
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[err] ")) kept += line + "\n";
  }
  return kept;
}

std::map<std::string, std::string> outputFiles(const std::string& directory, std::string_view skip) {
  std::map<std::string, std::string> files;
  std::error_code ignored;
  // A directory that cannot be opened gives an empty map, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name != skip) files[name] = readBytes(entry.path());
  }
  return files;
}

std::string describeDifferences(const BindingOutcome& shortcuts, const BindingOutcome& plain) {
  std::string report;
  if (shortcuts.error != plain.error) {
    report += fmt::format("the runs ended apart: shortcuts {}, plain {}\n", errorText(shortcuts.error),
                          errorText(plain.error));
  }
  if (shortcuts.errorLines != plain.errorLines) {
    report += fmt::format("error lines differ:\n  shortcuts: {}  plain:     {}", shortcuts.errorLines,
                          plain.errorLines);
  }
  for (const auto& [name, bytes] : shortcuts.files) {
    auto other = plain.files.find(name);
    if (other == plain.files.end()) {
      report += fmt::format("{}: written by the shortcut run only\n", name);
    } else if (other->second != bytes) {
      report += fmt::format("{} differs:\n{}", name, firstDifference(bytes, other->second));
    }
  }
  // Files present on both sides were compared above, so this pass looks only for names the
  // shortcut run lacks.
  for (const auto& [name, bytes] : plain.files) {
    if (!shortcuts.files.contains(name)) report += fmt::format("{}: written by the plain run only\n", name);
  }
  return report;
}

BindingComparison compareBindings(std::string_view module,
                                  std::span<const std::pair<std::string, std::string>> files) {
  static unsigned long counter = 0;
  const std::string directory = fmt::format("{}/bindings-{}", scratchDirectory(), ++counter);
  // The path below the scratch directory, without its slash: "/s/bindings-1" under "/s" gives
  // "bindings-1".
  const std::string relative = directory.substr(scratchDirectory().size() + 1);
  if (!platform::makePath(directory)) {
    std::fprintf(stderr, "keelo fuzz: cannot make %s\n", directory.c_str());
    std::abort();
  }
  const std::string modulePath = writeScratchFile(relative + "/m.morl", module);
  for (const auto& [name, bytes] : files) writeScratchFile(relative + "/" + name, bytes);

  // Both runs write into one directory, emptied in between: messages name
  // the paths they write.
  const std::string outDir = directory + "/out";
  const BindingOutcome shortcuts = runUnder(Binding::shortcuts, modulePath, outDir);
  std::error_code ignored;
  // Without this, a file only the shortcut run wrote would still be there for the plain run and
  // pass as equal.
  std::filesystem::remove_all(outDir, ignored);
  const BindingOutcome plain = runUnder(Binding::plain, modulePath, outDir);
  std::filesystem::remove_all(directory, ignored);

  BindingComparison comparison;
  // If the runs ended apart, this is the shortcut run's error, and differences names both.
  comparison.error = shortcuts.error;
  comparison.errorLines = shortcuts.errorLines;
  comparison.differences = describeDifferences(shortcuts, plain);
  comparison.agree = comparison.differences.empty();
  return comparison;
}

}  // namespace keelo::fuzz

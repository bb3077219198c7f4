#pragma once
// Runs one model under both bindings of the table evaluator (with its
// shortcuts, and plain) and compares what they give: every output file (the
// CSV text of every input, table and vtable) byte for byte, the error the run
// ended with and the error lines of its log.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "error/error.hpp"

namespace keelo::fuzz {

// What one run left: its error, its log's error lines and the bytes of
// every file of its output directory but the log.
struct BindingOutcome {
  std::optional<Error> error;
  std::string errorLines;
  std::map<std::string, std::string> files;  // output file name -> bytes
};

// The "[err] " lines of a log file.
std::string errorLinesOf(const std::string& logPath);

// The files of an output directory, each by name, leaving out `skip`.
std::map<std::string, std::string> outputFiles(const std::string& directory, std::string_view skip = {});

// What differs between a run with the shortcuts and a plain run, as lines
// for a report; empty when they agree.
std::string describeDifferences(const BindingOutcome& shortcuts, const BindingOutcome& plain);

struct BindingComparison {
  bool agree = true;
  std::string differences;    // what differs, for a report; empty when they agree
  std::optional<Error> error;  // the error both runs ended with
  std::string errorLines;     // the log's error lines of the shortcut run
};

// files: names and contents written beside the module (its CSV inputs).
// Works in a fresh directory under the scratch directory and removes it.
BindingComparison compareBindings(std::string_view module,
                                  std::span<const std::pair<std::string, std::string>> files);

}  // namespace keelo::fuzz

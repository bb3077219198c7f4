#pragma once
// Shared by the lang unit tests: a run context, a module parsed the way the
// run driver parses it, and the error lines it logged.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "lang/token.hpp"
#include "project/project.hpp"

namespace keelo::test {

// A module parsed into a fresh Project: tokenised, its leading config block
// applied, its blocks read in order; the declarations are not executed.
struct ParsedModule {
  std::unique_ptr<std::string> text;  // the tokens view it
  std::vector<Token> tokens;
  std::optional<Project> project;
  Result<void> outcome;
  std::size_t cursor = 0;
  std::string errors;  // what went to standard error
};

Project makeProject(RunOptions options = {});
std::unique_ptr<ParsedModule> parseModule(std::string text, RunOptions options = {});

// Runs f with standard error captured and returns what was written.
template <class F>
std::string captureStandardError(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// "error: " + line + "\n" for each line.
std::string errorLines(std::initializer_list<std::string> lines);

}  // namespace keelo::test

#pragma once
// The `run` command: reads the run options, runs one module and reports the
// outcome.

#include <span>
#include <string>

#include "error/error.hpp"
#include "project/command_context.hpp"
#include "project/project.hpp"

namespace keelo {

// Fails only when the run context cannot be built; a failed model is
// reported in the outcome message and counts as success.
Result<void> runCommand(const CommandContext& ctx, std::span<const std::string> words);

// Builds the run context and executes the module; the run's error, if any,
// is in Project::runError.
Result<Project> runProject(const CommandContext& ctx, RunOptions options);

}  // namespace keelo

#pragma once
// The `run` command: reads the run options, runs one module and reports the
// outcome.

#include <span>
#include <string>

#include "cli/exit_status.hpp"
#include "error/error.hpp"
#include "project/command_context.hpp"
#include "project/project.hpp"

namespace keelo {

// `failed` for a model that failed (reported in the outcome message),
// `usageError` for words that are no valid run command; an error only when the
// run context cannot be built.
Result<ExitStatus> runCommand(const CommandContext& ctx, std::span<const std::string> words);

// Builds the run context and executes the module; the run's error, if any,
// is in Project::runError.
Result<Project> runProject(const CommandContext& ctx, RunOptions options);

}  // namespace keelo

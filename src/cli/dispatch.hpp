#pragma once
// Chooses the command from the first argument word.

#include "cli/exit_status.hpp"
#include "error/error.hpp"
#include "project/command_context.hpp"

namespace keelo {

// The command's exit status; an error only where a command returns one.
Result<ExitStatus> dispatchCommand(const CommandContext& ctx);

}  // namespace keelo

#pragma once
// Chooses the command from the first argument word.

#include "error/error.hpp"
#include "project/command_context.hpp"

namespace keelo {

// Success for every outcome but the errors a command returns (status 1).
Result<void> dispatchCommand(const CommandContext& ctx);

}  // namespace keelo

#pragma once
// One run of a module: read, tokenise, configure, open the log, parse the
// blocks, execute the declarations, audit.

#include "error/error.hpp"
#include "project/project.hpp"

namespace keelo {

// Returns the first error of the run; every step that fails has logged its
// own message. The log file is closed on every way out.
Result<void> executeProject(Project& project);

}  // namespace keelo

#pragma once
// Runs a python block as a child process and waits for it.

#include <string_view>

#include "error/error.hpp"

namespace keelo {

class Project;

Result<void> runPythonBlock(Project& project, std::string_view blockName);

}  // namespace keelo

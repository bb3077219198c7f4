#pragma once
// Reads an input block's CSV file into its hypertable.

#include <string_view>

#include "error/error.hpp"

namespace keelo {

class Project;

Result<void> runInputBlock(Project& project, std::string_view inputName);

}  // namespace keelo

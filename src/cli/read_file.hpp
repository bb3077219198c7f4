#pragma once
// Reads a whole file into memory.

#include <string>
#include <string_view>

#include "log/error.hpp"

namespace keelo {

// The path is absolute or relative to the current directory. An open
// failure logs "Failed to open file '<path>'." and returns the open error;
// later failures return their error without a message.
Result<std::string> readFileAlloc(std::string_view path);

}  // namespace keelo

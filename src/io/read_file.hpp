#pragma once
// Reads a whole file into memory.

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "platform/file_bytes.hpp"

namespace keelo {

// The path is absolute or relative to the current directory. An open
// failure logs "Failed to open file '<path>'." and returns the open error;
// later failures return their error without a message.
Result<platform::FileBytes> readFileAlloc(std::string_view path);

}  // namespace keelo

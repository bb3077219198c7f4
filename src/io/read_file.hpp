#pragma once
// Reads a whole file into memory.

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "platform/file_bytes.hpp"

namespace keelo {

// The path is absolute or relative to the current directory. A file that
// cannot be opened or read is logged with its path and the system's reason
// ("Failed to open file '<path>': No such file or directory.") and returns
// that error; memory that runs out returns OutOfMemory without a message.
Result<platform::FileBytes> readFileAlloc(std::string_view path);

}  // namespace keelo

#pragma once
// Finds an input's file in the directories searched for inputs.

#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace keelo {

// The longest path the search hands on, its terminating NUL included.
inline constexpr std::size_t kInputPathLimit = 98'302;

// Looks in each directory in order (absolute, or relative to the current
// directory) for an entry whose name equals `fileName` byte for byte, and
// returns "<directory>/<fileName>" for the first one found. Errors: a
// directory that cannot be opened (logged with the system's reason, the
// directories after it not tried), a listing error, NoSpaceLeft for a path
// over kInputPathLimit, and FileNotFound (logged with the directories
// searched) when no directory has the file. The messages name the input
// whose file is sought.
Result<std::string> findInputFile(std::span<const std::string_view> directories, std::string_view fileName,
                                  std::string_view inputName) noexcept;

}  // namespace keelo

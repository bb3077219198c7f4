#pragma once
// Module text through the stages of `keelo run` that touch neither the
// output directory nor other processes.

#include <string_view>

#include "log/error.hpp"

namespace keelo::fuzz {

// Tokenises the text, applies a leading config block and reads every block
// into a fresh run context, as the run driver does. Input and python blocks
// are parsed but not run: they name files and interpreters. Returns the
// first error; a failure that logged nothing ends the process.
Result<void> runModuleText(std::string_view text);

}  // namespace keelo::fuzz

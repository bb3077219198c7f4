#pragma once
// Module text through the stages of `keelo run` that start no other
// process and read no data file: parsing, then running every table.

#include <string_view>

#include "error/error.hpp"

namespace keelo::fuzz {

// Tokenises the text, applies a leading config block and reads every block
// into a fresh run context, as the run driver does, then runs the table
// blocks in declaration order, writing CSV to the scratch directory. Input
// and python blocks are parsed but not run: they name files and
// interpreters, so tables that read them meet hypertables without rows. A
// module whose hypertables would exceed a small cell budget is parsed only.
// Returns the first error; a failure that logged nothing ends the process.
Result<void> runModuleText(std::string_view text);

}  // namespace keelo::fuzz

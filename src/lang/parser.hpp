#pragma once
// The block parsers: each starts on the token after its keyword, fills the
// run context and leaves the cursor after its block. Each logs its own
// diagnostic and returns its error.

#include <cstddef>
#include <span>

#include "lang/token.hpp"
#include "log/error.hpp"

namespace keelo {

class Project;

Result<void> parseConfigBlock(Project& project, std::span<const Token> tokens, std::size_t& cursor);
Result<void> parseTableBlock(Project& project, bool isVtable, std::span<const Token> tokens,
                             std::size_t& cursor);
Result<void> parseInputBlock(Project& project, std::span<const Token> tokens, std::size_t& cursor);
Result<void> parsePythonBlock(Project& project, std::span<const Token> tokens, std::size_t& cursor);

}  // namespace keelo

#pragma once
// The block parsers: each starts on the token after its keyword, fills the
// run context and leaves the cursor after its block. Each logs its own
// diagnostic and returns its error.

#include <cstddef>
#include <span>

#include "error/error.hpp"
#include "lang/token.hpp"

namespace keelo {

class Project;

// The most hypertables the vtable references of one table may register,
// nested ones included; more fail with TableVtableRefTooMany.
inline constexpr std::size_t kMaxReferenceHypertables = 1024;

Result<void> parseConfigBlock(Project& project, std::span<const Token> tokens, std::size_t& cursor);
Result<void> parseTableBlock(Project& project, bool isVtable, std::span<const Token> tokens,
                             std::size_t& cursor);
Result<void> parseInputBlock(Project& project, std::span<const Token> tokens, std::size_t& cursor);
Result<void> parsePythonBlock(Project& project, std::span<const Token> tokens, std::size_t& cursor);

}  // namespace keelo

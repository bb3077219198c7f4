#pragma once
// Runs a table block: its vtables first, then every step of its columns.

#include <span>
#include <string>
#include <string_view>

#include "lang/token.hpp"
#include "log/error.hpp"

namespace keelo {

class Project;
struct TableDefinition;

// `parentPath` names the enclosing tables (empty for a declared table); the
// token list holds the column expressions and must outlive the call.
Result<void> runTableBlock(Project& project, std::string_view name, TableDefinition& definition,
                           std::span<const std::string> parentPath, std::span<const Token> tokens);

}  // namespace keelo

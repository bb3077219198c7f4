#pragma once
// Runs a table block: its row count and hypertable, its vtables first (depth
// first, each into a hypertable of its own), the compilation of its column
// expressions at the first run of its definition, then every step t of
// every column, and finally hands the hypertable to the writer.

#include <span>
#include <string_view>

#include "error/error.hpp"
#include "lang/token.hpp"

namespace keelo {

class Project;
struct TableDefinition;
struct VtableReference;

// rootName: the table at the root of the nesting (for a table, its own
// name). enclosing: the vtable references through which this definition was
// reached, innermost first; empty for a table. The token list holds the
// column expressions.
Result<void> runTableBlock(Project& project, std::string_view rootName, TableDefinition& definition,
                           std::span<const VtableReference* const> enclosing, std::span<const Token> tokens);

}  // namespace keelo

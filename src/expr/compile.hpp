#pragma once
// Compiling a table: every column expression becomes typed postfix code with
// its work columns, once per table definition.

#include <span>

#include "columns/hypertable.hpp"
#include "error/error.hpp"
#include "lang/token.hpp"
#include "project/definitions.hpp"

namespace keelo {

class Project;

// For a definition not compiled yet: (1) every column in declaration order
// is read, an array literal (its expression begins with "[") into
// TableColumn.literal, any other expression into TableColumn.code; (2) the
// index work columns t, t1 ... tN (N = maxIndexLevel) are registered;
// (3) every column without a literal is type-checked; (4) the definition is
// marked compiled. `hypertable` is this run's instance of the table, already
// shaped [own rows, rows of each enclosing table ...]: its own row count
// sizes array literals and its axis count bounds tN.
// The first error ends the compilation, already logged, and leaves
// `compiled` false. A definition compiled before is left as it is.
Result<void> compileTable(Project& project, TableDefinition& definition, const Hypertable& hypertable,
                          std::span<const Token> tokens);

}  // namespace keelo

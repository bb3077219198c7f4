/*
 * Turns a definition's column expressions into typed postfix code in two passes over its columns,
 * registering the index work columns in between. The first pass must be complete by then, since
 * any expression may raise maxIndexLevel. The type check comes after, so that the index columns
 * hold the first slots.
 */
#include "expr/compile.hpp"

#include <cstdint>

#include "expr/parser.hpp"
#include "expr/type_check.hpp"
#include "lang/array_literal.hpp"
#include "lang/token_cursor.hpp"
#include "platform/panic.hpp"
#include "project/project.hpp"

namespace keelo {

Result<void> compileTable(Project& project, TableDefinition& definition, const Hypertable& hypertable,
                          std::span<const Token> tokens) {
  if (definition.compiled) return {};
  KEELO_CHECK(hypertable.shape().has_value() && !hypertable.shape()->empty(),
              "table compiled before its hypertable has a shape");
  KEELO_CHECK(definition.workColumnSpecs.empty(), "table compiled twice");
  const std::vector<std::uint64_t>& shape = *hypertable.shape();
  const std::uint64_t rows = shape.front();
  // A shape of [4, 3, 2] gives 4 rows and depth 2, so t1 and t2 are allowed.
  const std::uint64_t nestingDepth = shape.size() - 1;

  for (auto& [name, column] : definition.columns) {
    auto first = TokenCursor::get(project, tokens, column.exprTokenIndex);
    if (!first) return fail(first.error());
    if (first->kind == TokenKind::Lbracket) {
      std::size_t cursor = column.exprTokenIndex + 1;
      if (auto r = initColumnFromArrayLiteral(project, rows, column, tokens, cursor); !r) return r;
      continue;
    }
    if (auto r = parseColumnExpression(project, definition, column, tokens, nestingDepth); !r) return r;
  }

  // The parser keeps maxIndexLevel below kMaxWorkColumns.
  KEELO_CHECK(definition.maxIndexLevel < kMaxWorkColumns, "index level beyond the work-column limit");
  // Level 0 is t itself, so a table that uses no index still gets one column, which the runner
  // fills with the step.
  for (std::uint64_t level = 0; level <= definition.maxIndexLevel; ++level) {
    if (auto r = definition.addWorkColumn(DataType::usize, 1); !r) return r;
  }

  for (auto& [name, column] : definition.columns) {
    // Literal columns have no postfix code to check.
    if (column.literal) continue;
    auto first = TokenCursor::get(project, tokens, column.exprTokenIndex);
    if (!first) return fail(first.error());
    if (auto r = typeCheckColumn(definition, column, *first); !r) return r;
  }
  definition.compiled = true;
  return {};
}

}  // namespace keelo

#pragma once
// The column-expression parser: recursive descent over the tokens of one
// expression, writing postfix items (expr/rpn.hpp) into the column's code.
//
// Levels, loosest first: comparison (== != < > <= >=), additive (+ -),
// multiplicative (* /), power (^), prefix minus, special-function call
// ($name(...)), primary (t, tN, literals, parentheses, self and table
// references). Every binary level is left-associative; a prefix minus binds
// tighter than ^, so -2^2 is (-2)^2.
//
// Every failure logs its one message (with "at line l:c" of the token) and
// returns its error; the items appended before it stay in the code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "lang/token.hpp"
#include "lang/token_cursor.hpp"
#include "project/definitions.hpp"

namespace keelo {

class Project;

// Deeper nesting (parentheses, calls, references, prefix minus signs) is
// refused with ExpressionNestingTooDeep, which keeps the recursion's stack
// use bounded whatever the module holds.
inline constexpr std::uint32_t kMaxExpressionNesting = 256;

// Where one expression is read from and written to.
struct ParseContext {
  Project& project;  // the hypertables named by table references
  TableDefinition& definition;
  TableColumn& column;  // receives the items
  std::span<const Token> tokens;
  std::size_t& cursor;
  // The number of tables enclosing the table being compiled: tN is refused
  // for N above it.
  std::uint64_t nestingDepth = 0;
  std::uint32_t nesting = 0;  // current recursion depth
};

// One expression up to a consumed `;` (which ends it whatever the set) or up
// to a token of `terminators`, which is left at the cursor.
// Errors: TableColumnExpressionOperationExpected, TableColumnExpressionTermExpected,
// TableColumnExpressionSpecialFunctionUnrecognized, SpecialFunctionWrongNumberOfParameters,
// TableColumnStringTooLong, TextHoldsNulByte, TableColumnSelfrefInvalid,
// TableColumnSelfrefNotFound, HypertableRefWrongNumberOfIndices,
// TableColumnExpressionRefNamesDotLbraceExpected,
// TableReferenceNotComputed, TableIndexLevelTooHigh, ExpressionNestingTooDeep,
// NotImplemented (partial ranges), UnexpectedToken, ModuleEofUnexpected, Overflow,
// InvalidCharacter, OutOfMemory.
Result<void> parseExpression(ParseContext& ctx, std::optional<TokenKindSet> terminators);

// One element of an index list: an expression (a single index) or a lone
// `:` (the full range: two open bounds and a Range item). Partial ranges
// (a:b, a:, :b) are refused with NotImplemented. The cursor stays on the
// token after the element. Returns whether the element is a range.
Result<bool> parseIndexElement(ParseContext& ctx, TokenKindSet terminators);

// One primary at the cursor.
Result<void> parsePrimary(ParseContext& ctx);

// The names of a table reference's path, from the name at the cursor up to
// and including the `[` after the last one. The views point into the module
// text.
Result<std::vector<std::string_view>> parseIdPath(ParseContext& ctx);

// Parses the expression of `column` (from its exprTokenIndex) into its code,
// with no terminators.
Result<void> parseColumnExpression(Project& project, TableDefinition& definition, TableColumn& column,
                                   std::span<const Token> tokens, std::uint64_t nestingDepth);

}  // namespace keelo

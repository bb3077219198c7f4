/*
 * Gives a token kind its printable name by using the enumerator's value as an index into a
 * constant table. A kind outside the table fails the check instead of reading past the array.
 */
#include "lang/token.hpp"

#include <array>

namespace keelo {

namespace {
// Entries must follow the order of TokenKind: Table is 0 and Nid is 47.
constexpr std::array<std::string_view, kTokenKindCount> kTagNames = {
    "Table",
    "Vtable",
    "Config",
    "Python",
    "PythonPath",
    "Script",
    "Source",
    "Name",
    "Nrows",
    "Type",
    "Distinct",
    "Columns",
    "Vtables",
    "Input",
    "DollarSign",
    "Comment",
    "CommentMultilineStart",
    "T",
    "Tn",
    "Lbrace",
    "Rbrace",
    "Eq",
    "Neq",
    "Lt",
    "Gt",
    "Lte",
    "Gte",
    "Colon",
    "Comma",
    "Semicolon",
    "Lbracket",
    "Rbracket",
    "Lparen",
    "Rparen",
    "Dot",
    "Plus",
    "Minus",
    "Times",
    "Div",
    "Pow",
    "String",
    "Integer",
    "Float",
    "Boolean",
    "Whitespace",
    "Self",
    "Id",
    "Nid",
};
// Ties the count to the last enumerator, so a kind added after Nid needs this line changed too.
static_assert(static_cast<std::size_t>(TokenKind::Nid) + 1 == kTokenKindCount);
}  // namespace

std::string_view tagName(TokenKind kind) noexcept {
  auto index = static_cast<std::size_t>(kind);
  KEELO_CHECK(index < kTagNames.size(), "token kind out of range");
  return kTagNames[index];
}

}  // namespace keelo

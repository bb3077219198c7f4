#pragma once
// Helpers shared by the block parsers (not for use outside src/lang).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "lang/token.hpp"
#include "lang/token_cursor.hpp"
#include "project/definitions.hpp"

namespace keelo::parse {

// Reads the token at the cursor and moves past it before its kind is tested,
// so that after a diagnostic the cursor stands past the offending token.
inline Result<Token> take(const Project& project, std::span<const Token> tokens, std::size_t& cursor) {
  auto token = TokenCursor::get(project, tokens, cursor);
  if (token) ++cursor;
  return token;
}

inline bool carriesName(const Token& token) noexcept { return kNameKinds.contains(token.kind); }

inline SourcePosition positionOf(const Token& token) noexcept { return {token.line, token.column}; }

// The diagnostics that the input and table column parsers share.
void logColumnTypeInvalid(const Token& typeWord);
void logColumnTypeGtExpected(std::string_view columnName, const Token& got);

// The contents of an informat String token; longer than kInformatCapacity
// bytes is refused with a diagnostic and ColumnInformatTooLong, one holding
// a NUL byte with TextHoldsNulByte.
Result<std::string> informatFrom(std::string_view columnName, const Token& informat);

}  // namespace keelo::parse

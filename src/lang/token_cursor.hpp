#pragma once
// Reading the token list: a token list and an index into it, passed as
// separate arguments. Every failed read has logged its diagnostic; callers
// return its error unchanged.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "error/error.hpp"
#include "lang/token.hpp"

namespace keelo {

class Project;

// A set of token kinds; iteration yields the members in TokenKind order.
class TokenKindSet {
 public:
  constexpr TokenKindSet() noexcept = default;
  constexpr TokenKindSet(std::initializer_list<TokenKind> kinds) noexcept {
    for (TokenKind kind : kinds) bits_ |= bit(kind);
  }
  constexpr bool contains(TokenKind kind) const noexcept { return (bits_ & bit(kind)) != 0; }
  // The union of two sets.
  constexpr TokenKindSet operator|(TokenKindSet other) const noexcept {
    TokenKindSet both;
    both.bits_ = bits_ | other.bits_;
    return both;
  }

  template <class F>
  void forEach(F&& f) const {
    for (std::size_t i = 0; i < kTokenKindCount; ++i) {
      if ((bits_ >> i) & 1U) f(static_cast<TokenKind>(i));
    }
  }

 private:
  static constexpr std::uint64_t bit(TokenKind kind) noexcept {
    return std::uint64_t{1} << static_cast<unsigned>(kind);
  }
  std::uint64_t bits_ = 0;
};
static_assert(kTokenKindCount <= 64);

// The kinds that can carry a name.
inline constexpr TokenKindSet kNameKinds{TokenKind::Id, TokenKind::String, TokenKind::Nid};

namespace TokenCursor {

// A copy of the token at the index; the index is not changed. At or past the
// end logs "Unexpectedly reach the end of file '<module>' at line l:c" (the
// end of the last token) or, for an empty list, "Morl module '<module>' has
// no contents.", and fails with ModuleEofUnexpected.
Result<Token> get(const Project& project, std::span<const Token> tokens, std::size_t index);

// Takes the token at the index and moves past it, matching or not (the index
// stays at the end of the list). A token of another kind is logged as
// "Expected <Kind> at line l:c. Got '<text>'." and fails with UnexpectedToken.
Result<Token> expect(const Project& project, std::span<const Token> tokens, std::size_t& index,
                     TokenKind kind);

// The same for a set of kinds; a mismatch is logged as "Expected one of: ",
// one " .<Kind>," line per member and "at line l:c. Got '<text>'.".
Result<Token> expectOneOf(const Project& project, std::span<const Token> tokens, std::size_t& index,
                          TokenKindSet kinds);

}  // namespace TokenCursor

// The name a token of kind Id, String or Nid denotes: an identifier's text,
// or the text between the quotes. Any other kind ends the process.
std::string_view tokenText(const Token& token) noexcept;

}  // namespace keelo

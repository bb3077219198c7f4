#pragma once
// Cuts module text into tokens by an ordered table of PCRE2 patterns.
//
// A candidate grows byte by byte from the start of a token and becomes a
// token as soon as it matches some pattern while the candidate one byte
// longer matches none; its kind is that of the first pattern, in table order,
// that matches it. White space and comments are dropped.

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "lang/token.hpp"

namespace keelo {

struct TokenPattern {
  std::string_view pattern;  // PCRE2 source, compiled with PCRE2_DOLLAR_ENDONLY only
  TokenKind kind;
};

inline constexpr std::size_t kTokenPatternCount = 49;
extern const std::array<TokenPattern, kTokenPatternCount> tokenPatterns;

// Whether the linked PCRE2 library takes the line feed alone as its newline,
// which the patterns assume.
bool pcre2NewlineIsLf() noexcept;

// The compiled pattern table. Compile it once and tokenise with it.
class Lexer {
 public:
  // Logs and fails with ScriptSymbolUnrecognized when the library's newline
  // convention is not LF, when a pattern does not compile or when PCRE2
  // cannot make match data.
  static Result<Lexer> create();

  Lexer(Lexer&&) noexcept;
  Lexer& operator=(Lexer&&) noexcept;
  ~Lexer();

  // Tokens view the text, which must outlive them; an empty text gives no
  // token. Fails with ScriptSymbolUnrecognized (after "Unrecognized symbol
  // '<rest>' at l:c") when some rest of the text matches no pattern, with
  // CommentUnclosed (after "Block comment at line l:c is never closed with
  // '*/'.") when a block comment runs to the end of the text, or with
  // OutOfMemory.
  Result<std::vector<Token>> tokenize(std::string_view text);

 private:
  struct Impl;
  explicit Lexer(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

// Compiles the patterns and tokenises the text with them.
Result<std::vector<Token>> tokenize(std::string_view text);

}  // namespace keelo

#pragma once
// A lexer token: its kind, its text and captures (views of the module text),
// and where it starts and ends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/panic.hpp"

namespace keelo {

// The member order is the order in which sets of kinds are listed.
enum class TokenKind : std::uint8_t {
  Table,
  Vtable,
  Config,
  Python,
  PythonPath,
  Script,
  Source,
  Name,
  Nrows,
  Type,
  Distinct,
  Columns,
  Vtables,
  Input,
  DollarSign,
  Comment,
  CommentMultilineStart,
  T,
  Tn,
  Lbrace,
  Rbrace,
  Eq,
  Neq,
  Lt,
  Gt,
  Lte,
  Gte,
  Colon,
  Comma,
  Semicolon,
  Lbracket,
  Rbracket,
  Lparen,
  Rparen,
  Dot,
  Plus,
  Minus,
  Times,
  Div,
  Pow,
  String,
  Integer,
  Float,
  Boolean,
  Whitespace,
  Self,
  Id,
  Nid,
};
inline constexpr std::size_t kTokenKindCount = 48;

// The member's own name ("Semicolon", "Id" ...), as diagnostics print it.
std::string_view tagName(TokenKind kind) noexcept;

// The capture groups of the pattern that gave a token its kind: groups 1 to
// n, n being the highest group that took part; a lower group that took no
// part is an empty view. No pattern has more than two groups, so they are
// kept inline and a token allocates nothing.
class TokenCaptures {
 public:
  static constexpr std::size_t kCapacity = 2;

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  std::string_view operator[](std::size_t i) const noexcept {
    KEELO_CHECK(i < count_, "token capture index out of range");
    return items_[i];
  }
  const std::string_view* begin() const noexcept { return items_.data(); }
  const std::string_view* end() const noexcept { return items_.data() + count_; }

  void push(std::string_view capture) noexcept {
    KEELO_CHECK(count_ < kCapacity, "a token pattern has more capture groups than a token holds");
    items_[count_++] = capture;
  }

 private:
  std::array<std::string_view, kCapacity> items_{};
  std::uint8_t count_ = 0;
};

struct Token {
  std::string_view text;   // the whole match, a view of the module text
  std::uint64_t line = 1;  // start, counted from 1; columns count bytes
  std::uint64_t column = 1;
  std::uint64_t endLine = 1;  // the position just after the last byte
  std::uint64_t endColumn = 1;
  TokenCaptures captures;
  TokenKind kind{};
};

}  // namespace keelo

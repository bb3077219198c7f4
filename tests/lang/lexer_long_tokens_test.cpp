// Long tokens cost the lexer time in proportion to their length: a module
// with a line of a few hundred kilobytes (a pasted data line, a padded
// comment, an unclosed quote) is read in well under a second, where
// matching every candidate from its first byte took minutes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "lang/lexer.hpp"
#include "lang_test_support.hpp"

namespace keelo {
namespace {

constexpr std::size_t kLength = 256 * 1024;

TEST(LexerLongTokens, TakeTimeInProportionToTheirLength) {
  const std::string run(kLength, 'a');
  const std::string digits(kLength, '7');
  struct Case {
    const char* what;
    std::string text;
    std::vector<TokenKind> kinds;  // of the tokens, in order
    std::size_t longest;           // the size of the longest token text
  };
  const Case cases[] = {
      {"identifier", run + ";", {TokenKind::Id, TokenKind::Semicolon}, kLength},
      {"integer", digits, {TokenKind::Integer}, kLength},
      {"float", digits + "." + digits, {TokenKind::Float}, 2 * kLength + 1},
      {"single-quoted string", "'" + run + "'", {TokenKind::String}, kLength + 2},
      {"double-quoted name literal", "\"" + run + "\"n", {TokenKind::Nid}, kLength + 3},
      {"line comment", "// " + run + "\nx", {TokenKind::Id}, 1},
      {"white space", "x" + std::string(kLength, ' ') + "y", {TokenKind::Id, TokenKind::Id}, 1},
      {"block comment", "/* " + run + " */ x", {TokenKind::Id}, 1},
      {"script", "```" + run + "```", {TokenKind::Script}, kLength + 6},
  };
  auto lexer = Lexer::create();
  ASSERT_TRUE(lexer.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto began = std::chrono::steady_clock::now();
    auto tokens = lexer->tokenize(c.text);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(tokens.has_value());
    std::vector<TokenKind> kinds;
    std::size_t longest = 0;
    for (const Token& token : *tokens) {
      kinds.push_back(token.kind);
      longest = std::max(longest, token.text.size());
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(longest, c.longest);
    // Linear scans take a fraction of a second even under the sanitizers;
    // quadratic ones took minutes at this length.
    EXPECT_LT(seconds, 20.0);
  }
}

TEST(LexerLongTokens, UnclosedTokensAreReportedWithoutRescanning) {
  const std::string run(kLength, 'a');
  struct Case {
    const char* what;
    std::string text;
    Error error;
    std::string messageStart;
    std::string messageEnd;
  };
  const Case cases[] = {
      {"string", "x '" + run, Error::ScriptSymbolUnrecognized, "error: Unrecognized symbol ''aaaa",
       "a' at 1:3\n"},
      {"block comment", "x /* " + run, Error::CommentUnclosed, "error: Block comment at line 1:3 ",
       "never closed with '*/'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::vector<Token>> tokens;
    auto began = std::chrono::steady_clock::now();
    std::string errors = test::captureStandardError([&] { tokens = tokenize(c.text); });
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error(), c.error);
    EXPECT_TRUE(errors.starts_with(c.messageStart)) << errors.substr(0, 80);
    EXPECT_TRUE(errors.ends_with(c.messageEnd))
        << errors.substr(errors.size() - std::min<std::size_t>(errors.size(), 80));
    EXPECT_LT(seconds, 20.0);
  }
}

}  // namespace
}  // namespace keelo

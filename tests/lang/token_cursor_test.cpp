/*
 * Pins how a cursor over a token list hands out tokens and what it prints to standard error when
 * it can't. The fixture lexes a source text into tokens; the tests then pass its project, the
 * tokens and an index they own. A successful expect or expectOneOf moves that index on by one and
 * so does a mismatch, while expect at the end of the list leaves it alone. Failures are checked by
 * the printed lines and by the returned Error.
 */
#include "lang/token_cursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/lexer.hpp"
#include "lang_test_support.hpp"

namespace keelo {
namespace {

using test::captureStandardError;
using test::errorLines;

struct CursorFixture : testing::Test {
  void load(std::string source) {
    // The text is kept in the fixture and lexed from there, so it lives as long as the tokens made
    // from it.
    text = std::move(source);
    auto lexed = tokenize(text);
    ASSERT_TRUE(lexed.has_value());
    tokens = std::move(*lexed);
  }
  Project project = test::makeProject([] {
    RunOptions options;
    options.modulePath = "dir/model.morl";
    return options;
  }());
  std::string text;
  std::vector<Token> tokens;
};

TEST_F(CursorFixture, GetAtAndPastTheEndNamesTheEndOfTheLastToken) {
  load("a\n\n      b ;");  // the semicolon at 3:9, its end at 3:10
  auto token = TokenCursor::get(project, tokens, 1);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->text, "b");
  const std::string eof = errorLines({"Unexpectedly reach the end of file 'dir/model.morl' at line 3:10"});
  // Three tokens make 3 the first index past the end; 4 and 100 show that the reported place comes
  // from the last token, not from the index.
  for (std::size_t index : {std::size_t{3}, std::size_t{4}, std::size_t{100}}) {
    Result<Token> past;
    EXPECT_EQ(captureStandardError([&] { past = TokenCursor::get(project, tokens, index); }), eof);
    EXPECT_EQ(past.error(), Error::ModuleEofUnexpected);
  }
}

TEST_F(CursorFixture, GetOnAnEmptyListReportsAnEmptyModule) {
  // A comment yields no token, so there is no last token to give a position; the message changes
  // but the Error stays ModuleEofUnexpected.
  load("// nothing but a comment\n");
  Result<Token> token;
  EXPECT_EQ(captureStandardError([&] { token = TokenCursor::get(project, tokens, 0); }),
            errorLines({"Morl module 'dir/model.morl' has no contents."}));
  EXPECT_EQ(token.error(), Error::ModuleEofUnexpected);
}

TEST_F(CursorFixture, ExpectMovesPastTheTokenMatchingOrNot) {
  load("; x");
  std::size_t index = 0;
  auto semicolon = TokenCursor::expect(project, tokens, index, TokenKind::Semicolon);
  ASSERT_TRUE(semicolon.has_value());
  EXPECT_EQ(semicolon->text, ";");
  EXPECT_EQ(index, 1u);

  Result<Token> wrong;
  EXPECT_EQ(captureStandardError(
                [&] { wrong = TokenCursor::expect(project, tokens, index, TokenKind::Semicolon); }),
            errorLines({"Expected Semicolon at line 1:3. Got 'x'."}));
  EXPECT_EQ(wrong.error(), Error::UnexpectedToken);
  // The mismatch consumed 'x', so the next call meets the end of the list. That end is 1:4, one
  // past 'x' at 1:3.
  EXPECT_EQ(index, 2u);

  Result<Token> atEnd;
  EXPECT_EQ(captureStandardError(
                [&] { atEnd = TokenCursor::expect(project, tokens, index, TokenKind::Semicolon); }),
            errorLines({"Unexpectedly reach the end of file 'dir/model.morl' at line 1:4"}));
  EXPECT_EQ(atEnd.error(), Error::ModuleEofUnexpected);
  EXPECT_EQ(index, 2u);
}

TEST_F(CursorFixture, ExpectShowsAStringWithItsQuotes) {
  load("\n   'a b'");
  std::size_t index = 0;
  // The token's text keeps its own quotes and the message adds a pair, hence the doubled ones.
  EXPECT_EQ(
      captureStandardError([&] { (void)TokenCursor::expect(project, tokens, index, TokenKind::Colon); }),
      errorLines({"Expected Colon at line 2:4. Got ''a b''."}));
}

TEST_F(CursorFixture, ExpectOneOfListsTheSetInKindOrder) {
  load("\n\n\n        {");  // the brace at 4:9
  std::size_t index = 0;
  Result<Token> token;
  std::string errors = captureStandardError([&] {
    // Given as Id, Nid, String but printed as String, Id, Nid: the message follows the enum, not
    // the call.
    token =
        TokenCursor::expectOneOf(project, tokens, index, {TokenKind::Id, TokenKind::Nid, TokenKind::String});
  });
  EXPECT_EQ(errors,
            errorLines({"Expected one of: ", " .String,", " .Id,", " .Nid,", "at line 4:9. Got '{'."}));
  EXPECT_EQ(token.error(), Error::UnexpectedToken);
  EXPECT_EQ(index, 1u);

  // The failed call moved past the brace, so the index goes back to meet it again. A set of one
  // keeps the several-line form.
  index = 0;
  errors = captureStandardError(
      [&] { token = TokenCursor::expectOneOf(project, tokens, index, {TokenKind::Colon}); });
  EXPECT_EQ(errors, errorLines({"Expected one of: ", " .Colon,", "at line 4:9. Got '{'."}));
}

TEST_F(CursorFixture, ExpectOneOfReturnsTheTokenAtTheOldIndex) {
  load("a 'b'");
  std::size_t index = 1;
  auto token = TokenCursor::expectOneOf(project, tokens, index, kNameKinds);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->text, "'b'");
  EXPECT_EQ(index, 2u);
}

TEST_F(CursorFixture, TokenTextIsTheNameBetweenTheQuotes) {
  load("'Iss Age'n \"Iss Age\"n ''n \"\"n \"it's\" plain 'x'");
  // Stops the test before the subscripts below could run past a shorter list.
  ASSERT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokenText(tokens[0]), "Iss Age");
  EXPECT_EQ(tokenText(tokens[1]), "Iss Age");
  EXPECT_EQ(tokenText(tokens[2]), "");
  EXPECT_EQ(tokenText(tokens[3]), "");
  // Just the enclosing quotes go; the apostrophe inside stays. In the first four tokens the n
  // after the closing quote goes too.
  EXPECT_EQ(tokenText(tokens[4]), "it's");
  EXPECT_EQ(tokenText(tokens[5]), "plain");
  EXPECT_EQ(tokenText(tokens[6]), "x");
}

TEST(TokenKindSet, IteratesInKindOrderWhateverTheListOrder) {
  TokenKindSet set{TokenKind::Nid, TokenKind::Table, TokenKind::Semicolon};
  std::vector<TokenKind> members;
  set.forEach([&](TokenKind kind) { members.push_back(kind); });
  EXPECT_EQ(members, (std::vector<TokenKind>{TokenKind::Table, TokenKind::Semicolon, TokenKind::Nid}));
  EXPECT_TRUE(set.contains(TokenKind::Table));
  EXPECT_FALSE(set.contains(TokenKind::Id));
}

}  // namespace
}  // namespace keelo

/*
 * Checks the tokenizer against a table of short texts with their exact tokens or error message,
 * and against a slow reference scanner on random texts. Tokens are turned into strings first, so
 * one comparison covers kind, text and position and a mismatch is readable. The reference compiles
 * the shared tokenPatterns table, so the random test compares how text is cut, while a wrong
 * pattern has to be caught by the table cases. Smaller tests pin the newline setting, the pattern
 * table and the kind names.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

// PCRE2 needs the width defined before its header is included; 8 makes a code unit one byte,
// matching std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "lang/lexer.hpp"
#include "lang_test_support.hpp"
#include "platform/utf8.hpp"

namespace keelo {
namespace {

// "Kind 'text' line:column-endLine:endColumn [capture|capture]"
std::string describe(const Token& token) {
  std::string captures;
  for (std::size_t i = 0; i < token.captures.size(); ++i) {
    // The bar stands between captures, so empty ones stay visible: ''n has two empty captures and
    // prints [|], while "x"n has one and prints [x]. A token without captures prints [].
    if (i > 0) captures += "|";
    captures += token.captures[i];
  }
  return fmt::format("{} '{}' {}:{}-{}:{} [{}]", tagName(token.kind), token.text, token.line, token.column,
                     token.endLine, token.endColumn, captures);
}

std::vector<std::string> describeAll(const std::vector<Token>& tokens) {
  std::vector<std::string> lines;
  for (const Token& token : tokens) lines.push_back(describe(token));
  return lines;
}

struct LexCase {
  std::string name;
  std::string text;
  std::vector<std::string> tokens;  // when the text tokenises
  // Empty means the text must tokenise; the test picks its branch on this field, so a failing case
  // has to give a message.
  std::string error;                // else the message after "error: "
  // Compared only when error is set; cases that leave it out expect an unrecognised symbol.
  Error failure = Error::ScriptSymbolUnrecognized;
};

// Lines and columns count from 1 and the end is one past the last byte, so "<=" runs 1:1-1:3. A
// token over two lines ends on the second: in 'a, line feed, b'n the second line holds three
// bytes, which gives 2:4.
const std::vector<LexCase> kLexCases = {
    // Longest match.
    {"lte", "<=", {"Lte '<=' 1:1-1:3 [<=]"}, {}},
    {"lt_then_gt", "< >", {"Lt '<' 1:1-1:2 [<]", "Gt '>' 1:3-1:4 [>]"}, {}},
    {"tn", "t12", {"Tn 't12' 1:1-1:4 [t|12]"}, {}},
    {"t", "t", {"T 't' 1:1-1:2 [t]"}, {}},
    {"tn_then_letter_is_id", "t1x", {"Id 't1x' 1:1-1:4 [t1x]"}, {}},
    {"upper_t_is_id", "T", {"Id 'T' 1:1-1:2 [T]"}, {}},
    {"float_trailing_point", "1.", {"Float '1.' 1:1-1:3 [1.]"}, {}},
    {"float_leading_point", ".5", {"Float '.5' 1:1-1:3 [.5]"}, {}},
    {"dot", ".", {"Dot '.' 1:1-1:2 [.]"}, {}},
    {"two_floats", "1.5.2", {"Float '1.5' 1:1-1:4 [1.5]", "Float '.2' 1:4-1:6 [.2]"}, {}},
    {"integer_has_no_captures", "12", {"Integer '12' 1:1-1:3 []"}, {}},
    {"minus_is_its_own_token", "-5", {"Minus '-' 1:1-1:2 [-]", "Integer '5' 1:2-1:3 []"}, {}},
    {"nid_single", "'x'n", {"Nid ''x'n' 1:1-1:5 [|x]"}, {}},
    {"nid_double", "\"x\"n", {"Nid '\"x\"n' 1:1-1:5 [x]"}, {}},
    {"nid_spans_lines", "'a\nb'n", {"Nid ''a\nb'n' 1:1-2:4 [|a\nb]"}, {}},
    {"nid_empty", "''n", {"Nid '''n' 1:1-1:4 [|]"}, {}},
    {"string_single", "'abc'", {"String ''abc'' 1:1-1:6 ['|abc]"}, {}},
    {"string_double_holds_single", "\"a'b\"", {"String '\"a'b\"' 1:1-1:6 [\"|a'b]"}, {}},
    {"string_empty", "''", {"String '''' 1:1-1:3 ['|]"}, {}},
    {"string_then_id", "'x' n", {"String ''x'' 1:1-1:4 ['|x]", "Id 'n' 1:5-1:6 [n]"}, {}},
    {"string_with_quote_inside", "'a''", {"String ''a''' 1:1-1:5 ['|a']"}, {}},
    {"string_holds_semicolon", "'a;b';", {"String ''a;b'' 1:1-1:6 ['|a;b]", "Semicolon ';' 1:6-1:7 [;]"}, {}},
    // Keywords against identifiers and quoted names.
    {"keywords",
     "table tables Table python_path self distinct vtables true",
     {"Table 'table' 1:1-1:6 [table]", "Id 'tables' 1:7-1:13 [tables]", "Id 'Table' 1:14-1:19 [Table]",
      "PythonPath 'python_path' 1:20-1:31 [python_path]", "Self 'self' 1:32-1:36 [self]",
      "Distinct 'distinct' 1:37-1:45 [distinct]", "Vtables 'vtables' 1:46-1:53 [vtables]",
      "Boolean 'true' 1:54-1:58 [true]"},
     {}},
    {"quoted_keyword_is_string", "'table'", {"String ''table'' 1:1-1:8 ['|table]"}, {}},
    {"operators",
     "== != $if",
     {"Eq '==' 1:1-1:3 [==]", "Neq '!=' 1:4-1:6 [!=]", "DollarSign '$' 1:7-1:8 [$]", "Id 'if' 1:8-1:10 [if]"},
     {}},
    {"script", "```x\ny```", {"Script '```x\ny```' 1:1-2:5 [x\ny]"}, {}},
    // Positions: CR LF, TAB.
    {"crlf", "x\r\ny", {"Id 'x' 1:1-1:2 [x]", "Id 'y' 2:1-2:2 [y]"}, {}},
    {"tab_moves_one_column", "\tx", {"Id 'x' 1:2-1:3 [x]"}, {}},
    {"brace_on_next_line", "foo\n{", {"Id 'foo' 1:1-1:4 [foo]", "Lbrace '{' 2:1-2:2 [{]"}, {}},
    // Comments.
    {"line_comment", "x // note\ny", {"Id 'x' 1:1-1:2 [x]", "Id 'y' 2:1-2:2 [y]"}, {}},
    {"empty_block_comment", "/**/", {}, {}},
    {"one_line_block_comment", "/*345678*/ x", {"Id 'x' 1:12-1:13 [x]"}, {}},
    {"one_line_block_comment_cr", "/*345678*/\rx", {"Id 'x' 1:12-1:13 [x]"}, {}},
    {"comment_ends_at_first_close", "/* a */ */", {"Times '*' 1:9-1:10 [*]", "Div '/' 1:10-1:11 [/]"}, {}},
    {"multiline_comment", "a\n/*\nb\n*/\nc", {"Id 'a' 1:1-1:2 [a]", "Id 'c' 5:1-5:2 [c]"}, {}},
    {"multiline_comment_closes_mid_line", "/* a\n b */ c", {"Id 'c' 2:7-2:8 [c]"}, {}},
    // The opening line's own "*/" (the slash of "/*/") does not close it.
    {"multiline_comment_opening_slash", "/*/\n*/x", {"Id 'x' 2:3-2:4 [x]"}, {}},
    {"comment_closed_by_last_bytes", "a\n/*\nb */", {"Id 'a' 1:1-1:2 [a]"}, {}},
    {"only_blanks_and_comments", "  \n// c\n/* d */\n", {}, {}},
    // Nothing to cut: the parser says the module is empty.
    {"empty_text", "", {}, {}},
    // Failures. A block comment never closed would take the rest of the
    // module with it.
    {"unclosed_comment_runs_to_end", "x\n /* never closed\nfoo", {},
     "Block comment at line 2:2 is never closed with '*/'.", Error::CommentUnclosed},
    {"comment_opened_on_last_line", "a\n/* open", {}, "Block comment at line 2:1 is never closed with '*/'.",
     Error::CommentUnclosed},
    {"comment_closed_by_its_own_opening", "a /*/", {}, "Block comment at line 1:3 is never closed with '*/'.",
     Error::CommentUnclosed},
    {"lone_equals", "x = 1", {}, "Unrecognized symbol '= 1' at 1:3"},
    {"lt_then_equals", "< =", {}, "Unrecognized symbol '=' at 1:3"},
    {"bad_byte_mid_block", "table x {\n # \n}", {}, "Unrecognized symbol '# \\x0a}' at 2:2"},
    {"string_broken_by_line_feed", "a 'bc\nd' e", {}, "Unrecognized symbol ''bc\\x0ad' e' at 1:3"},
    {"bang_alone", "!", {}, "Unrecognized symbol '!' at 1:1"},
    {"ampersand", "a & b", {}, "Unrecognized symbol '& b' at 1:3"},
    {"utf8_byte", "caf\xc3\xa9", {}, "Unrecognized symbol '\xc3\xa9' at 1:4"},
};

class LexerCases : public testing::TestWithParam<LexCase> {};

TEST_P(LexerCases, TokensOrMessage) {
  const LexCase& c = GetParam();
  Result<std::vector<Token>> tokens;
  // The capture helper returns only the logged text, so the result leaves the lambda through
  // tokens.
  std::string errors = test::captureStandardError([&] { tokens = tokenize(c.text); });
  if (c.error.empty()) {
    ASSERT_TRUE(tokens.has_value()) << errors;
    EXPECT_EQ(describeAll(*tokens), c.tokens);
    // A text that tokenises must also log nothing.
    EXPECT_EQ(errors, "");
  } else {
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error(), c.failure);
    EXPECT_EQ(errors, "error: " + c.error + "\n");
  }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Lexer, LexerCases, testing::ValuesIn(kLexCases),
                         [](const testing::TestParamInfo<LexCase>& info) { return info.param.name; });

// PCRE2 takes its default newline from how the library was built, and that decides where a dot
// stops matching, so a differently built library could cut other tokens.
TEST(Lexer, LibraryNewlineIsLineFeed) { EXPECT_TRUE(pcre2NewlineIsLf()); }

// Counts the patterns for each kind. A kind with no pattern shows up as 0 and a duplicate as 2;
// Comment alone must have exactly two.
TEST(Lexer, PatternTableHasEveryKindButCommentOnce) {
  std::array<int, kTokenKindCount> seen{};
  for (const TokenPattern& pattern : tokenPatterns) ++seen[static_cast<std::size_t>(pattern.kind)];
  for (std::size_t kind = 0; kind < kTokenKindCount; ++kind) {
    int expected = static_cast<TokenKind>(kind) == TokenKind::Comment ? 2 : 1;
    EXPECT_EQ(seen[kind], expected) << tagName(static_cast<TokenKind>(kind));
  }
}

// Samples a few kinds, so that a name list out of step with the enum is noticed.
TEST(Lexer, TagNamesFollowTheKindOrder) {
  EXPECT_EQ(tagName(TokenKind::Table), "Table");
  EXPECT_EQ(tagName(TokenKind::CommentMultilineStart), "CommentMultilineStart");
  EXPECT_EQ(tagName(TokenKind::Semicolon), "Semicolon");
  EXPECT_EQ(tagName(TokenKind::Nid), "Nid");
}

// The scan as it is defined: every candidate matched from its first byte by
// every pattern in table order, with plain (non-partial) matches. The lexer
// prunes patterns that can no longer match; it must cut the same tokens.
class ReferenceLexer {
 public:
  ReferenceLexer() {
    for (const TokenPattern& pattern : tokenPatterns) {
      int error = 0;
      PCRE2_SIZE offset = 0;
      // PCRE2_DOLLAR_ENDONLY makes $ match only at the very end. By default it also matches before
      // a final line feed, which would let a candidate such as "x\n" pass wherever a pattern ends
      // in $.
      codes_.push_back(pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(pattern.pattern.data()),
                                       pattern.pattern.size(), PCRE2_DOLLAR_ENDONLY, &error, &offset,
                                       nullptr));
    }
  }
  ~ReferenceLexer() {
    for (pcre2_code_8* code : codes_) pcre2_code_free_8(code);
  }

  // Token descriptions, or "error <rest> at l:c".
  std::vector<std::string> run(std::string_view text) const {
    std::vector<std::string> out;
    std::size_t start = 0;
    std::uint64_t tokenLine = 1, tokenColumn = 1, line = 1, column = 1;
    std::uint64_t commentLine = 0, commentColumn = 0;
    bool comment = false;
    // Grows a candidate from start one byte at a time. In "1.5.2", at pos 3, "1.5" matches and
    // "1.5." does not, so a Float is cut and the next candidate starts at the second point. A
    // candidate that matches nothing yet just keeps growing, which is how an open quote reaches
    // its closing one.
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
      if (comment) {
        if (pos >= 2 && text.substr(pos - 2, 2) == "*/") {
          comment = false;
          start = pos;
          tokenLine = line;
          tokenColumn = column;
        }
      } else {
        std::string_view a = text.substr(start, pos - start);
        std::string_view b = text.substr(start, pos + 1 - start);
        bool matchA = first(a) >= 0;
        bool matchB = first(b) >= 0;
        // Both matching means a longer token is still possible, as with "<" and "<=", so the cut
        // waits until the extra byte breaks the match.
        if (matchA && !matchB) {
          TokenKind kind = tokenPatterns[static_cast<std::size_t>(first(a))].kind;
          if (kind == TokenKind::CommentMultilineStart) {
            comment = true;
            commentLine = tokenLine;
            commentColumn = tokenColumn;
          } else if (kind != TokenKind::Comment && kind != TokenKind::Whitespace) {
            out.push_back(
                fmt::format("{} '{}' {}:{}-{}:{}", tagName(kind), a, tokenLine, tokenColumn, line, column));
          }
          start = pos;
          tokenLine = line;
          tokenColumn = column;
        }
      }
      // Advances only after the cut, so that during the cut line and column name the byte at pos:
      // the exclusive end of the finished token and the start of the next. Only a line feed opens
      // a new line; CR and TAB each take one column.
      if (text[pos] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    // An unclosed comment fails the whole scan, so the tokens found before it are dropped.
    auto unclosed = [&out](std::uint64_t openLine, std::uint64_t openColumn) {
      out.clear();
      out.push_back(fmt::format("unclosed comment at {}:{}", openLine, openColumn));
    };
    if (comment) {
      // The loop sees a close only when another byte follows, so a comment closed by the last two
      // bytes of the text is still marked open here.
      if (!text.ends_with("*/")) unclosed(commentLine, commentColumn);
    } else if (start < text.size()) {
      // The last candidate had no following byte to end it, so it is decided here. If it matches
      // nothing, all the text from its start is the error: "x = 1" reports '= 1' at 1:3.
      std::string_view rest = text.substr(start);
      int index = first(rest);
      if (index < 0) {
        out.clear();  // a failed scan hands back no tokens
        // Messages show a line feed and other control bytes escaped.
        out.push_back(fmt::format("error '{}' at {}:{}", escapedText(rest), tokenLine, tokenColumn));
      } else {
        TokenKind kind = tokenPatterns[static_cast<std::size_t>(index)].kind;
        if (kind == TokenKind::CommentMultilineStart) {
          unclosed(tokenLine, tokenColumn);
        } else if (kind != TokenKind::Comment && kind != TokenKind::Whitespace) {
          out.push_back(
              fmt::format("{} '{}' {}:{}-{}:{}", tagName(kind), rest, tokenLine, tokenColumn, line, column));
        }
      }
    }
    return out;
  }

 private:
  // Returns the index of the first pattern in table order that matches, or -1, so when several
  // match the same text the earlier entry decides the kind.
  int first(std::string_view candidate) const {
    for (std::size_t i = 0; i < codes_.size(); ++i) {
      pcre2_match_data_8* data = pcre2_match_data_create_from_pattern_8(codes_[i], nullptr);
      int rc = pcre2_match_8(codes_[i], reinterpret_cast<PCRE2_SPTR8>(candidate.data()), candidate.size(), 0,
                             0, data, nullptr);
      pcre2_match_data_free_8(data);
      if (rc < 0) continue;
      if (tokenPatterns[i].kind == TokenKind::CommentMultilineStart &&
          candidate.find("*/", 2) != std::string::npos) {
        continue;
      }
      return static_cast<int>(i);
    }
    return -1;
  }
  // Owned by this object and kept in the order of tokenPatterns, so one index serves both.
  std::vector<pcre2_code_8*> codes_;
};

// Puts the real lexer's result into the strings ReferenceLexer::run gives. Captures are left out
// because the reference does not record them, and a failure becomes a single line rebuilt from the
// logged message.
std::vector<std::string> describeForReference(std::string_view text) {
  std::vector<std::string> out;
  Result<std::vector<Token>> tokens;
  std::string errors = test::captureStandardError([&] { tokens = tokenize(text); });
  if (!tokens) {
    // "error: Unrecognized symbol '<rest>' at l:c\n", or
    // "error: Block comment at line l:c is never closed with '*/'.\n"
    std::string_view message = errors;
    constexpr std::string_view kUnclosed = "error: Block comment at line ";
    if (message.starts_with(kUnclosed)) {
      message.remove_prefix(kUnclosed.size());
      // The place ends at the first space, so "2:2 is never closed" gives "2:2".
      out.push_back("unclosed comment at " + std::string(message.substr(0, message.find(' '))));
      return out;
    }
    message.remove_prefix(std::string_view("error: Unrecognized symbol ").size());
    // Drops the final line feed; what stays is the quoted rest and its place, as the reference
    // words it.
    message.remove_suffix(1);
    out.push_back("error " + std::string(message));
    return out;
  }
  for (const Token& token : *tokens) {
    out.push_back(fmt::format("{} '{}' {}:{}-{}:{}", tagName(token.kind), token.text, token.line,
                              token.column, token.endLine, token.endColumn));
  }
  return out;
}

TEST(Lexer, CutsTheSameTokensAsTheLiteralScan) {
  // Built once outside the loop, so the patterns are not compiled again for each of the 4000
  // texts.
  ReferenceLexer reference;
  // Bytes that start, end or break tokens, and a few that start none.
  const std::string alphabet = "tablepython_1209.'\"n/*`{}<=>!$;:,-\n\r\t #";
  const std::vector<std::string> words = {"table", "t1", "'a'", "\"b\"n", "/*", "*/", "//", "```", "1.5",
                                          "true", "python_path", "'x'n", "  ", "\n",
                                          // Long enough to be matched incrementally.
                                          "```print(1)\nx = 2\n", "'Iss Age", "'\nname", "// a line comment",
                                          "long_identifier_name", "/* a long comment", "12345678901.5"};
  // The fixed seed gives the same texts on every run, so a failing one can be reproduced.
  std::mt19937 random(20240930);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // From 0 to 23 pieces, so the empty text comes up too. About one piece in three is a whole
    // word, since single random bytes would seldom form a keyword or a closed comment.
    std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
      if (random() % 3 == 0) {
        text += words[random() % words.size()];
      } else {
        text += alphabet[random() % alphabet.size()];
      }
    }
    ASSERT_EQ(describeForReference(text), reference.run(text)) << "text: " << text;
  }
}

}  // namespace
}  // namespace keelo

/*
 * Sets up a Project for a fixed command line and parses a module text into it. parseModule
 * tokenises the text, applies a leading config block, then hands each block to the parser for its
 * keyword. The steps share one token list and one cursor, the first failure ends the walk and
 * stays in outcome, and what was logged meanwhile lands in errors.
 */
#include "lang_test_support.hpp"

#include <cstdlib>

#include "lang/lexer.hpp"
#include "lang/parser.hpp"
#include "lang/token_cursor.hpp"
#include "platform/panic.hpp"

namespace keelo::test {

namespace {
// Plain console lines whatever the terminal.
const bool kNoColour = (::setenv("NO_COLOR", "1", 1), true);
const std::vector<std::string> kArgs = {"keelo", "run"};
}  // namespace

Project makeProject(RunOptions options) {
  (void)kNoColour;
  // An options value left at its default still needs a module path, so an empty one becomes
  // model.morl.
  if (options.modulePath.empty()) options.modulePath = "model.morl";
  CommandContext ctx{kArgs};
  auto project = Project::init(ctx, std::move(options));
  KEELO_CHECK(project.has_value(), "test project");
  return std::move(*project);
}

std::unique_ptr<ParsedModule> parseModule(std::string text, RunOptions options) {
  auto parsed = std::make_unique<ParsedModule>();
  // The string sits behind its own pointer, so its characters stay put for the tokens even if the
  // ParsedModule is moved.
  parsed->text = std::make_unique<std::string>(std::move(text));
  parsed->project.emplace(makeProject(std::move(options)));
  Project& project = *parsed->project;
  parsed->errors = captureStandardError([&] {
    auto tokens = tokenize(*parsed->text);
    if (!tokens) {
      parsed->outcome = fail(tokens.error());
      return;
    }
    parsed->tokens = std::move(*tokens);
    std::span<const Token> list = parsed->tokens;
    std::size_t& cursor = parsed->cursor;
    auto first = TokenCursor::get(project, list, 0);
    if (!first) {
      parsed->outcome = fail(first.error());
      return;
    }
    // Config counts only as token 0; further on it reaches the default case and gives
    // TopLevelSymbolInvalid.
    if (first->kind == TokenKind::Config) {
      cursor = 1;
      parsed->outcome = parseConfigBlock(project, list, cursor);
      if (!parsed->outcome) return;
    }
    while (cursor < list.size()) {
      // The keyword is consumed here, so a block parser starts just after it and moves the shared
      // cursor on.
      Token token = list[cursor++];
      switch (token.kind) {
        case TokenKind::Table: parsed->outcome = parseTableBlock(project, false, list, cursor); break;
        case TokenKind::Vtable: parsed->outcome = parseTableBlock(project, true, list, cursor); break;
        case TokenKind::Input: parsed->outcome = parseInputBlock(project, list, cursor); break;
        case TokenKind::Python: parsed->outcome = parsePythonBlock(project, list, cursor); break;
        default: parsed->outcome = fail(Error::TopLevelSymbolInvalid); break;
      }
      if (!parsed->outcome) return;
    }
  });
  return parsed;
}

std::string errorLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += "error: " + line + "\n";
  return text;
}

}  // namespace keelo::test

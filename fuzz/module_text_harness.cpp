#include "module_text_harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "harness_support.hpp"
#include "lang/lexer.hpp"
#include "lang/parser.hpp"
#include "lang/token_cursor.hpp"
#include "log/logger.hpp"
#include "run/project.hpp"

namespace keelo::fuzz {

namespace {

// Compiling the token patterns costs far more than tokenising a small
// module: compile them once per process.
Lexer& lexer() {
  static Lexer instance = [] {
    auto created = Lexer::create();
    if (!created) {
      std::fprintf(stderr, "keelo fuzz: the token patterns do not compile\n");
      std::abort();
    }
    return std::move(*created);
  }();
  return instance;
}

Result<Project> freshProject() {
  RunOptions options;
  options.modulePath = scratchDirectory() + "/fuzz.morl";
  options.outDir = scratchDirectory();
  options.outFt = OutputFileType::csv;
  return Project::init(runContext(), std::move(options));
}

// The block loop of the run driver: a leading config block, then every
// block keyword in turn.
Result<void> parseModule(Project& project, std::span<const Token> tokens) {
  std::size_t cursor = 0;
  auto first = TokenCursor::get(project, tokens, 0);
  if (!first) return fail(first.error());
  if (first->kind == TokenKind::Config) {
    cursor = 1;
    if (auto configured = parseConfigBlock(project, tokens, cursor); !configured) return configured;
  }
  while (cursor < tokens.size()) {
    const Token& token = tokens[cursor];
    ++cursor;
    Result<void> parsed;
    switch (token.kind) {
      case TokenKind::Table: parsed = parseTableBlock(project, false, tokens, cursor); break;
      case TokenKind::Vtable: parsed = parseTableBlock(project, true, tokens, cursor); break;
      case TokenKind::Python: parsed = parsePythonBlock(project, tokens, cursor); break;
      case TokenKind::Input: parsed = parseInputBlock(project, tokens, cursor); break;
      case TokenKind::Config:
        logError("config must be the first block if it is used. Found at line {}:{}.", token.line,
                 token.column);
        return fail(Error::TopLevelSymbolInvalid);
      default:
        logError("Top level symbol '{}' is invalid.", token.text);
        return fail(Error::TopLevelSymbolInvalid);
    }
    if (!parsed) return parsed;
    if (cursor > tokens.size()) {
      std::fprintf(stderr, "keelo fuzz: a block parser left the cursor past the last token\n");
      std::abort();
    }
  }
  return {};
}

}  // namespace

Result<void> runModuleText(std::string_view text) {
  auto project = freshProject();
  if (!project) return fail(project.error());
  MessageCheck check;
  auto tokens = lexer().tokenize(text);
  if (!tokens) {
    check.expectMessageFor(fail(tokens.error()), "tokenising");
    return fail(tokens.error());
  }
  Result<void> parsed = guardAllocation([&] { return parseModule(*project, *tokens); });
  check.expectMessageFor(parsed, "parsing");
  return parsed;
}

}  // namespace keelo::fuzz

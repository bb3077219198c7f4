// The config block: run options that the command line left unset.

#include <optional>

#include "lang/parse_support.hpp"
#include "lang/parser.hpp"
#include "lang/registration.hpp"
#include "log/logger.hpp"
#include "project/project.hpp"

namespace keelo {

namespace {

using parse::take;

void logInvalidValue(const Token& value, std::string_view key, std::string_view expected) {
  logError("Invalid value {} in config attribulte '{}' at line {}:{}. Expected {}.", value.text, key,
           value.line, value.column, expected);
}

// A Boolean key: skipped unexamined when the field is already set.
Result<void> applyFlag(std::optional<bool>& field, const Token& value, std::string_view key) {
  // The first value wins, whether it was set before the block or by an earlier line of it: "audit:
  // true; audit: false;" leaves true, and the second value is not even checked for being a
  // Boolean.
  if (field) return {};
  if (value.kind != TokenKind::Boolean) {
    logInvalidValue(value, key, "true or false");
    return fail(Error::ConfigValueInvalid);
  }
  field = value.text == "true";
  return {};
}

// Applies one key; the cursor stands on its value, which is consumed
// whatever the key.
Result<void> applyConfigAttribute(Project& project, const Token& key, std::span<const Token> tokens,
                                  std::size_t& cursor) {
  // Taking the value before looking at the key leaves the cursor on the semicolon that the block's
  // loop expects next, on each path that succeeds. It also means that a key with no token after it
  // fails here, even if the key is unknown.
  auto value = take(project, tokens, cursor);
  if (!value) return fail(value.error());
  std::string_view word = key.text;
  if (word == "audit") return applyFlag(project.audit, *value, word);
  if (word == "hardcode") {
    if (!parse::carriesName(*value)) {
      logInvalidValue(*value, word, "a table name");
      return fail(Error::ConfigValueInvalid);
    }
    // Each hardcode line adds one more name to the project's collection, where the other keys keep
    // the first value they get. The name is not compared with the declared tables here.
    project.hardcode.add(tokenText(*value));
    return {};
  }
  if (word == "write_all_vtables") return applyFlag(project.writeAllVtables, *value, word);
  if (word == "write_all_inputs") return applyFlag(project.writeAllInputs, *value, word);
  if (word == "out_name") {
    // The run names its outputs before the module is read, so the key
    // could never take effect; it is accepted, unexamined, and said to do
    // nothing.
    logWarning(
        "Config attribute out_name at line {}:{} has no effect: the outputs are named after the module "
        "file or after --out-name.",
        key.line, key.column);
    return {};
  }
  if (word == "out_dir") {
    if (project.outDir) return {};
    if (value->kind != TokenKind::String) {
      logInvalidValue(*value, word, "a string");
      return fail(Error::ConfigValueInvalid);
    }
    // A path ends at its first NUL byte for the system.
    if (value->captures[1].find('\0') != std::string_view::npos) {
      logInvalidValue(*value, word, "a path without a NUL byte");
      return fail(Error::ConfigValueInvalid);
    }
    // Reached when no directory is set yet; a directory set earlier returns above without its
    // replacement being examined.
    return setOutDir(project, value->captures[1]);
  }
  if (word == "out_ft") {
    if (project.outFt) return {};
    std::optional<OutputFileType> type;
    if (value->kind == TokenKind::String) {
      std::string_view contents = value->captures[1];
      if (contents == "csv")
        type = OutputFileType::csv;
      else if (contents == "xlsx")
        type = OutputFileType::xlsx;
      else if (contents == "term")
        type = OutputFileType::term;
    }
    // An empty type stands for both failures, a token that is no string and a string that is none
    // of the three words. The comparison is exact, so "CSV" is refused like an unquoted csv.
    if (!type) {
      logInvalidValue(*value, word, "a valid output type");
      return fail(Error::ConfigValueInvalid);
    }
    project.outFt = type;
    return {};
  }
  logError("Config attribute {} is not recognized at line {}:{}.", key.text, key.line, key.column);
  return fail(Error::ConfigKeyInvalid);
}

// Expects the cursor on the "{" and reads one "key: value;" per pass until the "}", so an empty
// block is valid. Each key takes effect as soon as it is read: when a later line fails, the
// options applied before it stay in the project.
Result<void> parseConfigBlockImpl(Project& project, std::span<const Token> tokens, std::size_t& cursor) {
  if (auto brace = TokenCursor::expect(project, tokens, cursor, TokenKind::Lbrace); !brace) {
    return fail(brace.error());
  }
  for (;;) {
    auto token = take(project, tokens, cursor);
    if (!token) return fail(token.error());
    if (token->kind == TokenKind::Rbrace) return {};
    // The key must be a plain identifier; unlike a hardcode value, it cannot be written as a
    // string.
    if (token->kind != TokenKind::Id) {
      logError("Invalid symbol {} in config block at line {}:{}. Expected an identifier.", token->text,
               token->line, token->column);
      return fail(Error::ConfigIdExpected);
    }
    if (auto colon = TokenCursor::expect(project, tokens, cursor, TokenKind::Colon); !colon) {
      return fail(colon.error());
    }
    if (auto applied = applyConfigAttribute(project, *token, tokens, cursor); !applied) return applied;
    if (auto semicolon = TokenCursor::expect(project, tokens, cursor, TokenKind::Semicolon); !semicolon) {
      return fail(semicolon.error());
    }
  }
}

}  // namespace

Result<void> parseConfigBlock(Project& project, std::span<const Token> tokens, std::size_t& cursor) {
  return guardAllocation([&] { return parseConfigBlockImpl(project, tokens, cursor); });
}

}  // namespace keelo

/*
 * Reads tokens by index for the block parsers and turns a missing or unwanted token into a logged
 * error. expect and expectOneOf both fetch through get, which handles the end of the list, and
 * then compare the kind. tokenText is the follow-up step for a token already known to carry a
 * name.
 */
#include "lang/token_cursor.hpp"

#include "log/logger.hpp"
#include "platform/panic.hpp"
#include "project/project.hpp"

namespace keelo {

namespace TokenCursor {

Result<Token> get(const Project& project, std::span<const Token> tokens, std::size_t index) {
  if (index < tokens.size()) return tokens[index];
  if (tokens.empty()) {
    logError("Morl module '{}' has no contents.", project.modulePath);
  } else {
    const Token& last = tokens.back();
    logError("Unexpectedly reach the end of file '{}' at line {}:{}", project.modulePath, last.endLine,
             last.endColumn);
  }
  return fail(Error::ModuleEofUnexpected);
}

Result<Token> expect(const Project& project, std::span<const Token> tokens, std::size_t& index,
                     TokenKind kind) {
  auto token = get(project, tokens, index);
  if (!token) return token;
  // Reached only when a token was there, so the index cannot pass the size of the list.
  ++index;
  if (token->kind == kind) return token;
  logError("Expected {} at line {}:{}. Got '{}'.", tagName(kind), token->line, token->column, token->text);
  return fail(Error::UnexpectedToken);
}

Result<Token> expectOneOf(const Project& project, std::span<const Token> tokens, std::size_t& index,
                          TokenKindSet kinds) {
  auto token = get(project, tokens, index);
  if (!token) return token;
  ++index;
  if (kinds.contains(token->kind)) return token;
  logError("Expected one of: ");
  // One log call per member, in enumerator order: kNameKinds gives String, Id, Nid.
  kinds.forEach([](TokenKind kind) { logError(" .{},", tagName(kind)); });
  logError("at line {}:{}. Got '{}'.", token->line, token->column, token->text);
  return fail(Error::UnexpectedToken);
}

}  // namespace TokenCursor

std::string_view tokenText(const Token& token) noexcept {
  switch (token.kind) {
    case TokenKind::Id: return token.text;
    // The second capture group holds the contents.
    case TokenKind::String: return token.captures[1];
    // The double-quoted form has one group; the single-quoted one's contents
    // are its second group.
    case TokenKind::Nid: return token.captures[token.captures.size() - 1];
    default: break;
  }
  // Callers must check the kind first, for instance with kNameKinds.
  panic("tokenText of a token that carries no name");
}

}  // namespace keelo

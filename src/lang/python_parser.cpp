// Python blocks: an inline script or a script file, and the interpreter.

#include <sys/stat.h>

#include <optional>
#include <string>

#include "lang/declared_names.hpp"
#include "lang/parse_support.hpp"
#include "lang/parser.hpp"
#include "lang/registration.hpp"
#include "lang/whole_text.hpp"
#include "log/logger.hpp"
#include "platform/path.hpp"
#include "project/project.hpp"

namespace keelo {

namespace {

using parse::take;

// Returns a view into the script, not a copy; a script of blanks alone gives an empty view.
std::string_view trimScript(std::string_view script) noexcept {
  constexpr std::string_view kBlank = " \t\n\r";
  std::size_t first = script.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  std::size_t last = script.find_last_not_of(kBlank);
  return script.substr(first, last - first + 1);
}

// Whether any entry (a file, a directory ...) exists at the path; no
// permission is tested.
bool entryExists(const std::string& path) noexcept {
  // stat follows symbolic links, so a dangling link counts as no entry, as does any other failure
  // of the call.
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// ':' String ';' of a source or python_path clause; gives the String token.
Result<Token> parseStringClause(const Project& project, std::span<const Token> tokens, std::size_t& cursor) {
  if (auto colon = TokenCursor::expect(project, tokens, cursor, TokenKind::Colon); !colon) {
    return fail(colon.error());
  }
  auto value = TokenCursor::expect(project, tokens, cursor, TokenKind::String);
  if (!value) return value;
  if (auto semicolon = TokenCursor::expect(project, tokens, cursor, TokenKind::Semicolon); !semicolon) {
    return fail(semicolon.error());
  }
  return value;
}

// Clauses may come in any order and may repeat. A script and a source both fill `code`, so the
// later one replaces the earlier. The block is added only after its closing brace.
Result<void> parsePythonBlockImpl(Project& project, std::span<const Token> tokens, std::size_t& cursor) {
  auto nameToken = TokenCursor::expectOneOf(project, tokens, cursor, kNameKinds);
  if (!nameToken) return fail(nameToken.error());
  std::string_view name = tokenText(*nameToken);
  if (auto brace = TokenCursor::expect(project, tokens, cursor, TokenKind::Lbrace); !brace) {
    return fail(brace.error());
  }
  const SourcePosition position = parse::positionOf(*nameToken);
  // Tested before the body is read, so a refused name is reported ahead of any error inside the
  // braces.
  if (auto unique = checkPythonBlockName(project, name, position); !unique) return unique;

  // Being optional, this tells a missing script from an empty one: a fence holding only blanks
  // still sets it and passes the test at the closing brace.
  std::optional<PythonCode> code;
  // A view into the module text until it is copied into the block below.
  std::optional<std::string_view> interpreter;
  for (bool open = true; open;) {
    // take has already moved past the token, so no case advances over its own keyword, and after
    // the closing brace the cursor stands behind the block.
    auto token = take(project, tokens, cursor);
    if (!token) return fail(token.error());
    switch (token->kind) {
      case TokenKind::Script: {
        // The script, the paths and the interpreter's name reach the child
        // process as C strings.
        const std::string_view script = trimScript(token->captures[0]);
        auto whole = checkNoNulByte(script, *token, "Script of python block '{}'", name);
        if (!whole) return whole;
        code = PythonCode{PythonCode::Kind::script, std::string(script)};
        break;
      }
      case TokenKind::Source: {
        auto pathToken = parseStringClause(project, tokens, cursor);
        if (!pathToken) return fail(pathToken.error());
        std::string_view raw = pathToken->captures[1];
        // This must come before the path is used: stat reads up to the first NUL, so a name
        // holding one would be looked up as the shorter name before it.
        auto whole = checkNoNulByte(raw, *pathToken, "Source file '{}' of python block '{}'", raw, name);
        if (!whole) return whole;
        // A relative path is taken from the module's directory, whatever the
        // current directory is.
        std::string path =
            platform::isAbsolute(raw) ? std::string(raw) : platform::pathJoin({project.moduleDir, raw});
        if (!entryExists(path)) {
          logError(
              "Could not access source file '{}' in python block '{}' at line {}:{}. Does the file exist?",
              path, name, pathToken->line, pathToken->column);
          return fail(Error::PythonCodeMissing);
        }
        code = PythonCode{PythonCode::Kind::source, std::move(path)};
        break;
      }
      // Unlike a source path, this value is neither joined to the module's directory nor looked up
      // on disk; it is kept as written.
      case TokenKind::PythonPath: {
        auto value = parseStringClause(project, tokens, cursor);
        if (!value) return fail(value.error());
        interpreter = value->captures[1];
        auto whole =
            checkNoNulByte(*interpreter, *value, "python_path '{}' of python block '{}'", *interpreter, name);
        if (!whole) return whole;
        break;
      }
      case TokenKind::Rbrace:
        if (!code) {
          logError("Script or source missing in python block '{}' at line {}:{}.", name, token->line,
                   token->column);
          return fail(Error::PythonCodeMissing);
        }
        // A break here leaves only the switch, so the flag is what ends the loop.
        open = false;
        break;
      // A script takes no colon or semicolon, so a ';' after its closing fence ends up here.
      default:
        logError("Unexpected symbol '{}' in python block '{}' at line {}:{}.", token->text, name, token->line,
                 token->column);
        return fail(Error::UnexpectedToken);
    }
  }

  PythonBlock block;
  // `code` has a value here, since the loop ends normally only at a closing brace that found one.
  block.code = std::move(*code);
  if (interpreter) block.pythonPath = std::string(*interpreter);
  block.position = position;
  // If adding the block fails, its name is not declared either.
  if (auto added = addPythonBlock(project, name, std::move(block)); !added) return added;
  return addDeclaration(project, name, DeclarationKind::python);
}

}  // namespace

// Copying scripts and paths into strings can throw std::bad_alloc, so the whole parse runs inside
// guardAllocation.
Result<void> parsePythonBlock(Project& project, std::span<const Token> tokens, std::size_t& cursor) {
  return guardAllocation([&] { return parsePythonBlockImpl(project, tokens, cursor); });
}

}  // namespace keelo

// Input blocks: the type clause and the columns clause.

#include <string>

#include "columns/hypertable.hpp"
#include "lang/declared_names.hpp"
#include "lang/parse_support.hpp"
#include "lang/parser.hpp"
#include "lang/registration.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"
#include "project/project.hpp"

namespace keelo {

namespace {

using parse::carriesName;
using parse::positionOf;
using parse::take;

// Reads what follows a column's name, in one of three forms: ";", "<type>;" or "<type
// "informat">;". The column is added to the definition once its semicolon has been read, so a
// malformed declaration leaves no half-filled column behind.
Result<void> parseInputColumn(const Project& project, std::string_view name, SourcePosition position,
                              InputDefinition& definition, std::span<const Token> tokens,
                              std::size_t& cursor) {
  InputColumn column;
  // Kept with the column so that checkColumnName can tell where the first declaration stands when
  // the name is repeated.
  column.position = position;

  auto first = take(project, tokens, cursor);
  if (!first) return fail(first.error());
  // Without a type clause the column keeps the type and informat that InputColumn starts with; the
  // default date informat below is not applied on this path.
  if (first->kind == TokenKind::Semicolon) return definition.addColumn(name, std::move(column));
  if (first->kind != TokenKind::Lt) {
    logError("Expected a data type e.g. '<bool>' or a semicolon ';' at line {}:{}. Got '{}'.", first->line,
             first->column, first->text);
    return fail(Error::InputColumnTypeOrTerminalExpected);
  }

  auto typeWord = take(project, tokens, cursor);
  if (!typeWord) return fail(typeWord.error());
  if (typeWord->kind != TokenKind::Id) {
    logError("Expected an id for column data type, e.g. 'int', at line {}:{}. Got '{}'.", typeWord->line,
             typeWord->column, typeWord->text);
    return fail(Error::InputColumnTypeIdExpected);
  }
  auto declared = columnTypeFromWord(typeWord->text);
  if (!declared) {
    parse::logColumnTypeInvalid(*typeWord);
    return fail(Error::InputColumnTypeInvalid);
  }
  column.type = *declared;

  auto afterType = take(project, tokens, cursor);
  if (!afterType) return fail(afterType.error());
  if (afterType->kind == TokenKind::Gt) {
    // The default is for a date column written without an informat, as in "<date>". A column of
    // another type keeps its initial informat.
    if (column.type == DataType::date) column.informat = std::string(kDefaultDateInformat);
  } else if (afterType->kind == TokenKind::String) {
    // A given informat holds whatever the type, and replaces the default.
    auto text = parse::informatFrom(name, *afterType);
    if (!text) return fail(text.error());
    column.informat = std::move(*text);
    auto gt = take(project, tokens, cursor);
    if (!gt) return fail(gt.error());
    if (gt->kind != TokenKind::Gt) {
      parse::logColumnTypeGtExpected(name, *gt);
      return fail(Error::InputColumnTypeGtExpected);
    }
  } else {
    logError("Expected a greater than '>' or informat after column {} type at line {}:{}. Got '{}'.", name,
             afterType->line, afterType->column, afterType->text);
    return fail(Error::InputColumnTypeGtExpected);
  }

  auto semicolon = take(project, tokens, cursor);
  if (!semicolon) return fail(semicolon.error());
  if (semicolon->kind != TokenKind::Semicolon) {
    logError("Expected a semicolon ';' at line {}:{}. Got '{}'.", semicolon->line, semicolon->column,
             semicolon->text);
    return fail(Error::InputColumnTerminalExpected);
  }
  // The column is moved from here, so nothing may read it afterwards.
  return definition.addColumn(name, std::move(column));
}

// Starts just after the keyword "columns" and reads declarations until the "}", so an empty list
// is accepted. Columns are added to the definition as they are read, and those read before an
// error remain in it.
Result<void> parseInputColumns(const Project& project, InputDefinition& definition,
                               std::string_view inputName, std::span<const Token> tokens,
                               std::size_t& cursor) {
  auto colon = take(project, tokens, cursor);
  if (!colon) return fail(colon.error());
  if (colon->kind != TokenKind::Colon) {
    logError("Expected a colon ':' after keyword 'columns' at line {}:{}. Got '{}'.", colon->line,
             colon->column, colon->text);
    return fail(Error::InputColumnsColonExpected);
  }
  auto lbrace = take(project, tokens, cursor);
  if (!lbrace) return fail(lbrace.error());
  if (lbrace->kind != TokenKind::Lbrace) {
    logError("Expected a left brace '{{' after 'columns:' at line {}:{}. Got '{}'.", lbrace->line,
             lbrace->column, lbrace->text);
    return fail(Error::InputColumnsColonExpected);
  }
  for (;;) {
    auto token = take(project, tokens, cursor);
    if (!token) return fail(token.error());
    if (token->kind == TokenKind::Rbrace) return {};
    if (!carriesName(*token)) {
      logError(
          "Expected an id or string for the input column name, e.g. 'my_column' at line {}:{}. Got '{}'.",
          token->line, token->column, token->text);
      return fail(Error::InputColumnIdExpected);
    }
    const std::string_view name = tokenText(*token);
    const SourcePosition position = positionOf(*token);
    // Runs before the declaration is parsed, so a repeated name is reported even when its type is
    // malformed too. The search covers the whole definition, so a column repeated in a second
    // "columns" clause of the same input is found as well.
    if (auto unique = checkColumnName(definition.columns, BlockKind::input, inputName, name, position);
        !unique) {
      return unique;
    }
    if (auto column = parseInputColumn(project, name, position, definition, tokens, cursor); !column) {
      return column;
    }
  }
}

Result<void> parseInputType(const Project& project, InputType& type, std::span<const Token> tokens,
                            std::size_t& cursor) {
  auto colon = take(project, tokens, cursor);
  if (!colon) return fail(colon.error());
  if (colon->kind != TokenKind::Colon) {
    logError("Expected a colon ':' after keyword 'type' at line {}:{}. Got '{}'.", colon->line, colon->column,
             colon->text);
    return fail(Error::InputTypeColonExpected);
  }
  auto value = take(project, tokens, cursor);
  if (!value) return fail(value.error());
  if (value->kind != TokenKind::String) {
    logError("Expected a type string after keyword 'type' at line {}:{}. Got '{}'.", value->line,
             value->column, value->text);
    return fail(Error::InputTypeStringExpected);
  }
  if (value->captures[1] != "csv") {
    logError("Invalid type string '{}' at line {}:{}.", value->captures[1], value->line, value->column);
    return fail(Error::InputTypeStringInvalid);
  }
  // Assigned before the terminator is read, so the type is already set when a wrong token after it
  // makes the parse fail.
  type = InputType::csv;

  auto end = take(project, tokens, cursor);
  if (!end) return fail(end.error());
  if (end->kind == TokenKind::Semicolon) return {};
  // The semicolon may be left out when the type is the last entry, as in "type: "csv" }". The
  // brace has been consumed by then; without the step back the block's loop would go on reading
  // past the end of the input.
  if (end->kind == TokenKind::Rbrace) {
    --cursor;  // the block's own loop reads the brace and closes the block
    return {};
  }
  logError("Expected a semicolon ';' or an rbrace '}}' after input type at line {}:{}. Got '{}'.", end->line,
           end->column, end->text);
  return fail(Error::InputTypeSemicolonRbraceExpected);
}

// Starts at the input's name and works in two stages. It first declares the name and fills the
// input definition clause by clause, then derives the hypertable from the finished definition. An
// error inside the block therefore leaves the name and the definition registered, but no
// hypertable and no declaration.
Result<void> parseInputBlockImpl(Project& project, std::span<const Token> tokens, std::size_t& cursor) {
  auto nameToken = take(project, tokens, cursor);
  if (!nameToken) return fail(nameToken.error());
  if (!carriesName(*nameToken)) {
    logError("Expected an id, string, or name id for input name, e.g. 'my_input' at line {}:{}. Got '{}'.",
             nameToken->line, nameToken->column, nameToken->text);
    return fail(Error::InputNameIdExpected);
  }
  std::string_view name = tokenText(*nameToken);

  auto lbrace = take(project, tokens, cursor);
  if (!lbrace) return fail(lbrace.error());
  if (lbrace->kind != TokenKind::Lbrace) {
    logError("Expected a left brace '{{' after the input '{}' at line {}:{}. Got '{}'.", name,
             nameToken->line, nameToken->column, lbrace->text);
    return fail(Error::InputLbraceExpected);
  }

  // Comes before addInputDefinition so that a name already in use is refused with both places
  // before the input map is touched.
  if (auto declared = declareName(project, name, NameOwner::input, positionOf(*nameToken)); !declared) {
    return declared;
  }
  // Starting with csv makes the type clause optional. The definition is looked up again by name
  // because the call returns just success or an error.
  if (auto added = addInputDefinition(project, name, InputType::csv); !added) return added;
  // The input map does not change while the block is read.
  InputDefinition* definition = project.inputs.find(name);
  KEELO_CHECK(definition != nullptr, "an input definition just registered is not found");

  // Clauses may come in either order, be repeated or be missing: "my_input {}" gives an input
  // without columns. The "}" clears open, and each other token that starts no clause is an error.
  for (bool open = true; open;) {
    auto token = take(project, tokens, cursor);
    if (!token) return fail(token.error());
    switch (token->kind) {
      case TokenKind::Type:
        if (auto parsed = parseInputType(project, definition->type, tokens, cursor); !parsed) return parsed;
        break;
      case TokenKind::Columns:
        if (auto parsed = parseInputColumns(project, *definition, name, tokens, cursor); !parsed) {
          return parsed;
        }
        break;
      case TokenKind::Rbrace: open = false; break;
      default:
        logError("Expected 'type' or 'columns' in input '{}' at line {}:{}. Got '{}'.", name, token->line,
                 token->column, token->text);
        return fail(Error::InputTypeColumnExpected);
    }
  }

  // Created after the closing brace, when the set of columns is complete. This pointer too is
  // fetched by name and checked before the columns are added through it.
  if (auto added = addHypertable(project, name, HypertableKind::input); !added) return added;
  Hypertable* hypertable = project.hypertables.find(name);
  KEELO_CHECK(hypertable != nullptr, "a hypertable just registered is not found");
  if (auto declared = addDeclaration(project, name, DeclarationKind::input); !declared) return declared;
  // The hypertable gets each column's name and type; the informat and the source position stay
  // with the input definition.
  for (const auto& [columnName, column] : definition->columns) {
    if (auto added = hypertable->addColumn(columnName, column.type); !added) return added;
  }
  return {};
}

}  // namespace

Result<void> parseInputBlock(Project& project, std::span<const Token> tokens, std::size_t& cursor) {
  return guardAllocation([&] { return parseInputBlockImpl(project, tokens, cursor); });
}

}  // namespace keelo

// Table and vtable blocks: the nrows, columns and vtable clauses, and the
// hypertables of a table's vtable references.

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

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

// Reads the rest of an nrows clause after its keyword: a colon, an integer or a name, then a
// semicolon. nrows is set before the semicolon is checked, so it may already hold the new value
// when an error returns.
Result<void> parseTableNrows(const Project& project, NrowsSpec& nrows, std::span<const Token> tokens,
                             std::size_t& cursor) {
  auto colon = take(project, tokens, cursor);
  if (!colon) return fail(colon.error());
  if (colon->kind != TokenKind::Colon) {
    logError("Expected a colon ':' after table nrows at line {}:{}. Got '{}'.", colon->line, colon->column,
             colon->text);
    return fail(Error::TableNrowsColonExpected);
  }

  auto value = take(project, tokens, cursor);
  if (!value) return fail(value.error());
  if (value->kind == TokenKind::Integer) {
    std::uint64_t count = 0;
    const char* first = value->text.data();
    const char* last = first + value->text.size();
    // from_chars needs no terminator, which a view into the module text lacks, and reports in end
    // where it stopped. The text 120 gives 120 with end equal to last. 18446744073709551616, one
    // above the largest 64-bit value, gives result_out_of_range and so Overflow; trailing
    // characters leave end short of last and give InvalidCharacter.
    auto [end, ec] = std::from_chars(first, last, count);
    if (ec != std::errc{} || end != last) {
      Error error = ec == std::errc::result_out_of_range ? Error::Overflow : Error::InvalidCharacter;
      logError("Encountered a problem parsing table nrows at line {}:{}... {}.", value->line, value->column,
               error);
      return fail(error);
    }
    nrows = NrowsSpec::ofCount(count);
  } else if (carriesName(*value)) {
    std::string_view name = tokenText(*value);
    // The name must belong to a hypertable registered by now. A table's own one is added at its
    // closing brace, while those of its vtable references are added as each clause is read, so a
    // reference has to stand above an nrows clause that names it.
    if (!project.hypertables.contains(name)) {
      logError("Table tried to use '{}' as nrows at line {}:{}, but '{}' is not defined.", name, value->line,
               value->column, name);
      return fail(Error::TableNrowsIdNotDefined);
    }
    nrows = NrowsSpec::ofName(name);
  } else {
    logError("Expected an identifier or a number after table nrows at line {}:{}. Got '{}'.", value->line,
             value->column, value->text);
    return fail(Error::TableNrowsNumberIdExpected);
  }

  auto semicolon = take(project, tokens, cursor);
  if (!semicolon) return fail(semicolon.error());
  if (semicolon->kind != TokenKind::Semicolon) {
    logError("Expected a semicolon ';' after table nrows at line {}:{}. Got '{}'.", semicolon->line,
             semicolon->column, semicolon->text);
    return fail(Error::TableNrowsSemicolonExpected);
  }
  return {};
}

// Reads one column after its name: either a colon, expression and semicolon, or the same preceded
// by a type in angle brackets with an optional informat string. The column is added before its
// expression is walked, so an unfinished expression leaves the column in the definition when the
// error returns.
Result<void> parseTableColumn(const Project& project, TableDefinition& definition, std::string_view name,
                              SourcePosition position, std::span<const Token> tokens, std::size_t& cursor) {
  // Stands when the column gives no type in angle brackets.
  DataType type = DataType::f32;
  std::optional<std::string> informat;

  auto first = take(project, tokens, cursor);
  if (!first) return fail(first.error());
  if (first->kind == TokenKind::Lt) {
    auto typeWord = take(project, tokens, cursor);
    if (!typeWord) return fail(typeWord.error());
    if (typeWord->kind != TokenKind::Id) {
      logError(
          "Expected a data type e.g. '<bool>' or a colon ':' after table column at line {}:{}. Got '{}'.",
          typeWord->line, typeWord->column, typeWord->text);
      return fail(Error::TableColumnTypeOrColonExpected);
    }
    auto declared = columnTypeFromWord(typeWord->text);
    if (!declared) {
      parse::logColumnTypeInvalid(*typeWord);
      return fail(Error::TableColumnTypeInvalid);
    }
    type = *declared;

    // Either the informat or the closing bracket. After an informat, afterType is replaced by the
    // token behind it, so one check for '>' serves both forms.
    auto afterType = take(project, tokens, cursor);
    if (!afterType) return fail(afterType.error());
    if (afterType->kind == TokenKind::String) {
      auto text = parse::informatFrom(name, *afterType);
      if (!text) return fail(text.error());
      informat = std::move(*text);
      afterType = take(project, tokens, cursor);
      if (!afterType) return fail(afterType.error());
    }
    if (afterType->kind != TokenKind::Gt) {
      parse::logColumnTypeGtExpected(name, *afterType);
      return fail(Error::TableColumnTypeGtExpected);
    }

    auto colon = take(project, tokens, cursor);
    if (!colon) return fail(colon.error());
    if (colon->kind != TokenKind::Colon) {
      logError("Expected a colon ':' after table column at line {}:{}. Got '{}'.", colon->line, colon->column,
               colon->text);
      return fail(Error::TableColumnColonExpected);
    }
  } else if (first->kind != TokenKind::Colon) {
    logError("Expected a data type e.g. '<bool>' or a colon ':' after table column at line {}:{}. Got '{}'.",
             first->line, first->column, first->text);
    return fail(Error::TableColumnTypeOrColonExpected);
  }

  // cursor is just past the colon here, so the index handed over is that of the expression's first
  // token. With the name at index 10 and '<', type, '>' and ':' after it, the colon is token 14
  // and the index is 15; without a type the index is 12. Taking another token before this call
  // would shift it.
  if (auto added = definition.addColumn(name, type, std::move(informat), cursor, position); !added) {
    return added;
  }

  // The expression is parsed when the table runs; here it is passed over up
  // to its semicolon.
  for (;;) {
    auto token = take(project, tokens, cursor);
    if (!token) return fail(token.error());
    if (token->kind == TokenKind::Semicolon) return {};
    // A right brace ahead of the semicolon is taken as the end of the columns clause. Without this
    // case a forgotten ';' would let the scan run on to a semicolon of some later clause or block.
    if (token->kind == TokenKind::Rbrace) {
      logError("Encountered an unexpected '}}' after table column '{}' at line {}:{}. Did you forget a ';'?.",
               name, token->line, token->column);
      return fail(Error::TableColumnSemicolonExpected);
    }
  }
}

// Reads columns up to and including the right brace; the caller has already taken the left one,
// and an empty clause is accepted. Names are checked before parseTableColumn runs, while
// definition.columns holds only the earlier columns.
Result<void> parseTableColumns(const Project& project, TableDefinition& definition,
                               std::string_view blockName, std::span<const Token> tokens,
                               std::size_t& cursor) {
  for (;;) {
    auto token = take(project, tokens, cursor);
    if (!token) return fail(token.error());
    if (token->kind == TokenKind::Rbrace) return {};
    if (!carriesName(*token)) {
      logError("Expected a column name or a right brace '}}' at line {}:{}. Got '{}'.", token->line,
               token->column, token->text);
      return fail(Error::TableColumnsLbraceExpected);
    }
    const std::string_view name = tokenText(*token);
    const SourcePosition position = positionOf(*token);
    const BlockKind block = definition.isVtable ? BlockKind::vtable : BlockKind::table;
    if (auto unique = checkColumnName(definition.columns, block, blockName, name, position); !unique) {
      return unique;
    }
    // A table's hypertable holds its index column t beside the declared
    // columns; a used block's columns are checked against the index columns
    // of each reference, whose count depends on the depth.
    if (!definition.isVtable) {
      if (auto allowed = checkTableColumnNotIndex(blockName, name, position); !allowed) return allowed;
    }
    if (auto column = parseTableColumn(project, definition, name, position, tokens, cursor); !column) {
      return column;
    }
  }
}

// Reads the value of a `source` or `name` entry, ':' name ';', which must
// not be empty.
Result<std::string_view> parseVtableEntryValue(const Project& project, const TableDefinition& definition,
                                               std::string_view blockName, std::string_view entry,
                                               std::span<const Token> tokens, std::size_t& cursor) {
  if (auto colon = TokenCursor::expect(project, tokens, cursor, TokenKind::Colon); !colon) {
    return fail(colon.error());
  }
  auto value = TokenCursor::expectOneOf(project, tokens, cursor, kNameKinds);
  if (!value) return fail(value.error());
  const BlockKind block = definition.isVtable ? BlockKind::vtable : BlockKind::table;
  // Comes before the semicolon is read, so an empty value is the error reported even if the ';' is
  // missing too.
  if (auto named = checkVtableEntryNotEmpty(block, blockName, entry, tokenText(*value), positionOf(*value));
      !named) {
    return fail(named.error());
  }
  if (auto semicolon = TokenCursor::expect(project, tokens, cursor, TokenKind::Semicolon); !semicolon) {
    return fail(semicolon.error());
  }
  // The view outlives the local token, because a token's text and captures point into the module
  // text.
  return tokenText(*value);
}

// Reads the entries of one vtable clause after its left brace. source and name may come in either
// order and a repeated entry overrides the earlier one, since the definition is not touched until
// the right brace. clause is the vtable keyword, whose position is recorded with the reference.
Result<void> parseVtableReference(const Project& project, TableDefinition& definition,
                                  std::string_view blockName, const Token& clause,
                                  std::span<const Token> tokens, std::size_t& cursor) {
  std::optional<std::string_view> source;
  std::optional<std::string_view> alias;
  for (;;) {
    auto token = take(project, tokens, cursor);
    if (!token) return fail(token.error());
    switch (token->kind) {
      case TokenKind::Source: {
        auto value = parseVtableEntryValue(project, definition, blockName, "source", tokens, cursor);
        if (!value) return fail(value.error());
        source = *value;
        break;
      }
      case TokenKind::Name: {
        auto value = parseVtableEntryValue(project, definition, blockName, "name", tokens, cursor);
        if (!value) return fail(value.error());
        alias = *value;
        break;
      }
      case TokenKind::Rbrace: {
        if (!source) {
          logError("Keyword 'source' must be specified in vtable reference at line {}:{}.", token->line,
                   token->column);
          return fail(Error::TableVtableRefSourceUndefined);
        }
        // Without a name entry the reference goes by its source: source v alone gives v, and
        // source v with name w gives w. This becomes the last part of the hypertable's name, so
        // two equal aliases in one block would lead to the same hypertable.
        const std::string_view name = alias.value_or(*source);
        if (auto unique = checkVtableAlias(definition, blockName, name, positionOf(clause)); !unique) {
          return unique;
        }
        return definition.addVtableReference(name, *source, positionOf(clause));
      }
      default:
        logError("Expected a keyword or right brace '}}' in vtable reference at line {}:{}. Got '{}'.",
                 token->line, token->column, token->text);
        return fail(Error::TableVtableRefKeywordExpected);
    }
  }
}

// Builds the path shown in the cycle message: a chain of a, v, w closed by v gives "a -> v -> w ->
// v".
std::string joinChain(const std::vector<std::string_view>& chain, std::string_view last) {
  std::string text;
  for (std::string_view name : chain) {
    text += name;
    text += " -> ";
  }
  text += last;
  return text;
}

// Registers the hypertable of one reference under "<parent>.<alias>", with
// its index columns and the used block's columns, then the references of the
// used block one level deeper. `chain` holds the table and the blocks used on
// the way down; meeting one of them again would recurse without end.
Result<void> resolveVtableReference(Project& project, std::string_view parentName,
                                    const VtableReference& reference, std::size_t indexColumnCount,
                                    std::vector<std::string_view>& chain, const Token& clause,
                                    std::size_t& hypertablesLeft) {
  // A vtable that uses another one twice doubles the hypertables below it:
  // a few lines of module could ask for millions. The table's references
  // share one allowance.
  if (hypertablesLeft == 0) {
    logError("Vtable references of table '{}' need more than {} hypertables at line {}:{}.", chain.front(),
             kMaxReferenceHypertables, clause.line, clause.column);
    return fail(Error::TableVtableRefTooMany);
  }
  // Taken before anything is registered and not given back, so the allowance covers all depths
  // together. If table a uses v under two aliases and v uses w once, four are taken: two for v and
  // two for w.
  --hypertablesLeft;
  // The chain holds source names rather than aliases, because the source decides which nested
  // references follow. Using one vtable twice side by side is no cycle, as its name is popped once
  // its branch is done.
  if (std::find(chain.begin(), chain.end(), std::string_view(reference.source)) != chain.end()) {
    logError("Vtable references of table '{}' form a cycle at line {}:{}: {}.", chain.front(), clause.line,
             clause.column, joinChain(chain, reference.source));
    return fail(Error::TableVtableRefCycle);
  }

  // Alias v in table a gives a.v, and alias w inside that vtable gives a.v.w. The nested calls
  // below receive a view of this string as their parent name, so it must live until they return.
  std::string hypertableName = std::string(parentName) + "." + reference.name;
  // Has to precede addHypertable, which would replace the value under an existing name without an
  // error.
  if (auto declared = declareName(project, hypertableName, NameOwner::vtableReference, reference.position);
      !declared) {
    return declared;
  }
  if (auto added = addHypertable(project, hypertableName, HypertableKind::vtable); !added) return added;
  Hypertable* hypertable = project.hypertables.find(hypertableName);
  KEELO_CHECK(hypertable != nullptr, "a hypertable just registered is not found");

  // A source is looked up when a table uses it, not when a vtable mentions it. A vtable block can
  // therefore name one that is defined later, provided both are registered when the table's clause
  // is read.
  const TableDefinition* used = project.tables.find(reference.source);
  if (used == nullptr) {
    logError("Table '{}' calls vtable '{}' at line {}:{}, which is not found. Did you define it yet?",
             parentName, reference.source, reference.position.line, reference.position.column);
    return fail(Error::TableVtableRefSourceUndefined);
  }
  if (auto allowed = checkUsedColumnsNotIndex(*used, reference.source, hypertableName, indexColumnCount,
                                              reference.position);
      !allowed) {
    return allowed;
  }
  // Index columns are added ahead of the declared ones, one per axis from 0 up to the count for
  // this depth.
  for (std::size_t axis = 0; axis < indexColumnCount; ++axis) {
    if (auto added = hypertable->addColumn(indexColumnName(axis), DataType::usize); !added) return added;
  }
  for (const auto& [columnName, column] : used->columns) {
    if (auto added = hypertable->addColumn(columnName, column.type); !added) return added;
  }

  // Registering nested hypertables moves the map's entries; `hypertable` is
  // not used past this point. The table map is only read.
  chain.push_back(reference.source);
  for (const VtableReference& nested : used->vtableReferences) {
    // One more index column per level: the hypertable of table a has one, a.v has two and a.v.w
    // has three.
    auto resolved = resolveVtableReference(project, hypertableName, nested, indexColumnCount + 1, chain,
                                           clause, hypertablesLeft);
    if (!resolved) return resolved;
  }
  // Gives the chain back as it was received, so the next sibling reference does not see this
  // source as its ancestor. The error returns skip this, which does not matter because the callers
  // return the error as well and the chain is dropped.
  chain.pop_back();
  return {};
}

// Enters a finished table into the project: a declaration, then a hypertable with the index column
// followed by the declared columns. It runs at the closing brace because the columns are complete
// only then.
Result<void> registerTable(Project& project, std::string_view name, const TableDefinition& definition) {
  if (auto declared = addDeclaration(project, name, DeclarationKind::table); !declared) return declared;
  if (auto added = addHypertable(project, name, HypertableKind::table); !added) return added;
  Hypertable* hypertable = project.hypertables.find(name);
  KEELO_CHECK(hypertable != nullptr, "a hypertable just registered is not found");
  if (auto added = hypertable->addColumn(indexColumnName(0), DataType::usize); !added) return added;
  for (const auto& [columnName, column] : definition.columns) {
    if (auto added = hypertable->addColumn(columnName, column.type); !added) return added;
  }
  return {};
}

// Reads the name, the left brace and then clauses in any order until the right brace. Clauses
// write straight into the definition the project holds, so a block that fails part way leaves a
// partly filled one behind. A table turns each vtable clause into hypertables as soon as it is
// read; a vtable only records its references.
Result<void> parseTableBlockImpl(Project& project, bool isVtable, std::span<const Token> tokens,
                                 std::size_t& cursor) {
  auto nameToken = take(project, tokens, cursor);
  if (!nameToken) return fail(nameToken.error());
  if (!carriesName(*nameToken)) {
    logError("Expected an id, string, or name id for table name, e.g. 'my_table' at line {}:{}. Got '{}'.",
             nameToken->line, nameToken->column, nameToken->text);
    return fail(Error::TableNameExpected);
  }
  std::string_view name = tokenText(*nameToken);

  // Checked before the name is declared, so a header without its brace registers nothing.
  auto lbrace = take(project, tokens, cursor);
  if (!lbrace) return fail(lbrace.error());
  if (lbrace->kind != TokenKind::Lbrace) {
    logError("Expected a left brace '{{' after the table '{}' at line {}:{}. Got '{}'.", name,
             nameToken->line, nameToken->column, lbrace->text);
    return fail(Error::TableLbraceExpected);
  }

  const NameOwner owner = isVtable ? NameOwner::vtable : NameOwner::table;
  // Must come before addTableDefinition, which would give an existing name the new, empty
  // definition and release the old one.
  if (auto declared = declareName(project, name, owner, positionOf(*nameToken)); !declared) return declared;
  if (auto added = addTableDefinition(project, name, std::nullopt, isVtable); !added) return added;
  // The table map does not change while the block is read, so the pointer
  // stays valid.
  TableDefinition* definition = project.tables.find(name);
  KEELO_CHECK(definition != nullptr, "a table definition just registered is not found");
  // Set once outside the loop, so the vtable clauses of one table draw on the same allowance
  // instead of each getting a full one.
  std::size_t hypertablesLeft = kMaxReferenceHypertables;

  for (;;) {
    auto token = take(project, tokens, cursor);
    if (!token) return fail(token.error());
    switch (token->kind) {
      case TokenKind::Vtable: {
        if (auto colon = TokenCursor::expect(project, tokens, cursor, TokenKind::Colon); !colon) {
          return fail(colon.error());
        }
        if (auto brace = TokenCursor::expect(project, tokens, cursor, TokenKind::Lbrace); !brace) {
          return fail(brace.error());
        }
        if (auto parsed = parseVtableReference(project, *definition, name, *token, tokens, cursor); !parsed) {
          return parsed;
        }
        // A vtable's references get their hypertables once per use, when a table that reaches them
        // is resolved.
        if (!isVtable) {
          // A copy: resolving reads the table map, which holds this list.
          VtableReference reference = definition->vtableReferences.back();
          // Starting with the table's own name makes a reference back to it a cycle: inside table
          // a, source a is found in the chain and fails before its hypertable is added.
          std::vector<std::string_view> chain{name};
          // 2 is the index column count of a direct reference, one more than registerTable gives
          // the table itself.
          auto resolved = resolveVtableReference(project, name, reference, 2, chain, *token, hypertablesLeft);
          if (!resolved) return resolved;
        }
        break;
      }
      case TokenKind::Nrows:
        if (auto parsed = parseTableNrows(project, definition->nrows, tokens, cursor); !parsed) return parsed;
        break;
      case TokenKind::Columns: {
        if (auto colon = TokenCursor::expect(project, tokens, cursor, TokenKind::Colon); !colon) {
          return fail(colon.error());
        }
        if (auto brace = TokenCursor::expect(project, tokens, cursor, TokenKind::Lbrace); !brace) {
          return fail(brace.error());
        }
        // The left brace has been taken, so this is the index of the first token inside the
        // clause, or of the right brace if it is empty. It must be stored before parseTableColumns
        // moves the cursor. Without a columns clause it stays nullopt.
        definition->columnsTokenIndex = cursor;
        if (auto parsed = parseTableColumns(project, *definition, name, tokens, cursor); !parsed) {
          return parsed;
        }
        break;
      }
      case TokenKind::Rbrace:
        // A vtable gets no declaration and no hypertable under its own name.
        if (isVtable) return {};
        return registerTable(project, name, *definition);
      default:
        logError("Expected a keyword or right brace '}}' in table '{}'  at line {}:{}. Got '{}'.", name,
                 token->line, token->column, token->text);
        return fail(Error::TableKeywordRbraceExpected);
    }
  }
}

}  // namespace

// The body builds strings and vectors whose allocation can throw, so it runs as a whole inside
// guardAllocation. cursor is shared with the caller and, on an error, stays where reading stopped.
Result<void> parseTableBlock(Project& project, bool isVtable, std::span<const Token> tokens,
                             std::size_t& cursor) {
  return guardAllocation([&] { return parseTableBlockImpl(project, isVtable, tokens, cursor); });
}

}  // namespace keelo

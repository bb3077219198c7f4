/*
 * Refuses empty, repeated and reserved names, logging where the offending name stands and, for a
 * repeat, where the first one does. declareName checks a name and enters it in the project's table
 * of declared names. The other checks read what is already stored and change nothing, so their
 * caller has to store the accepted item with its position before the next one is checked, or a
 * repeat goes unnoticed. The two index column checks share one matching rule and differ in the
 * number of axes they pass to it.
 */
#include "lang/declared_names.hpp"

#include <charconv>
#include <cstdint>

#include "log/logger.hpp"

namespace keelo {

namespace {

// Without a default case a compiler can warn about an enumerator that is added but not handled;
// the last return covers a value outside the enumeration.
std::string_view ownerTitle(NameOwner owner) noexcept {
  switch (owner) {
    case NameOwner::input: return "Input";
    case NameOwner::table: return "Table";
    case NameOwner::vtable: return "Vtable";
    case NameOwner::vtableReference: return "Vtable reference";
  }
  return "Name";
}

// The form for the middle of a sentence, after "already defined as"; ownerTitle gives the one that
// opens it.
std::string_view ownerWithArticle(NameOwner owner) noexcept {
  switch (owner) {
    case NameOwner::input: return "an input";
    case NameOwner::table: return "a table";
    case NameOwner::vtable: return "a vtable";
    case NameOwner::vtableReference: return "a vtable reference";
  }
  return "a name";
}

std::string_view blockWord(BlockKind block) noexcept {
  switch (block) {
    case BlockKind::input: return "input";
    case BlockKind::table: return "table";
    case BlockKind::vtable: return "vtable";
  }
  return "block";
}

// Whether the name is one of "t", "t1" ... "t{count - 1}", the index columns
// of a hypertable with `count` axes.
bool isIndexColumnName(std::string_view name, std::size_t count) noexcept {
  // With no axes there is no index column, so even "t" is free.
  if (count == 0 || name.empty() || name.front() != 't') return false;
  // Answering "t" here also guarantees that digits is not empty when its front is read below.
  if (name == "t") return true;
  std::string_view digits = name.substr(1);
  if (digits.front() == '0') return false;  // "t0" and "t01" name no index column
  std::uint64_t axis = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), axis);
  // All the characters after the "t" must be digits and the number must lie below count. With 3
  // axes "t1" and "t2" match, while "t3" and "t1x" do not; a number too large for 64 bits sets ec
  // and does not match either.
  return ec == std::errc{} && end == digits.data() + digits.size() && axis < count;
}

}  // namespace

Result<void> declareName(Project& project, std::string_view name, NameOwner owner, SourcePosition at) {
  if (name.empty()) {
    logError("{} at line {}:{} has an empty name.", ownerTitle(owner), at.line, at.column);
    return fail(Error::NameEmpty);
  }
  // The owner of the first declaration may differ from the new one, since all owners share this
  // map: a table can be refused for taking an input's name, and the message names both kinds.
  if (const DeclaredName* first = project.declaredNames.find(name); first != nullptr) {
    logError("{} '{}' at line {}:{} is already defined as {} at line {}:{}.", ownerTitle(owner), name,
             at.line, at.column, ownerWithArticle(first->owner), first->position.line,
             first->position.column);
    return fail(Error::NameAlreadyDefined);
  }
  // The entry is made after both checks have passed, so a refused name leaves the first
  // declaration untouched. The lambda spells out its return type because none can be deduced from
  // "return {}".
  return guardAllocation([&]() -> Result<void> {
    project.declaredNames.put(name, DeclaredName{owner, at});
    return {};
  });
}

Result<void> checkPythonBlockName(const Project& project, std::string_view name, SourcePosition at) {
  if (name.empty()) {
    logError("Python block at line {}:{} has an empty name.", at.line, at.column);
    return fail(Error::NameEmpty);
  }
  // Looked up among the python blocks and not in declaredNames, so a python block may share its
  // name with a table or an input.
  const PythonBlock* first = project.pythonBlocks.find(name);
  if (first == nullptr) return {};
  logError("Python block '{}' at line {}:{} is already defined as a python block at line {}:{}.", name,
           at.line, at.column, first->position.line, first->position.column);
  return fail(Error::NameAlreadyDefined);
}

void logEmptyColumnName(BlockKind block, std::string_view blockName, SourcePosition at) {
  logError("Column of {} '{}' at line {}:{} has an empty name.", blockWord(block), blockName, at.line,
           at.column);
}

void logRepeatedColumn(BlockKind block, std::string_view blockName, std::string_view column,
                       SourcePosition at, SourcePosition first) {
  logError("Column '{}' of {} '{}' at line {}:{} is already defined at line {}:{}.", column, blockWord(block),
           blockName, at.line, at.column, first.line, first.column);
}

Result<void> checkVtableEntryNotEmpty(BlockKind block, std::string_view blockName, std::string_view entry,
                                      std::string_view value, SourcePosition at) {
  if (!value.empty()) return {};
  logError("Vtable reference of {} '{}' at line {}:{} has an empty {}.", blockWord(block), blockName, at.line,
           at.column, entry);
  return fail(Error::NameEmpty);
}

// Compares the alias alone, within the references this block has stored so far; the same alias in
// another block is no conflict here.
Result<void> checkVtableAlias(const TableDefinition& definition, std::string_view blockName,
                              std::string_view alias, SourcePosition at) {
  for (const VtableReference& reference : definition.vtableReferences) {
    if (reference.name != alias) continue;
    logError("Vtable reference '{}' of {} '{}' at line {}:{} is already defined at line {}:{}.", alias,
             definition.isVtable ? "vtable" : "table", blockName, at.line, at.column, reference.position.line,
             reference.position.column);
    return fail(Error::TableVtableRefNameTaken);
  }
  return {};
}

Result<void> checkTableColumnNotIndex(std::string_view tableName, std::string_view column,
                                      SourcePosition at) {
  // A count of 1 reserves just "t". A column named "t1" passes here, and is refused by
  // checkUsedColumnsNotIndex once a reference with two or more index columns uses the table.
  if (!isIndexColumnName(column, 1)) return {};
  logError(
      "Column '{}' of table '{}' at line {}:{} is named like the table's index column. Rename the column.",
      column, tableName, at.line, at.column);
  return fail(Error::TableColumnNameReserved);
}

// Needed besides the check on the table itself because the number of reserved names depends on the
// reference: with indexColumnCount 2, both "t" and "t1" are taken. The first clash ends the
// search, and the message gives the place of the column, which has to be renamed, and that of the
// reference.
Result<void> checkUsedColumnsNotIndex(const TableDefinition& used, std::string_view usedName,
                                      std::string_view hypertableName, std::size_t indexColumnCount,
                                      SourcePosition reference) {
  for (const auto& [column, record] : used.columns) {
    if (!isIndexColumnName(column, indexColumnCount)) continue;
    logError(
        "Column '{}' of {} '{}' at line {}:{} is named like an index column of vtable reference '{}' at line "
        "{}:{}. Rename the column.",
        column, used.isVtable ? "vtable" : "table", usedName, record.position.line, record.position.column,
        hypertableName, reference.line, reference.column);
    return fail(Error::TableColumnNameReserved);
  }
  return {};
}

}  // namespace keelo

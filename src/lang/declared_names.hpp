#pragma once
// Every name of a module is declared once. Inputs, tables, vtables and vtable
// references share one namespace (a reference is named like its hypertable,
// "table.alias"); python blocks have their own; within a block each column
// and each vtable reference alias stands once, and no column of a hypertable
// takes the name of its index columns. A repeat is refused with one message
// that names it and both places. No name is empty (a workbook and a file
// name need one): an empty one is refused with its place.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "columns/ordered_map.hpp"
#include "error/error.hpp"
#include "project/definitions.hpp"
#include "project/project.hpp"

namespace keelo {

// Enters the name; an empty one gives NameEmpty, one already declared
// NameAlreadyDefined.
Result<void> declareName(Project& project, std::string_view name, NameOwner owner, SourcePosition at);

// A python block whose name is empty (NameEmpty) or another python block's
// (NameAlreadyDefined).
Result<void> checkPythonBlockName(const Project& project, std::string_view name, SourcePosition at);

// "input", "table" or "vtable": the block a column or a reference belongs to.
enum class BlockKind : std::uint8_t { input, table, vtable };

void logEmptyColumnName(BlockKind block, std::string_view blockName, SourcePosition at);
void logRepeatedColumn(BlockKind block, std::string_view blockName, std::string_view column,
                       SourcePosition at, SourcePosition first);

// An empty column name (NameEmpty), or a column already declared in the
// block (ColumnAlreadyDefined).
template <class ColumnRecord>
Result<void> checkColumnName(const OrderedMap<ColumnRecord>& columns, BlockKind block,
                             std::string_view blockName, std::string_view column, SourcePosition at) {
  if (column.empty()) {
    logEmptyColumnName(block, blockName, at);
    return fail(Error::NameEmpty);
  }
  const ColumnRecord* first = columns.find(column);
  if (first == nullptr) return {};
  logRepeatedColumn(block, blockName, column, at, first->position);
  return fail(Error::ColumnAlreadyDefined);
}

// The `name` or `source` entry of a vtable reference, written at `at`, when
// it is empty: NameEmpty.
Result<void> checkVtableEntryNotEmpty(BlockKind block, std::string_view blockName, std::string_view entry,
                                      std::string_view value, SourcePosition at);

// A second vtable reference of the block under the same alias:
// TableVtableRefNameTaken.
Result<void> checkVtableAlias(const TableDefinition& definition, std::string_view blockName,
                              std::string_view alias, SourcePosition at);

// A table's own column named like its index column "t":
// TableColumnNameReserved.
Result<void> checkTableColumnNotIndex(std::string_view tableName, std::string_view column, SourcePosition at);

// The columns of a block used through a vtable reference, against the
// reference hypertable's index columns t, t1 ... (`indexColumnCount` of
// them): TableColumnNameReserved.
Result<void> checkUsedColumnsNotIndex(const TableDefinition& used, std::string_view usedName,
                                      std::string_view hypertableName, std::size_t indexColumnCount,
                                      SourcePosition reference);

}  // namespace keelo

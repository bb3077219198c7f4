#pragma once
// Every name of a module is declared once. Inputs, tables, vtables and vtable
// references share one namespace (a reference is named like its hypertable,
// "table.alias"); python blocks have their own; within a block each column
// and each vtable reference alias stands once, and no column of a hypertable
// takes the name of its index columns. A repeat is refused with one message
// that names it and both places.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "columns/ordered_map.hpp"
#include "error/error.hpp"
#include "project/definitions.hpp"
#include "project/project.hpp"

namespace keelo {

// Enters the name; one already declared gives NameAlreadyDefined.
Result<void> declareName(Project& project, std::string_view name, NameOwner owner, SourcePosition at);

// A python block whose name another python block has: NameAlreadyDefined.
Result<void> checkPythonBlockName(const Project& project, std::string_view name, SourcePosition at);

// "input", "table" or "vtable": the block a column or a reference belongs to.
enum class BlockKind : std::uint8_t { input, table, vtable };

void logRepeatedColumn(BlockKind block, std::string_view blockName, std::string_view column,
                       SourcePosition at, SourcePosition first);

// A column already declared in the block: ColumnAlreadyDefined.
template <class ColumnRecord>
Result<void> checkColumnName(const OrderedMap<ColumnRecord>& columns, BlockKind block,
                             std::string_view blockName, std::string_view column, SourcePosition at) {
  const ColumnRecord* first = columns.find(column);
  if (first == nullptr) return {};
  logRepeatedColumn(block, blockName, column, at, first->position);
  return fail(Error::ColumnAlreadyDefined);
}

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

#pragma once
// The audit formula of one declared column: the same text in every data row
// of the column's sheet, rebuilt from the column's postfix code (or from its
// array literal), so that a spreadsheet re-derives the stored values.

#include <optional>
#include <string>
#include <string_view>

#include "audit/compute_order.hpp"
#include "columns/column.hpp"
#include "columns/hypertable.hpp"
#include "columns/ordered_map.hpp"
#include "error/error.hpp"
#include "project/definitions.hpp"

namespace keelo {

struct ColumnFormula {
  std::string text;
  // Enter the text as a (one-cell) array formula: it computes over ranges.
  bool arrayFormula = false;
  // Set where no formula restates what keelo computed: why. The column's
  // cells then hold keelo's values, and `text` is empty.
  std::optional<std::string> constantsReason;
};

// `path` is the hypertable path of the sheet (its Excel table is named as
// excelTableName says, and so are the tables the formula refers to),
// `definition` the table definition the column belongs to (its work column
// specs give the type the expression computes, its column order what the
// column read of its own table), `order` what the other hypertables held
// when the column was computed. A column stored as an
// integer type whose expression computes a float gets TRUNC( ... ), as the
// stored number was truncated. A column no formula restates (one longer
// than a cell's formula may be, among others) gets no text and the reason.
// Error: NotImplemented (logged by the step that meets the construct).
Result<ColumnFormula> formulaForColumn(const OrderedMap<Hypertable>& hypertables, const ComputeOrder& order,
                                       std::string_view path, const TableDefinition& definition,
                                       std::string_view columnName, const TableColumn& column);

// INDEX( {v0, v1, ...}, <table>[[#This Row], [t]] + 1 ): the row's own t
// picks its element; `table` is the Excel table of the sheet. Dates become
// the spreadsheet serial numbers of the local date-time the worksheet cells
// show. Error: NoSpaceLeft (not logged).
Result<std::string> formulaForLiteralColumn(std::string_view table, const Column& literal);

}  // namespace keelo

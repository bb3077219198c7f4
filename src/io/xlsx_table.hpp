#pragma once
// Lays a hypertable out in a fresh worksheet: column c of the map in
// worksheet column c, element i of every column in row 1 + i, and an Excel
// table named after the hypertable over the whole range, whose header row
// (row 0) holds the column names.

#include <cstdint>
#include <string_view>

#include <xlsxwriter.h>

#include "columns/value_types.hpp"
#include "error/error.hpp"
#include "io/value_text.hpp"

namespace keelo {

class Column;
class Hypertable;

// Excel's grid: rows 0 to 1,048,575 (row 0 the header), columns 0 to 16,383.
inline constexpr std::uint64_t kWorksheetDataRowLimit = 1'048'575;
inline constexpr std::uint64_t kWorksheetColumnLimit = 16'384;

// What the date cell of a value holds: the spreadsheet serial of its local
// date-time; outside Excel's years 1900 to 9999, which have no serial, the
// text of its local date; nothing when the C library cannot break the value
// down (the cell then holds the error #NULL!).
struct DateCellValue {
  enum class Kind : std::uint8_t { serial, text, none };
  Kind kind = Kind::none;
  double serial = 0;
  char text[kDateTextCapacity] = {};
};
DateCellValue dateCellValue(Date value) noexcept;

// Whether the hypertable fits a worksheet; when not, logs a message naming
// it and returns OutputRowsExceeded or OutputColumnsExceeded.
Result<void> checkWorksheetFits(std::string_view name, const Hypertable& hypertable) noexcept;

// How an empty text is written: as a blank cell (what a workbook of results
// shows), or as a formula whose result is the empty text, which a formula
// reading the cell gets as text, not as 0 (the audit workbook).
enum class EmptyTextCells : std::uint8_t { blank, emptyText };

// Writes every element into the data rows: dates as the local date-time of
// their value in the date format (outside Excel's years 1900 to 9999 as the
// text of their local date; "=#NULL!" when the C library cannot break one
// down); strings, bools and numbers in the plain
// format (numbers as doubles; NaN and infinities, which an xlsx number cannot
// hold, as the texts "nan", "inf" and "-inf"). A hypertable that does not fit
// the grid is refused (checkWorksheetFits) before anything is written.
Result<void> writeTableCells(lxw_worksheet* worksheet, std::string_view name, const Hypertable& hypertable,
                             lxw_format* plainFormat, lxw_format* dateFormat,
                             EmptyTextCells emptyTexts = EmptyTextCells::blank) noexcept;

// Writes the elements of one column into worksheet column `col`, rows 1 to
// n, as writeTableCells does.
void writeColumnCells(lxw_worksheet* worksheet, lxw_col_t col, const Column& column, lxw_format* plainFormat,
                      lxw_format* dateFormat, EmptyTextCells emptyTexts) noexcept;

// Adds the Excel table named `tableName` over the header row and the data
// rows, date columns in the date format, the columns under their Excel names
// (excelColumnNames). A hypertable without data rows (the library refuses
// such a table), or one whose table the library refuses, gets those names as
// plain header cells instead, so they are not lost; a refused table is
// reported at warning level. Error: OutOfMemory.
Result<void> addExcelTable(lxw_worksheet* worksheet, std::string_view tableName, const Hypertable& hypertable,
                           lxw_format* plainFormat, lxw_format* dateFormat) noexcept;

}  // namespace keelo

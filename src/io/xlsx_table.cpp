/*
 * Writes a hypertable into a worksheet through libxlsxwriter, with row 0 for the column names and
 * the values from row 1 down. writeTableCells refuses what exceeds the grid, then fills the sheet
 * column by column, choosing the kind of cell by value type. addExcelTable runs after it and lays
 * a table over the same range, which also supplies the header row.
 */
#include "io/xlsx_table.hpp"

#include <cmath>
#include <ctime>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "columns/conversions.hpp"
#include "columns/hypertable.hpp"
#include "io/excel_column_names.hpp"
#include "io/value_text.hpp"
#include "io/workbook_text.hpp"
#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace {

// The years Excel has date numbers for.
constexpr long kExcelFirstYear = 1900;
constexpr long kExcelLastYear = 9999;

// Only a serial gets the date format. A date that cannot be broken down shows as the error #NULL!,
// so it is not mistaken for a blank cell or a real day.
void writeDate(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, Date value, lxw_format* dateFormat) {
  const DateCellValue cell = dateCellValue(value);
  switch (cell.kind) {
    case DateCellValue::Kind::serial: worksheet_write_number(worksheet, row, col, cell.serial, dateFormat); return;
    case DateCellValue::Kind::text: worksheet_write_string(worksheet, row, col, cell.text, nullptr); return;
    case DateCellValue::Kind::none: worksheet_write_formula(worksheet, row, col, "=#NULL!", nullptr); return;
  }
}

void writeNumber(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, double value, lxw_format* plainFormat) {
  if (std::isfinite(value)) [[likely]] {
    worksheet_write_number(worksheet, row, col, value, plainFormat);
    return;
  }
  // An xlsx number cell cannot hold these; the file would be unreadable.
  char text[kNumberTextCapacity];
  // formatNumber writes no terminator, and the library takes a C string. The texts possible here
  // are nan and inf, with or without a minus, so the buffer has ample room.
  std::size_t length = formatNumber(value, text);
  text[length] = '\0';
  worksheet_write_string(worksheet, row, col, text, plainFormat);
}

template <class T>
void writeColumn(lxw_worksheet* worksheet, lxw_col_t col, const NdArray<T>& array, lxw_format* plainFormat,
                 lxw_format* dateFormat, EmptyTextCells emptyTexts) {
  const T* values = array.data();
  const std::uint64_t count = array.elementCount();
  std::string text;  // a string cell as the workbook holds it
  for (std::uint64_t i = 0; i < count; ++i) {
    // Row 0 is the header, so values[0] goes to row 1. The cast needs a count within the
    // worksheet's row limit, which must have been checked before.
    const auto row = static_cast<lxw_row_t>(i + 1);
    if constexpr (std::is_same_v<T, Date>) {
      writeDate(worksheet, row, col, values[i], dateFormat);
    } else if constexpr (std::is_same_v<T, StringCell>) {
      workbookText(values[i].text(), text);
      if (text.empty() && emptyTexts == EmptyTextCells::emptyText) {
        // The library writes an empty string as a blank cell.
        worksheet_write_formula_str(worksheet, row, col, "\"\"", plainFormat, "");
      } else {
        worksheet_write_string(worksheet, row, col, text.c_str(), plainFormat);
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      worksheet_write_boolean(worksheet, row, col, values[i] ? 1 : 0, plainFormat);
    } else {
      // A cell number is a double, so an integer beyond 2^53 may not keep its last digit:
      // 9007199254740993 has no exact double.
      writeNumber(worksheet, row, col, castValue<double>(values[i]), plainFormat);
    }
  }
}

void writeHeaderCells(lxw_worksheet* worksheet, const std::vector<std::string>& names, lxw_format* plainFormat) {
  for (std::size_t c = 0; c < names.size(); ++c) {
    worksheet_write_string(worksheet, 0, static_cast<lxw_col_t>(c), names[c].c_str(), plainFormat);
  }
}

bool fitsGrid(const Hypertable& hypertable) noexcept {
  return hypertable.elementCount() <= kWorksheetDataRowLimit && hypertable.columns().size() <= kWorksheetColumnLimit;
}

}  // namespace

// Gives a serial for the years 1900 to 9999, the date as text for other years, and the default
// cell when the C library cannot break the value down. A tm_year of 124 means 2024 and gives a
// serial; -1 means 1899 and gives text.
DateCellValue dateCellValue(Date value) noexcept {
  // The local date-time, so that the sheet shows the calendar date that the
  // CSV and console outputs show in every time zone.
  DateCellValue cell;
  auto seconds = static_cast<std::int64_t>(value);
  std::tm local{};
  std::time_t time = static_cast<std::time_t>(seconds);
  if (::localtime_r(&time, &local) == nullptr) return cell;
  const long year = static_cast<long>(local.tm_year) + 1900;
  if (year < kExcelFirstYear || year > kExcelLastYear) {
    // Excel has no date number for it; keep the calendar date as text.
    std::size_t length = formatLocalDate(value, cell.text);
    cell.text[length < sizeof cell.text ? length : sizeof cell.text - 1] = '\0';
    cell.kind = DateCellValue::Kind::text;
    return cell;
  }
  lxw_datetime datetime{};
  datetime.year = static_cast<int>(year);
  datetime.month = local.tm_mon + 1;
  datetime.day = local.tm_mday;
  datetime.hour = local.tm_hour;
  datetime.min = local.tm_min;
  datetime.sec = local.tm_sec;
  cell.serial = lxw_datetime_to_excel_datetime(&datetime);
  cell.kind = DateCellValue::Kind::serial;
  return cell;
}

// Rows are tested first, so a hypertable over both limits is reported for its rows only. A count
// equal to the limit still fits.
Result<void> checkWorksheetFits(std::string_view name, const Hypertable& hypertable) noexcept {
  const std::uint64_t rows = hypertable.elementCount();
  if (rows > kWorksheetDataRowLimit) {
    logError("Hypertable '{}' has {} rows, more than the {} rows a worksheet holds below its header.", name, rows,
             kWorksheetDataRowLimit);
    return fail(Error::OutputRowsExceeded);
  }
  const std::size_t columns = hypertable.columns().size();
  if (columns > kWorksheetColumnLimit) {
    logError("Hypertable '{}' has {} columns, more than the {} columns a worksheet holds.", name, columns,
             kWorksheetColumnLimit);
    return fail(Error::OutputColumnsExceeded);
  }
  return {};
}

Result<void> writeTableCells(lxw_worksheet* worksheet, std::string_view name, const Hypertable& hypertable,
                             lxw_format* plainFormat, lxw_format* dateFormat, EmptyTextCells emptyTexts) noexcept {
  KEELO_CHECK(worksheet != nullptr, "cells written into no worksheet");
  // Comes before the first write, so that a refused hypertable adds no cells to the worksheet.
  if (auto fits = checkWorksheetFits(name, hypertable); !fits) return fits;
  lxw_col_t col = 0;
  for (const auto& [columnName, column] : hypertable.columns()) {
    writeColumnCells(worksheet, col, column, plainFormat, dateFormat, emptyTexts);
    ++col;
  }
  return {};
}

// Makes no size check of its own; a direct caller must have checked the hypertable with
// checkWorksheetFits. visit hands over the array in its own type, which selects the branch of
// writeColumn at compile time.
void writeColumnCells(lxw_worksheet* worksheet, lxw_col_t col, const Column& column, lxw_format* plainFormat,
                      lxw_format* dateFormat, EmptyTextCells emptyTexts) noexcept {
  column.visit([&](const auto& array) { writeColumn(worksheet, col, array, plainFormat, dateFormat, emptyTexts); });
}

Result<void> addExcelTable(lxw_worksheet* worksheet, std::string_view tableName, const Hypertable& hypertable,
                           lxw_format* plainFormat, lxw_format* dateFormat) noexcept {
  KEELO_CHECK(worksheet != nullptr, "table added to no worksheet");
  // Callers write the cells first, which refuses what does not fit.
  KEELO_CHECK(fitsGrid(hypertable), "Excel table outside the worksheet grid");
  const auto& columns = hypertable.columns();
  const std::size_t k = columns.size();
  // Without columns there is nothing to cover, and k - 1 below would wrap around.
  if (k == 0) return {};
  const std::uint64_t n = hypertable.elementCount();
  try {
    std::vector<std::string> names = excelColumnNames(hypertable);
    for (std::string& name : names) name = workbookText(name);
    std::vector<lxw_table_column> records(k);
    // The library reads the pointers up to a null, hence the extra entry. They point into records,
    // whose headers point into names, so none of the three may be resized before
    // worksheet_add_table returns.
    std::vector<lxw_table_column*> pointers(k + 1, nullptr);
    for (std::size_t c = 0; c < k; ++c) {
      records[c] = lxw_table_column{};
      records[c].header = names[c].data();
      if (columns.at(c).second.type() == DataType::date) records[c].format = dateFormat;
      pointers[c] = &records[c];
    }
    if (n == 0) {
      // The library refuses a table without data rows; keep the names.
      writeHeaderCells(worksheet, names, plainFormat);
      return {};
    }
    std::string name = workbookText(tableName);
    lxw_table_options options{};
    options.name = name.data();
    options.columns = pointers.data();
    // Both corners are inclusive and count from 0: 3 rows of 2 columns give rows 0 to 3, the
    // header among them, and columns 0 to 1.
    lxw_error added = worksheet_add_table(worksheet, 0, 0, static_cast<lxw_row_t>(n), static_cast<lxw_col_t>(k - 1),
                                          &options);
    // A refused table does not fail the call: the values are already in the sheet, so a warning is
    // logged, the names go in as plain cells, and success is returned.
    if (added != LXW_NO_ERROR) {
      logWarning("Could not add the Excel table '{}': {} Its column names are written as plain cells.", tableName,
                 libraryText(lxw_strerror(added)));
      writeHeaderCells(worksheet, names, plainFormat);
    }
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  return {};
}

}  // namespace keelo

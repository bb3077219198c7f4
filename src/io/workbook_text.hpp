#pragma once
// The text an xlsx workbook can hold. Its parts are XML in UTF-8: bytes that
// are not UTF-8, and the characters U+FFFE and U+FFFF, make the part
// unreadable and every text of the workbook is lost on opening. Control
// characters in cells are written escaped by the library (_x001B_); in
// names, which also go into attributes, and in formulas they cannot be
// written at all. Text is checked before it reaches the library, so that a
// workbook that cannot hold it is refused instead of written broken.

#include <string>
#include <string_view>

#include "error/error.hpp"

namespace keelo {

class Hypertable;

// The workbook the text is for: the advice of the message differs.
enum class WorkbookKind { output, audit };

// Checks the hypertable's name, its column names and every string cell.
// The first text the workbook cannot hold is logged in one message naming
// the hypertable, the column and the row (counted from 1), with what to do
// about it. Error: OutputTextInvalid.
Result<void> checkWorkbookText(std::string_view name, const Hypertable& hypertable,
                               WorkbookKind kind) noexcept;

// Checks the audit formula of a column of the hypertable at `path`: its
// texts come from the module. Error: OutputTextInvalid, logged.
Result<void> checkFormulaText(std::string_view path, std::string_view column,
                              std::string_view formula) noexcept;

// The text as an xlsx part holds it for a spreadsheet to show it as it is.
// Spreadsheets read "_xHHHH_" (H a hexadecimal digit) in cell texts, sheet
// names, table names and table column names as one escaped character
// ("_x0041_" shows as "A"), so the '_' that begins such a sequence is
// written as "_x005F_", the escaped '_'. Formulas are read as they are
// written and take no such escapes.
std::string workbookText(std::string_view text);
// The same into `out` (cleared first), which keeps its storage from call to
// call.
void workbookText(std::string_view text, std::string& out);

}  // namespace keelo

#include "io/hypertable_writer.hpp"

#include <new>
#include <string>

#include "columns/hypertable.hpp"
#include "io/csv_table_writer.hpp"
#include "io/excel_column_names.hpp"
#include "io/excel_table_name.hpp"
#include "io/terminal_listing.hpp"
#include "io/workbook_text.hpp"
#include "io/xlsx_table.hpp"
#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"
#include "platform/path.hpp"
#include "platform/utf8.hpp"
#include "project/project.hpp"

namespace keelo {

namespace {

// Worksheet names are at most 31 bytes as the workbook holds them
// (workbookText); longer hypertable names get a short one.
constexpr std::size_t kSheetNameLimit = 31;

bool isOwnSheetName(std::string_view name) { return workbookText(name).size() <= kSheetNameLimit; }

char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Worksheet names are compared without regard to letter case.
bool sameSheetName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// The index-th name of the sequence a ... z, aa ... az, ba ... zz, aaa ...
std::string shortNameAt(std::size_t index) {
  std::string reversed;
  std::size_t n = index + 1;
  while (n > 0) {
    --n;
    reversed.push_back(static_cast<char>('a' + n % 26));
    n /= 26;
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// A short name used by no worksheet of the run: neither a hypertable name
// that is its own worksheet name nor a short name already handed out.
bool shortNameFree(const Project& project, std::string_view candidate) noexcept {
  for (const auto& [name, hypertable] : project.hypertables) {
    if (isOwnSheetName(name) && sameSheetName(name, candidate)) return false;
  }
  for (const auto& [name, shortName] : project.sheetNames) {
    if (sameSheetName(shortName, candidate)) return false;
  }
  return true;
}

void assignShortSheetName(Project& project, std::string_view name) {
  if (isOwnSheetName(name) || project.sheetNames.contains(name)) return;
  std::size_t index = 0;
  while (!shortNameFree(project, shortNameAt(index))) ++index;
  project.sheetNames.put(name, shortNameAt(index));
}

bool isWritten(const Project& project, const Hypertable& hypertable) noexcept {
  if (hypertable.kind() == HypertableKind::vtable) return project.writeAllVtables.value_or(false);
  if (hypertable.kind() == HypertableKind::input) return project.writeAllInputs.value_or(false);
  return true;
}

Result<void> writeWorksheet(Project& project, std::string_view name, const Hypertable& hypertable) {
  KEELO_CHECK(project.outputWorkbook.has_value(), "xlsx output without its workbook");
  OutputWorkbook& output = *project.outputWorkbook;
  if (auto fits = checkWorksheetFits(name, hypertable); !fits) return fits;
  if (auto text = checkWorkbookText(name, hypertable, WorkbookKind::output); !text) {
    // A workbook that cannot hold the text is not written at all.
    output.discard();
    return text;
  }
  const std::string* shortName = project.sheetNames.find(name);
  std::string sheetName(shortName != nullptr ? std::string_view(*shortName) : name);
  const std::string written = workbookText(sheetName);
  // The library returns no worksheet for a name it refuses; say why.
  lxw_error valid = workbook_validate_sheet_name(output.workbook, written.c_str());
  lxw_worksheet* worksheet =
      valid == LXW_NO_ERROR ? workbook_add_worksheet(output.workbook, written.c_str()) : nullptr;
  if (worksheet == nullptr) {
    logError("Could not add the worksheet '{}' for hypertable '{}': {}", sheetName, name,
             libraryText(valid != LXW_NO_ERROR ? lxw_strerror(valid) : "the workbook refused it"));
    return fail(Error::WorksheetNameInvalid);
  }
  if (auto written = writeTableCells(worksheet, name, hypertable, output.plainFormat, output.dateFormat);
      !written) {
    return written;
  }
  const std::string tableName = addedExcelTableName(project, name);
  warnOfExcelColumnNames(project, name, hypertable);
  return addExcelTable(worksheet, tableName, hypertable, output.plainFormat, output.dateFormat);
}

// The file name joins the output name, the hypertable name and "csv" with
// "."; a '/' would take the file into another directory, and a NUL byte
// would end the path early.
Result<void> checkCsvFileName(std::string_view name) {
  const std::size_t at = name.find_first_of(std::string_view("/\0", 2));
  if (at == std::string_view::npos) return {};
  logError(
      "Hypertable '{}' cannot be written as a CSV file: its name holds {}, which a file name cannot hold.",
      name, name[at] == '/' ? "a '/'" : "a NUL byte");
  return fail(Error::OutputFileNameInvalid);
}

Result<void> writeCsvFile(const Project& project, std::string_view name, const Hypertable& hypertable) {
  KEELO_CHECK(project.outName.has_value() && project.outDir.has_value(),
              "CSV output without its name or directory");
  if (auto checked = checkCsvFileName(name); !checked) return checked;
  std::string fileName = *project.outName + "." + std::string(name) + ".csv";
  std::string path = platform::pathJoin({*project.outDir, fileName});
  return writeTableCsv(hypertable, path);
}

}  // namespace

Result<void> checkCsvFileNames(const Project& project) {
  KEELO_CHECK(project.outFt.has_value(), "CSV file names checked before the output type is set");
  if (*project.outFt != OutputFileType::csv) return {};
  for (const auto& [name, hypertable] : project.hypertables) {
    if (!isWritten(project, hypertable)) continue;
    if (auto checked = guardAllocation([&] { return checkCsvFileName(name); }); !checked) return checked;
  }
  return {};
}

Result<void> writeHypertable(Project& project, std::string_view name, const Hypertable& hypertable) {
  try {
    // Also for hypertables not written here: the audit workbook shows them.
    assignShortSheetName(project, name);
    if (!isWritten(project, hypertable)) return {};

    KEELO_CHECK(project.outFt.has_value(), "output type not set before writing");
    switch (*project.outFt) {
      case OutputFileType::term: return writeTableTerm(hypertable, name);
      case OutputFileType::csv:
        logInfo("Writing hypertable {}.", name);
        return writeCsvFile(project, name, hypertable);
      case OutputFileType::xlsx:
        logInfo("Writing hypertable {}.", name);
        return writeWorksheet(project, name, hypertable);
    }
    panic("output type out of range");
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

}  // namespace keelo

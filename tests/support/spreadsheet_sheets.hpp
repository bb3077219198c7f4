#pragma once
// Workbooks as a spreadsheet engine reads them: LibreOffice converts every
// sheet of every workbook to CSV in one start (it is slow to start), and
// the CSV text is read back as rows of fields.

#include <span>
#include <string>
#include <vector>

namespace keelo::test {

inline constexpr const char* kSoffice = "/usr/bin/soffice";

// Writes every sheet of every workbook as "<outDir>/<stem>-<sheet>.csv",
// cells as shown (dates in their number format, numbers with 15 digits),
// with a profile of its own in `profileDir`: one that recalculates every
// xlsx file on load, or a fresh default one, which shows the cached
// results. False, with what LibreOffice printed in `log`, on failure.
bool convertSheetsToCsv(std::span<const std::string> workbooks, const std::string& profileDir, bool recalculate,
                        const std::string& outDir, std::string& log);

// RFC 4180 fields, as keelo's CSV files and LibreOffice's both quote them.
std::vector<std::vector<std::string>> parseCsv(const std::string& text);

}  // namespace keelo::test

#pragma once
// The differential test of the audit workbook: a model runs in process with
// --audit --wav --wai --out-ft csv, LibreOffice recalculates its audit
// workbook and writes every sheet as CSV, and every cell of every sheet is
// compared with keelo's CSV file of the same hypertable, row and column; a
// date cell whole, with its time of day, against keelo's own value.
//
// A spreadsheet computes some things otherwise than keelo, as the guide
// lists; a cell that differs is explained when its column could inherit such
// a cause (SpreadsheetCause) from its own code or from a column it reads,
// and every other difference is a fault of the audit's formulas. The causes
// are those of the guide's list that generated models meet: the generator
// makes no whole numbers near 2^53, no dates before 1950 and no years a
// spreadsheet reads otherwise (tests/audit/models/limits.morl shows those).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

namespace keelo::fuzz {

// Why a recalculated cell of a generated model may differ from keelo's, as
// the guide lists.
enum class SpreadsheetCause : std::uint8_t {
  // keelo's value is an infinity or NaN, which no spreadsheet cell holds
  // (the sheet holds the text "inf" or "nan"), or it reads one.
  infinityOrNan,
  // A quotient or another value keelo computes or stores in single
  // precision (f32), which a spreadsheet computes in double precision.
  singlePrecision,
  // DAYS360 from or to the last day of February.
  days360,
  // MOD of floats (a negative divisor: keelo's result takes the dividend's
  // sign).
  floatModulo,
  // Text equality, which ignores case in a spreadsheet.
  textEquality,
  // Dates in a zone whose offset from UTC changes (summer time, or a
  // change of the zone's standard time): the formulas convert with the
  // standard offset of today.
  summerTime,
};
inline constexpr std::size_t kSpreadsheetCauseCount = 6;
std::string_view causeName(SpreadsheetCause cause) noexcept;

// One model run for the audit differential.
struct AuditedRun {
  std::string name;    // the run's output name, unique within a batch
  std::string outDir;  // keelo's CSV files and <name>-audit.xlsx
  std::optional<Error> error;
  // The worksheet of each hypertable path (a long path has a short name).
  std::map<std::string, std::string> sheetOf;
  // The causes each column may inherit, a bit per SpreadsheetCause, by
  // hypertable path and column name.
  std::map<std::pair<std::string, std::string>, unsigned> causes;
  // The columns of type f32, whose values keelo's CSV files write with the
  // digits of an f32.
  std::set<std::pair<std::string, std::string>> singlePrecisionColumns;
  // keelo's values of the date columns, in seconds, in the order of the
  // rows of its CSV files: the files show only the calendar date.
  std::map<std::pair<std::string, std::string>, std::vector<std::int64_t>> dateSeconds;
  // The workbook for LibreOffice to recalculate, when the run wrote an audit
  // workbook: a copy of it whose date cells show their serials (see
  // runAudited).
  std::optional<std::string> workbook;
};

// Writes the module and its files into `directory` (made fresh) and runs it
// in process with the audit on, under the output name `name`, in the
// process's time zone.
AuditedRun runAudited(std::string_view module, std::span<const std::pair<std::string, std::string>> files,
                      const std::string& directory, const std::string& name);

struct AuditComparison {
  std::uint64_t compared = 0;
  std::uint64_t equal = 0;
  // Cells of columns that inherit no cause: they must be equal.
  std::uint64_t strict = 0;
  // Differing cells by the first cause their column may inherit.
  std::array<std::uint64_t, kSpreadsheetCauseCount> explained{};
  // The differences no cause explains, one line each.
  std::vector<std::string> unexplained;
  // The explained ones, one line each with its cause.
  std::vector<std::string> explainedLines;
};

// Compares the recalculated sheets of the run (as convertSheetsToCsv of
// tests/support writes them into `sheetsDir`) with its CSV files.
AuditComparison compareAudit(const AuditedRun& run, const std::string& sheetsDir);

}  // namespace keelo::fuzz

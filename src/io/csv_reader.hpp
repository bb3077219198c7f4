#pragma once
// Reads an input's CSV file into its hypertable.

#include <string_view>

#include "error/error.hpp"

namespace keelo {

class Hypertable;
struct InputDefinition;

// Reads the file at `path`: an optional UTF-8 byte-order mark, rows ended by
// LF or CR LF, fields split at commas; a field that starts with a double
// quote runs to its closing quote (commas, line breaks and doubled quotes
// inside it are data). The first row names the columns; each declared
// column takes the cells under its one header name, in any order, and
// undeclared header names (repeated or not) are skipped. The hypertable is reshaped to [data
// rows]: blank lines and lines of commas alone count as rows of empty cells
// except after the last line that holds anything else. Cells not given or
// empty keep the zero value. Errors (each logged once): the open error,
// InputFileColumnNotFound, InputProblemWithHeaders (a declared column named
// twice in the header), InputFileCsvParsingFailed (an unclosed quote,
// text after a closing quote, a non-empty field beyond the header's last
// name), and the cell errors InvalidCharacter, Overflow and
// InvalidDateFormat naming file, line and column.
Result<void> readCsvInput(Hypertable& hypertable, const InputDefinition& definition, std::string_view path) noexcept;

}  // namespace keelo

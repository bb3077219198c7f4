#pragma once
// Reads an input's CSV file into its hypertable.

#include <string_view>

#include "error/error.hpp"

namespace keelo {

class Hypertable;
struct InputDefinition;

// Reads the file at `path`: an optional UTF-8 byte-order mark, rows ended by
// LF or CR LF, fields split at every comma (no quoting). The first row names
// the columns; each declared column takes the cells under its header name,
// in any order, and undeclared header names are skipped. The hypertable is
// reshaped to [data rows]; cells not given or empty keep the zero value.
// Fields beyond the header's last name are ignored. Errors (each logged
// once): the open error, InputFileColumnNotFound, and the cell errors
// InvalidCharacter, Overflow and InvalidDateFormat naming file, line and
// column.
Result<void> readCsvInput(Hypertable& hypertable, const InputDefinition& definition, std::string_view path) noexcept;

}  // namespace keelo

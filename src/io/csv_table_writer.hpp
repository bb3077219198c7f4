#pragma once
// Writes a hypertable as a CSV text file.

#include <string>

#include "error/error.hpp"

namespace keelo {

class Hypertable;

// Writes the file at `path` whole, making its directory first: a header line
// of the column names, then one line per element, "\n" between lines and
// none after the last. Dates as local YYYY-MM-DD ("=#NULL!" when the C
// library cannot break one down), bools as true/false, numbers as
// value_text makes them; a field holding a comma, a double quote, CR or LF
// is quoted with its quotes doubled, so that the CSV input reader reads
// every cell back as it was (an empty string is written as "" where a line
// would otherwise hold nothing but commas). The bytes go to a temporary file
// beside `path`, renamed over it once complete: on any failure an earlier
// file of that name stays as it was. Every failure is logged with the path
// and the system's reason.
Result<void> writeTableCsv(const Hypertable& hypertable, const std::string& path) noexcept;

}  // namespace keelo

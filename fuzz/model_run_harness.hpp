#pragma once
// CSV bytes as the policies of a small fixed model, run by the run driver
// and written as CSV, as an xlsx workbook and as an audit workbook.

#include <string_view>

#include "error/error.hpp"

namespace keelo::fuzz {

// Writes the bytes as policies.csv beside the fixed model and runs it twice
// through the run driver: once with CSV output, then (when that completed)
// with the xlsx workbook and the audit workbook. Returns the first error. A
// failure other than OutOfMemory that left the log file empty, or a second
// run that fails where the first completed (other than for memory or for
// text the workbooks cannot hold), ends the process.
Result<void> runModelOverCsv(std::string_view bytes);

}  // namespace keelo::fuzz

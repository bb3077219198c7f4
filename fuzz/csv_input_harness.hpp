#pragma once
// CSV bytes through the input reader and back out through the CSV writer.

#include <string_view>

#include "error/error.hpp"

namespace keelo::fuzz {

// The header names of the fixed input definition: one column of every value
// type and date columns of several informats.
inline constexpr std::string_view kCsvColumnNames[] = {"f32",  "i32",   "f64", "i64",   "date", "string",
                                                       "bool", "usize", "dmy", "stamp", "ymd",  "month"};

// Reads the bytes as the CSV file of an input with the fixed definition and,
// when they read, writes the hypertable as a CSV file and reads that back,
// which must give the same cells (dates: the same day). Returns the first
// error; a failure that logged nothing, a written file that does not read
// back and a cell that changes end the process.
Result<void> runCsvInput(std::string_view bytes);

}  // namespace keelo::fuzz

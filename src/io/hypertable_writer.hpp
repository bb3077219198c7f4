#pragma once
// Writes one hypertable to the run's output: an xlsx worksheet, a CSV file or
// a console listing.
//
// Every call first gives a name of 32 bytes or more its short worksheet name
// in Project.sheetNames (a, b ... z, aa, ab ..., skipping any name a
// worksheet of the run uses, compared without case), whether or not the
// hypertable is written: the audit workbook uses the same names. Then a
// vtable is written only with write_all_vtables and an input only with
// write_all_inputs; a table always. "Writing hypertable <name>." is logged for
// csv and xlsx. Errors: the writers' (CSV directory, file and write errors;
// WorksheetNameInvalid, OutputRowsExceeded, OutputColumnsExceeded, logged
// naming the hypertable), OutOfMemory.

#include <string_view>

#include "error/error.hpp"

namespace keelo {

class Project;
class Hypertable;

Result<void> writeHypertable(Project& project, std::string_view name, const Hypertable& hypertable);

}  // namespace keelo

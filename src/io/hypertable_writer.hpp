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
// csv and xlsx. The Excel table of a worksheet is named as excel_table_name
// says (addedExcelTableName). Errors: the writers' (CSV directory, file and write errors;
// WorksheetNameInvalid, OutputRowsExceeded, OutputColumnsExceeded, logged
// naming the hypertable), OutputFileNameInvalid for a CSV file name and
// OutputTextInvalid for text the workbook cannot hold (both logged; the
// workbook is then discarded, not written), OutOfMemory.

#include <string_view>

#include "error/error.hpp"

namespace keelo {

class Project;
class Hypertable;

Result<void> writeHypertable(Project& project, std::string_view name, const Hypertable& hypertable);

// With the output type csv, refuses a hypertable the run will write whose
// name holds a '/' or a NUL byte (OutputFileNameInvalid, logged naming it),
// so that no file lands outside the output directory. The run driver asks
// once the module's blocks are read, before any output is created.
Result<void> checkCsvFileNames(const Project& project);

}  // namespace keelo

#pragma once
// The audit workbook of a run, "<out_dir>/<out_name>-audit.xlsx": every input
// as a sheet of values, and every table and vtable hypertable as a sheet
// whose computed columns are restated as spreadsheet formulas over the
// Excel tables of the other sheets, so that a spreadsheet re-derives every
// number. Tables named in the hardcode set keep their values.

#include "error/error.hpp"

namespace keelo {

class Project;

// The audit step of the run, after every declaration has run. Logs
// "Starting audit", "Writing audit input: <name>" per input and "Starting
// audit for table <name>." per top-level table. Errors: those of the
// formulas (NotImplemented, NoSpaceLeft), OutputTextInvalid (text the
// workbook cannot hold, refused before the first sheet), WorksheetNameInvalid,
// OutputRowsExceeded, OutputColumnsExceeded, OutputWorkbookCloseFailed,
// OutOfMemory. A hypertable that does not fit a worksheet is refused before
// the first sheet is built. On an error no audit file is written.
Result<void> writeAuditWorkbook(Project& project);

}  // namespace keelo

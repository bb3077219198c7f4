#pragma once
// The audit workbook of a run: the inputs again and every computed column
// restated as spreadsheet formulas.

#include "log/error.hpp"

namespace keelo {

class Project;

Result<void> writeAuditWorkbook(Project& project);

}  // namespace keelo

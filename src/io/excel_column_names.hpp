#pragma once
// The column names of an Excel table. Excel refuses a table two of whose
// column names differ only in letter case (t and T, Age and age), or one of
// whose names is empty or longer than 255 characters. A column whose name
// Excel accepts keeps it, the first in the table's order winning among names
// that differ only in case (so the index columns t, t1 ... keep theirs);
// every other column gets a name derived from its own, deterministically:
// cut to 255 characters, then "_2", "_3" ... appended until no other column
// of the table has it ("T" beside "t" becomes "T_2"). The header cells, the
// Excel table and every audit formula use the same names.

#include <string>
#include <string_view>
#include <vector>

#include "columns/hypertable.hpp"

namespace keelo {

class Project;

// The Excel name of every column of the hypertable, in its order. May throw
// std::bad_alloc.
std::vector<std::string> excelColumnNames(const Hypertable& hypertable);

// The Excel name of one column; a name the hypertable has no column of is
// returned as it is. May throw std::bad_alloc.
std::string excelColumnName(const Hypertable& hypertable, std::string_view column);

// Logs, the first time in the run that the hypertable at `path` gets an
// Excel table, one warning naming every column whose Excel name is not its
// own, with that name. May throw std::bad_alloc.
void warnOfExcelColumnNames(Project& project, std::string_view path, const Hypertable& hypertable);

}  // namespace keelo

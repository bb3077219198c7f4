#pragma once
// The names of the Excel tables of a workbook. Excel refuses a workbook
// with a table name it does not accept: one that does not begin with a
// letter or '_', holds a character other than letters, digits, '_' and '.',
// reads as a cell reference (pv1, R1C1, C, r ...) or is longer than 255
// bytes; and table names are unique in a workbook, ignoring letter case.
// A hypertable whose path Excel accepts has a table of that name; any other
// gets a name derived from its path, deterministically, which every writer
// and every audit formula use alike.

#include <string>
#include <string_view>

#include "columns/hypertable.hpp"
#include "columns/ordered_map.hpp"

namespace keelo {

// Whether Excel accepts the name as a table name, whatever the other names
// of the workbook.
bool isExcelTableName(std::string_view name) noexcept;

// The name as Excel compares the names of tables and of their columns:
// letter case ignored, ASCII and beyond (each character by its Unicode
// lower-case mapping). May throw std::bad_alloc.
std::u32string foldedExcelName(std::string_view name);

// The Excel table name of the hypertable at `path`, `hypertables` being
// every hypertable of the run (each may have a table in the same workbook;
// a path that is none of them is taken as one more, after them). Paths that
// Excel accepts keep their names, the first in the map's order winning among
// those that differ only in letter case; every other path becomes a name
// Excel accepts: each character Excel refuses replaced by '_', a '_' put in
// front of a name that would begin with another character than a letter or
// '_' or that reads as a cell reference ("pv1" gives "_pv1"), cut to 255
// bytes, and "_2", "_3" ... appended until no other table has the name.
// May throw std::bad_alloc.
std::string excelTableName(const OrderedMap<Hypertable>& hypertables, std::string_view path);

class Project;

// excelTableName for a table about to be added to a workbook of the run;
// the first time in the run that the hypertable's table takes another name
// than its path, one warning names both. May throw std::bad_alloc.
std::string addedExcelTableName(Project& project, std::string_view path);

}  // namespace keelo

#pragma once
// The formula cells of one computed column of an audit sheet. Each carries
// keelo's own value of its cell as the formula's cached result, so that a
// viewer that does not recalculate (LibreOffice by default, file previews,
// readers of cached values) shows keelo's numbers, and one that does
// recomputes the same.

#include <xlsxwriter.h>

#include "audit/column_formula.hpp"
#include "audit/formula_result_types.hpp"
#include "columns/column.hpp"

namespace keelo {

struct FormulaCellFormats {
  lxw_format* plain = nullptr;
  lxw_format* date = nullptr;
  // Shows 1 and 0 as TRUE and FALSE: a spreadsheet that reads the cached
  // result of an array formula as a number still shows a boolean.
  lxw_format* boolean = nullptr;
};

// Writes the formula into rows 1 to n of worksheet column `col`, n being the
// element count of `values` (the column's computed values, in sheet row
// order), each with its value as the cached result: a number, a date serial
// in the date format, a text, or a boolean. Numbers that an xlsx number
// cannot hold, and dates outside the years a serial covers, are cached as
// the texts their value cells show. Returns what the library could not type
// itself, for setFormulaResultTypes.
ColumnResultTypes writeFormulaCells(lxw_worksheet* worksheet, lxw_col_t col, const ColumnFormula& formula,
                                    const Column& values, const FormulaCellFormats& formats);

}  // namespace keelo

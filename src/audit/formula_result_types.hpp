#pragma once
// The cached results of formula cells that libxlsxwriter cannot type. It
// stores a formula's result as a number, or as a text for a plain formula
// only: it has no boolean results and no text results of array formulas.
// The audit writes those cells as formulas with the numbers 1 and 0 and as
// plain formulas with texts, and once the workbook is closed this rewrites
// their sheets in the file: the cells of a boolean column get the type
// t="b", and in an array column the formulas with text results become the
// one-cell array formulas they were meant to be.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace keelo {

struct ColumnResultTypes {
  std::uint32_t column = 0;  // 0-based worksheet column
  bool booleanResults = false;
  bool arrayTextResults = false;
};

struct SheetResultTypes {
  std::uint32_t sheetNumber = 0;  // its part is xl/worksheets/sheet<n>.xml
  std::vector<ColumnResultTypes> columns;
  // Cells to mend, for the bound on what the part grows by.
  std::uint64_t cellCount = 0;
};

// Rewrites the sheets of the closed workbook at `path` in place (through a
// temporary file beside it, renamed over it when complete), every other
// part copied as it is. Logs a message naming the file and returns
// OutputWorkbookCloseFailed when it cannot be read or written, OutOfMemory
// (not logged) when memory runs out; the workbook is then removed.
Result<void> setFormulaResultTypes(const std::string& path, std::span<const SheetResultTypes> sheets);

// The rewriting of one sheet part, fed in pieces of any size: a cell start
// tag `<c r="..."` in a listed column gets ` t="b"` for boolean results, and
// its formula `<f>` the array form `<f t="array" ref="...">` for array text
// results (a formula already in array form is left alone).
class SheetResultTypeRewriter {
 public:
  explicit SheetResultTypeRewriter(std::span<const ColumnResultTypes> columns);
  // Appends to `out` what can be rewritten of the bytes so far.
  void feed(std::string_view bytes, std::string& out);
  // Appends the rest.
  void finish(std::string& out);

 private:
  // Rewrites the cells of pending_ that are whole; with `final` all of it.
  void rewrite(std::string& out, bool final);

  std::vector<std::uint8_t> flags_;  // per worksheet column
  std::string pending_;
};

}  // namespace keelo

// The sheet parts rewritten for the formula results libxlsxwriter cannot
// type: boolean results and texts of array formulas.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "audit/formula_result_types.hpp"
#include "support/run_keelo.hpp"

namespace keelo {
namespace {

// Column B holds booleans, C and AA texts of array formulas. Row 1 is the
// header of the Excel table.
const ColumnResultTypes kColumns[] = {
    {.column = 1, .booleanResults = true, .arrayTextResults = false},
    {.column = 2, .booleanResults = false, .arrayTextResults = true},
    {.column = 26, .booleanResults = false, .arrayTextResults = true},
};

// Each rewritten kind of cell stands beside one to keep: C2 and AA3 hold a text result under a
// plain formula, while AA2 and C3 are array formulas with number results. Row 1 and column A carry
// no formula, and the escaped signs in formulas and values must come through as they stand.
const std::string kSheet =
    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
    "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"AA1\" t=\"s\"><v>3</v></c></row>"
    "<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\" s=\"2\"><f>A2&gt;1</f><v>0</v></c>"
    "<c r=\"C2\" t=\"str\"><f>T(x)</f><v>a&lt;b</v></c><c r=\"AA2\"><f t=\"array\" ref=\"AA2\">SUM(x)</f><v>3</v></c>"
    "</row><row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\" s=\"2\"><f t=\"array\" ref=\"B3\">A3:A3&gt;0</f><v>1</v>"
    "</c><c r=\"C3\"><f t=\"array\" ref=\"C3\">N(x)</f><v>7</v></c><c r=\"AA3\" t=\"str\"><f>T(y)</f><v>z</v></c>"
    "</row></sheetData></worksheet>";

// Differs from kSheet in four cells: B2 and B3 gain t="b" ahead of the style, whether their
// formula is plain or an array, and C2 and AA3 gain t="array" with a ref to the cell itself. The
// stored values stay as they were.
const std::string kRewritten =
    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
    "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"AA1\" t=\"s\"><v>3</v></c></row>"
    "<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\" t=\"b\" s=\"2\"><f>A2&gt;1</f><v>0</v></c>"
    "<c r=\"C2\" t=\"str\"><f t=\"array\" ref=\"C2\">T(x)</f><v>a&lt;b</v></c>"
    "<c r=\"AA2\"><f t=\"array\" ref=\"AA2\">SUM(x)</f><v>3</v></c>"
    "</row><row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\" t=\"b\" s=\"2\"><f t=\"array\" ref=\"B3\">A3:A3&gt;0</f>"
    "<v>1</v></c><c r=\"C3\"><f t=\"array\" ref=\"C3\">N(x)</f><v>7</v></c>"
    "<c r=\"AA3\" t=\"str\"><f t=\"array\" ref=\"AA3\">T(y)</f><v>z</v></c></row></sheetData></worksheet>";

TEST(AuditFormulaResultTypes, FormulaCellsGetTheirTypesWhereverThePartIsCut) {
  // Sizes run from one byte to the whole part, so cuts fall inside tag names, attributes and
  // references such as AA2. A new rewriter for each size keeps state from one run out of the next.
  for (std::size_t piece = 1; piece <= kSheet.size(); ++piece) {
    SheetResultTypeRewriter rewriter(kColumns);
    std::string out;
    for (std::size_t at = 0; at < kSheet.size(); at += piece) rewriter.feed(kSheet.substr(at, piece), out);
    rewriter.finish(out);
    ASSERT_EQ(out, kRewritten) << "fed in pieces of " << piece << " bytes";
  }
}

TEST(AuditFormulaResultTypes, AWorkbookThatCannotBeReadBackIsRemovedWithAnError) {
  test::TempDir dir;
  const std::string path = dir.file("m-audit.xlsx");
  test::writeFile(path, "not a zip archive");
  // The request itself is a plausible one, a boolean column with one cell, so the error comes from
  // the content of the file.
  const SheetResultTypes sheets[] = {{.sheetNumber = 1, .columns = {kColumns[0]}, .cellCount = 1}};
  auto rewritten = setFormulaResultTypes(path, sheets);
  ASSERT_FALSE(rewritten.has_value());
  EXPECT_EQ(rewritten.error(), Error::OutputWorkbookCloseFailed);
  EXPECT_FALSE(test::exists(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no temporary file left either
}

}  // namespace
}  // namespace keelo

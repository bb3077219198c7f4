// Text as an xlsx file holds it: the '_' of every "_xHHHH_" escaped, so that
// a spreadsheet shows the text as it is.

#include "io/workbook_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace keelo {
namespace {

TEST(WorkbookText, SequencesASpreadsheetWouldReadAsEscapesAreEscaped) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"", ""},
      {"plain _ text x_1", "plain _ text x_1"},
      {"_x0041_", "_x005F_x0041_"},
      {"a_x00e9_b", "a_x005F_x00e9_b"},  // lower-case hexadecimal digits too
      {"_x005F_", "_x005F_x005F_"},
      // The closing '_' of one sequence opens the next.
      {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
      {"__x0041__x0042_", "__x005F_x0041__x005F_x0042_"},
      // Not sequences: too short, a digit that is not hexadecimal, an upper-case X.
      {"_x004_", "_x004_"},
      {"_x0041", "_x0041"},
      {"_x004G_", "_x004G_"},
      {"_X0041_", "_X0041_"},
  };
  std::string reused = "left over";
  for (const auto& c : cases) {
    EXPECT_EQ(workbookText(c.text), c.written) << c.text;
    workbookText(c.text, reused);
    EXPECT_EQ(reused, c.written) << c.text;
  }
}

}  // namespace
}  // namespace keelo

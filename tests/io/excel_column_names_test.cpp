// The column names of Excel tables: names Excel would refuse within one
// table take other names, distinct without regard to case and at most 255
// characters long.

#include "io/excel_column_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "io/excel_table_name.hpp"
#include "io_test_support.hpp"

namespace keelo {
namespace {

// Checks that excelColumnNames gives the columns of one table names that Excel takes side by side.
// withColumns builds a hypertable with columns but no rows, repeated makes long names out of
// multi-byte characters, and utf16Length measures the results in the unit of the 255 limit. A
// single loop compares each list with the expected one, then tests the rules on it directly, and
// checks that excelColumnName, asked for one column, agrees with the list.
Hypertable withColumns(const std::vector<std::string>& names) {
  Hypertable hypertable = Hypertable::init(HypertableKind::table);
  for (const std::string& name : names)
    EXPECT_TRUE(hypertable.addColumn(name, DataType::f64).has_value()) << name;
  return hypertable;
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// Excel's count of characters: UTF-16 units.
std::size_t utf16Length(const std::string& text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character and add nothing. A lead byte from 0xF0 up
    // starts a four-byte character, which takes a surrogate pair in UTF-16: é counts 1, the smile
    // 2.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

TEST(ExcelColumnNames, NamesExcelWouldRefuseTakeDistinctOnes) {
  const std::string e = "\xC3\xA9";              // é, 2 bytes
  const std::string E = "\xC3\x89";              // É
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::string x300 = std::string(300, 'x');
  // A suffix must fit within the limit, so it replaces the end: the second cut name keeps 253 x's
  // and adds "_2", 255 in all. 128 smiles are 256 units, and dropping one whole character leaves
  // 127, or 254 units. The number goes up until the name is free, so T becomes T_3 where T_2 is
  // already a column.
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> expected;
  } cases[] = {
      {"all accepted", {"t", "x", "Plan Code"}, {"t", "x", "Plan Code"}},
      {"the index column keeps its name", {"t", "T", "double_T"}, {"t", "T_2", "double_T"}},
      {"the first of two in one case wins", {"t", "Age", "age", "AGE"}, {"t", "Age", "age_2", "AGE_3"}},
      {"a derived name passes names the table has", {"t", "T", "T_2"}, {"t", "T_3", "T_2"}},
      {"index columns of a vtable", {"t", "t1", "T1"}, {"t", "t1", "T1_2"}},
      {"case beyond ASCII",
       {"t", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
       {"t", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89_2"}},
      {"cut to 255 characters", {"t", x300}, {"t", std::string(255, 'x')}},
      {"cut names that meet",
       {"t", x300, x300 + "y"},
       {"t", std::string(255, 'x'), std::string(253, 'x') + "_2"}},
      {"255 characters of two bytes each are accepted", {"t", repeated(e, 255)}, {"t", repeated(e, 255)}},
      {"a cut keeps whole characters", {"t", repeated(E, 256)}, {"t", repeated(E, 255)}},
      {"characters of two UTF-16 units count twice",
       {"t", repeated(smile, 128)},
       {"t", repeated(smile, 127)}},
      {"an empty name", {"t", ""}, {"t", "Column2"}},
  };
  for (const auto& c : cases) {
    Hypertable hypertable = withColumns(c.names);
    const std::vector<std::string> names = excelColumnNames(hypertable);
    EXPECT_EQ(names, c.expected) << c.what;
    std::set<std::u32string> folded;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // insert reports false when an equal folded name is already in the set, that is, when two
      // names differ only in case.
      EXPECT_TRUE(folded.insert(foldedExcelName(names[i])).second) << c.what << ": " << names[i];
      EXPECT_LE(utf16Length(names[i]), 255u) << c.what;
      EXPECT_EQ(excelColumnName(hypertable, c.names[i]), names[i]) << c.what;
    }
  }
  // A name the table has no column of is left as it is.
  EXPECT_EQ(excelColumnName(withColumns({"t", "T"}), "missing"), "missing");
}

}  // namespace
}  // namespace keelo

// Excel table names: which names Excel accepts, and the names derived for
// the hypertables whose paths it does not.

#include "io/excel_table_name.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "io_test_support.hpp"

namespace keelo {
namespace {

OrderedMap<Hypertable> hypertablesNamed(const std::vector<std::string>& names) {
  OrderedMap<Hypertable> hypertables;
  for (const std::string& name : names) hypertables.put(name, Hypertable::init(HypertableKind::table));
  return hypertables;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(ExcelTableName, NamesExcelAccepts) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"carvm", true},
      {"carvm.wd_paths.projection", true},
      {"_pv1", true},
      {"Soci\xC3\xA9t\xC3\xA9", true},  // letters beyond ASCII
      {"XFE1", true},                   // no column of the grid
      {"pv1", false},                   // cell references in A1 form
      {"q1", false},
      {"a1", false},
      {"XFD1048576", false},
      {"R1C1", false},  // and in R1C1 form
      {"rc", false},
      {"R2", false},
      {"c15", false},
      {"R1C", false},
      {"C", false},
      {"c", false},
      {"R", false},
      {"r", false},
      {"RCX", true},
      {"", false},
      {"1st", false},  // a first character other than a letter or '_'
      {".hidden", false},
      {"\\table", false},  // Excel takes it, the library refuses it
      {"a b", false},      // characters Excel refuses
      {"a-b", false},
      {"a/b", false},
      {"price\xE2\x82\xAC", false},
      {"esc\x1B", false},
      {"Soci\xE9t\xE9", false},  // not UTF-8
      {std::string(255, 'x'), true},
      {std::string(256, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isExcelTableName(c.name), c.accepted) << c.name;
}

TEST(ExcelTableName, RefusedPathsGetDistinctDerivedNames) {
  const std::vector<std::string> paths = {"pv1", "_pv1", "ABC", "abc",   "a b", "a_b",
                                          "c",   "R1C1", "1st", "t.x y", "",    "Abc"};
  const std::vector<std::string> expected = {"_pv1_2", "_pv1",  "ABC",  "abc_2", "a_b_2", "a_b",
                                             "_c",     "_R1C1", "_1st", "t.x_y", "_",     "Abc_3"};
  OrderedMap<Hypertable> hypertables = hypertablesNamed(paths);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string name = excelTableName(hypertables, paths[i]);
    EXPECT_EQ(name, expected[i]) << paths[i];
    EXPECT_TRUE(isExcelTableName(name)) << name;
    EXPECT_TRUE(seen.insert(lower(name)).second) << name << " repeats a name in another letter case";
  }
}

TEST(ExcelTableName, DerivedNamesStayWithin255Bytes) {
  const std::string longName = std::string(300, 'x') + " y";
  OrderedMap<Hypertable> hypertables = hypertablesNamed({longName, std::string(255, 'x'), longName + "z"});
  EXPECT_EQ(excelTableName(hypertables, std::string(255, 'x')), std::string(255, 'x'));
  // Both cut to the 255 x's, which are taken: the suffixes replace the end.
  EXPECT_EQ(excelTableName(hypertables, longName), std::string(253, 'x') + "_2");
  EXPECT_EQ(excelTableName(hypertables, longName + "z"), std::string(253, 'x') + "_3");
  // A cut keeps whole characters.
  const std::string e = "\xC3\xA9";
  std::string accented;
  for (int i = 0; i < 130; ++i) accented += e;
  OrderedMap<Hypertable> single = hypertablesNamed({accented});
  EXPECT_EQ(excelTableName(single, accented), accented.substr(0, 254));
}

TEST(ExcelTableName, APathOutsideTheRunIsNamedAsOneMore) {
  OrderedMap<Hypertable> hypertables = hypertablesNamed({"_pv1"});
  EXPECT_EQ(excelTableName(hypertables, "values"), "values");
  EXPECT_EQ(excelTableName(hypertables, "pv1"), "_pv1_2");
}

}  // namespace
}  // namespace keelo

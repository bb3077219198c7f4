// CSV files written by the table writer read back through the input reader
// to the same cells.

#include <bit>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/csv_reader.hpp"
#include "io/csv_table_writer.hpp"
#include "io_test_support.hpp"

namespace keelo {
namespace {

using test::fillColumn;

// The hypertable written to a file and read back under the same column
// names and types.
Hypertable writtenAndReadBack(const Hypertable& written, const std::string& path) {
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
  // a function that returns a Hypertable. A failure is recorded and the steps after it still run.
  EXPECT_TRUE(writeTableCsv(written, path).has_value());
  InputDefinition definition;
  for (const auto& [name, column] : written.columns()) {
    InputColumn declared;
    declared.type = column.type();
    // The reader parses dates by this format, so the round trip holds only as long as the writer's
    // dates fit it.
    if (declared.type == DataType::date) declared.informat = std::string(kDefaultDateInformat);
    EXPECT_TRUE(definition.addColumn(name, std::move(declared)).has_value());
  }
  Hypertable read = test::inputHypertable(definition);
  auto outcome = readCsvInput(read, definition, path);
  // gtest evaluates the streamed part only when the check fails, so error() is asked for only when
  // there is one.
  EXPECT_TRUE(outcome.has_value()) << errorName(outcome.error());
  return read;
}

// Equality as a round trip needs it, which for floating-point values and string cells is not plain
// ==.
template <class T>
bool sameElement(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    // With == alone, a NaN read back as NaN would count as different, and a -0.0 read back as 0.0
    // as the same. The sign and payload of a NaN are not compared.
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
  } else if constexpr (std::is_same_v<T, StringCell>) {
    return a.text() == b.text();
  } else {
    return a == b;
  }
}

void expectSameCells(const Hypertable& expected, const Hypertable& actual) {
  // Equal shapes keep the index into the other array below in range. Failing here leaves only this
  // function; the calling test goes on.
  ASSERT_EQ(actual.shape(), expected.shape());
  for (const auto& [name, column] : expected.columns()) {
    const Column* back = actual.findColumn(name);
    ASSERT_NE(back, nullptr) << name;
    column.visit([&](const auto& array) {
      using T = typename std::remove_cvref_t<decltype(array)>::Element;
      // T comes from the expected column, so the column read back must have the same type;
      // writtenAndReadBack sees to that by declaring each column with the type it was written
      // with.
      const auto& other = back->as<T>();
      for (std::uint64_t i = 0; i < array.elementCount(); ++i) {
        EXPECT_TRUE(sameElement(array[i], other[i])) << "column '" << name << "' row " << i;
      }
    });
  }
}

std::int64_t localMidnight(int year, int month, int day) {
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  // Lets mktime work out whether daylight saving applies on that date; a fixed 0 could put the
  // result an hour off midnight.
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

TEST(CsvRoundTrip, EveryCellReadsBackAsWritten) {
  // Comes before the dates are built, because localMidnight uses the zone in force when it is
  // called.
  test::TimeZone tz("Asia/Tokyo");
  // Texts that a writer must quote or a reader might trim or cut. The last one is 256 quotes, the
  // longest text a cell keeps, and each of them has to be doubled in the file.
  const std::vector<std::string> strings = {
      "Doe, Jane", "say \"hi\"",  "\"quoted\"", "two\nlines", "cr lf\r\ninside", "lone\rcr", "ends in cr\r",
      "  blanks  ", "",           ",,,",        "\"",         "a\"b",           "\n",       std::string(256, '"'),
  };
  const std::size_t rows = strings.size();
  Hypertable table = test::makeHypertable(HypertableKind::input,
                                          {{"s", DataType::string},
                                           {"name, \"odd\"\r", DataType::f64},
                                           {"f", DataType::f32},
                                           {"i", DataType::i64},
                                           {"u", DataType::usize},
                                           {"b", DataType::boolean},
                                           {"d", DataType::date}},
                                          {rows});
  auto& s = table.findColumn("s")->as<StringCell>();
  // The name holds a comma, quotes and a CR, so the header line needs the same quoting as the
  // cells.
  auto& x = table.findColumn("name, \"odd\"\r")->as<double>();
  auto& f = table.findColumn("f")->as<float>();
  auto& i = table.findColumn("i")->as<std::int64_t>();
  auto& u = table.findColumn("u")->as<std::uint64_t>();
  auto& b = table.findColumn("b")->as<bool>();
  auto& d = table.findColumn("d")->as<Date>();
  const double doubles[] = {0.1, -0.0, std::numeric_limits<double>::infinity(), std::nan(""),
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), -1e-300};
  const float floats[] = {0.1f, -2.5f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::denorm_min()};
  for (std::size_t r = 0; r < rows; ++r) {
    s[r] = StringCell::fromText(strings[r]);
    // The index wraps round: with 14 rows, each of the seven doubles is used twice, and each of
    // the five floats at least twice.
    x[r] = doubles[r % std::size(doubles)];
    f[r] = floats[r % std::size(floats)];
    // As r is unsigned, both arms become unsigned 64-bit values, and the assignment turns them
    // back: row 0 gets the minimum, row 1 the maximum less 1.
    i[r] = r % 2 == 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max() - r;
    u[r] = std::numeric_limits<std::uint64_t>::max() - r;
    b[r] = r % 3 == 0;
    // Day 28 exists in every month. The dates run from 1900-01-28 in row 0 to 2043-02-28 in row
    // 13, so times before 1970, which are negative, are covered too.
    d[r] = static_cast<Date>(localMidnight(1900 + static_cast<int>(r) * 11, 1 + static_cast<int>(r % 12), 28));
  }
  test::TempDir dir;
  expectSameCells(table, writtenAndReadBack(table, dir.file("all.csv")));
}

// Lines of commas alone at the end of a file are no rows; where every column
// holds strings, empty rows at the end are written so that they stay rows.
TEST(CsvRoundTrip, EmptyStringRowsAtTheEndOfAStringTableStayRows) {
  Hypertable table = test::makeHypertable(HypertableKind::input, {{"p", DataType::string}, {"q", DataType::string}},
                                          {4});
  fillColumn<StringCell>(table, "p", {StringCell{}, StringCell::fromText("x"), StringCell{}, StringCell{}});
  fillColumn<StringCell>(table, "q", {StringCell{}, StringCell{}, StringCell{}, StringCell{}});
  test::TempDir dir;
  expectSameCells(table, writtenAndReadBack(table, dir.file("strings.csv")));
  // The quoted empty first field is what stops the reader from dropping the last two rows as lines
  // of commas. The first row is written the same way although a row with text follows it, and the
  // last line has no line end.
  EXPECT_EQ(test::readFile(dir.file("strings.csv")), "p,q\n\"\",\nx,\n\"\",\n\"\",");

  // The reader skips a byte-order mark at the start of a file, so a first column whose own name
  // begins with those bytes must still come back whole. With a single column, an empty last row
  // would otherwise be a blank line and be lost.
  Hypertable single = test::makeHypertable(HypertableKind::input, {{"\xEF\xBB\xBFp", DataType::string}}, {2});
  fillColumn<StringCell>(single, "\xEF\xBB\xBFp", {StringCell::fromText("x"), StringCell{}});
  expectSameCells(single, writtenAndReadBack(single, dir.file("single.csv")));
}

}  // namespace
}  // namespace keelo

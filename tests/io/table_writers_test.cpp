// CSV table files, console listings and xlsx worksheets of filled
// hypertables, and the writer that chooses among them.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "io/csv_table_writer.hpp"
#include "io/hypertable_writer.hpp"
#include "io/terminal_listing.hpp"
#include "io/workbook_text.hpp"
#include "io/xlsx_table.hpp"
#include "io_test_support.hpp"
#include "platform/utf8.hpp"
#include "project/project.hpp"

namespace keelo {
namespace {

using test::fillColumn;
using test::makeHypertable;

// 1705276800 is midnight UTC on 2024-01-15. Tokyo is nine hours ahead of UTC, so its midnight
// comes 9 * 3600 seconds earlier, at 15:00 UTC on the 14th. The calendar day therefore depends on
// the time zone in force, which the date tests rely on.
constexpr std::int64_t kTokyoMidnight20240115 = 1705276800 - 9 * 3600;

// Writes to a path whose directories out/sub have not been made here, so each use also needs the
// writer to create missing parents. A failed write is recorded with EXPECT because the ASSERT
// macros return without a value and cannot stand in a function that returns a string.
std::string csvOf(const Hypertable& hypertable) {
  test::TempDir dir;
  std::string path = dir.file("out/sub/table.csv");
  auto written = writeTableCsv(hypertable, path);
  EXPECT_TRUE(written.has_value());
  return test::readFile(path);
}

// Small table shared by the file tests. The value 2 in the f64 column shows that a whole number is
// written without a decimal point.
Hypertable twoRowTable() {
  Hypertable table = makeHypertable(HypertableKind::table,
                                    {{"t", DataType::usize}, {"x", DataType::f64}, {"ok", DataType::boolean}}, {2});
  fillColumn<std::uint64_t>(table, "t", {0, 1});
  fillColumn<double>(table, "x", {1.5, 2});
  fillColumn<bool>(table, "ok", {true, false});
  return table;
}

TEST(CsvTableFile, LinesJoinedByLineFeedsWithoutAFinalOne) {
  EXPECT_EQ(csvOf(twoRowTable()), "t,x,ok\n0,1.5,true\n1,2,false");
}

// With shape {3, 2} the first axis changes on each row and the second once every three rows: row r
// has t = r % 3 and t1 = r / 3. Row 4 thus reads t = 1, t1 = 1 and holds the fifth value, -21.
TEST(CsvTableFile, VtableCellsRunWithTheRowIndexFastest) {
  Hypertable vtable = makeHypertable(HypertableKind::vtable,
                                     {{"t", DataType::usize}, {"t1", DataType::usize}, {"v", DataType::i64}}, {3, 2});
  // Fills t and t1 from the shape; v is no index column and gets its values by hand, in row order.
  ASSERT_TRUE(vtable.fillIndexColumns().has_value());
  fillColumn<std::int64_t>(vtable, "v", {10, 11, 12, -20, -21, -22});
  EXPECT_EQ(csvOf(vtable), "t,t1,v\n0,0,10\n1,0,11\n2,0,12\n0,1,-20\n1,1,-21\n2,1,-22");
}

TEST(CsvTableFile, ValueTextsByType) {
  Hypertable table = makeHypertable(
      HypertableKind::input,
      {{"f", DataType::f32}, {"i", DataType::i32}, {"d", DataType::f64}, {"s", DataType::string}}, {4});
  fillColumn<float>(table, "f", {0.1f, -2.0f, 1e10f, 2147483520.0f});
  // The smallest i32 is spelled as a subtraction because the literal 2147483648 does not fit an
  // int before the minus sign is applied.
  fillColumn<std::int32_t>(table, "i", {-7, 0, 2147483647, -2147483647 - 1});
  fillColumn<double>(table, "d",
                     {std::nan(""), -std::numeric_limits<double>::infinity(), 0.0000015,
                      std::numeric_limits<double>::max()});
  // The empty cell in the second row leaves nothing after its comma, so that line ends in "-inf,".
  // The 256-character text must come out whole, with no cut or padding.
  fillColumn<StringCell>(table, "s",
                         {StringCell::fromText("plain"), StringCell{}, StringCell::fromText(std::string(256, 'w')),
                          StringCell::fromText("x")});
  // Floats carry the shortest digits of their own type, zero-padded: the
  // f32 2147483520 and the largest double are not written digit for digit.
  EXPECT_EQ(csvOf(table), "f,i,d,s\n0.1,-7,nan,plain\n-2,0,-inf,\n10000000000,2147483647,0.0000015," +
                              std::string(256, 'w') + "\n2147483500,-2147483648,17976931348623157" +
                              std::string(292, '0') + ",x");
}

// Quoting is decided field by field, for the header as well as the data. A comma, a quote or a
// line break brings quotes around the field, and a quote inside is doubled, so say "hi" becomes
// "say ""hi""". Line breaks stay as raw bytes inside the quotes, and "plain" stays bare.
TEST(CsvTableFile, FieldsWithSeparatorsQuotesOrLineBreaksAreQuoted) {
  Hypertable table = makeHypertable(HypertableKind::input, {{"name, full", DataType::string}, {"n", DataType::i64}}, {4});
  fillColumn<StringCell>(table, "name, full",
                         {StringCell::fromText("Doe, Jane"), StringCell::fromText("say \"hi\""),
                          StringCell::fromText("two\nlines\r"), StringCell::fromText("plain")});
  fillColumn<std::int64_t>(table, "n", {1, 2, 3, 4});
  EXPECT_EQ(csvOf(table), "\"name, full\",n\n\"Doe, Jane\",1\n\"say \"\"hi\"\"\",2\n\"two\nlines\r\",3\nplain,4");
}

// One stored instant is written under two time zones and must give two different days, which fails
// if the writer formats dates in UTC or keeps the zone of an earlier call.
TEST(CsvTableFile, DatesShowTheLocalCalendarDate) {
  Hypertable table = makeHypertable(HypertableKind::input, {{"d", DataType::date}}, {1});
  fillColumn<Date>(table, "d", {static_cast<Date>(kTokyoMidnight20240115)});
  {
    // The braces end the life of this zone setting before the next one begins, so the two settings
    // do not overlap.
    test::TimeZone tz("Asia/Tokyo");
    EXPECT_EQ(csvOf(table), "d\n2024-01-15");
  }
  {
    test::TimeZone tz("UTC");
    EXPECT_EQ(csvOf(table), "d\n2024-01-14");
  }
  // The largest 64-bit count of seconds lies far beyond any calendar date that can be computed, so
  // the cell gets the text =#NULL! in place of a date and the write still succeeds.
  fillColumn<Date>(table, "d", {static_cast<Date>(std::numeric_limits<std::int64_t>::max())});
  EXPECT_EQ(csvOf(table), "d\n=#NULL!");
}

// A table with columns but no rows gives its header line without a line feed; one without columns
// gives an empty file, which is still created and counts as success.
TEST(CsvTableFile, EmptyTablesAndReplacedFiles) {
  EXPECT_EQ(csvOf(makeHypertable(HypertableKind::table, {{"t", DataType::usize}, {"x", DataType::f64}}, {0})), "t,x");
  EXPECT_EQ(csvOf(Hypertable::init(HypertableKind::table)), "");

  test::TempDir dir;
  std::string path = dir.file("table.csv");
  // The old content is 100 bytes and the new only 27, so any part of the old file left in place
  // would show up after the last row.
  test::writeFile(path, std::string(100, '#'));
  ASSERT_TRUE(writeTableCsv(twoRowTable(), path).has_value());
  EXPECT_EQ(test::readFile(path), "t,x,ok\n0,1.5,true\n1,2,false");
}

TEST(CsvTableFile, UncreatableFileIsReported) {
  test::TempDir dir;
  test::StandardErrorCapture capture;
  // The path given is the directory itself, which exists and cannot be opened as a file. The
  // caller gets the error code, and the log names the path and the reason.
  auto written = writeTableCsv(twoRowTable(), dir.path());
  std::string logged = capture.text();
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), Error::IsDir);
  EXPECT_EQ(logged, "error: Failed to create file '" + dir.path() + "': Is a directory.\n");
}

// The listing goes to standard error, so it is caught there; name is the text that opens the
// heading of each block of columns.
std::string listing(const Hypertable& hypertable, std::string_view name) {
  test::StandardErrorCapture capture;
  EXPECT_TRUE(writeTableTerm(hypertable, name).has_value());
  return capture.text();
}

// Builds one expected grid cell: a bar, a space and the text padded to 16, 18 characters in all.
// The text may have at most 16 bytes, since 16 - text.size() is unsigned and would wrap to a huge
// count. Padding counts bytes, so this helper suits ASCII only, and the multibyte test spells out
// its rows instead.
std::string cell(std::string_view text) { return "| " + std::string(text) + std::string(16 - text.size(), ' '); }

// A listing starts with an empty line and a heading whose column numbers count from zero and
// include the last one. The closing bar is added once per line, after the final cell.
TEST(TerminalListing, GridOfSixteenCharacterCells) {
  Hypertable table = makeHypertable(HypertableKind::table, {{"t", DataType::usize}, {"x", DataType::f64}}, {2});
  fillColumn<std::uint64_t>(table, "t", {0, 1});
  fillColumn<double>(table, "x", {1.5, 2});
  EXPECT_EQ(listing(table, "tab"), "\ntab columns 0 through 1\n" + cell("t") + cell("x") + "|\n" + cell("0") +
                                       cell("1.5") + "|\n" + cell("1") + cell("2") + "|\n");
}

TEST(TerminalListing, ChunksOfFiveColumnsAndCellTexts) {
  test::TimeZone tz("Asia/Tokyo");
  Hypertable table = makeHypertable(HypertableKind::table,
                                    {{"t", DataType::usize},
                                     {"a_name_of_twenty_ch", DataType::string},
                                     {"d", DataType::date},
                                     {"b", DataType::boolean},
                                     {"big", DataType::f64},
                                     {"tiny", DataType::f64},
                                     {"i", DataType::i64},
                                     {"f", DataType::f32}},
                                    {1});
  // Names and string values are cut at 15 characters, which leaves a space before the next bar:
  // this text becomes "fifteen+ bytes ", whose last kept character is itself a space.
  fillColumn<StringCell>(table, "a_name_of_twenty_ch", {StringCell::fromText("fifteen+ bytes of text")});
  fillColumn<Date>(table, "d", {static_cast<Date>(kTokyoMidnight20240115)});
  fillColumn<bool>(table, "b", {true});
  fillColumn<double>(table, "big", {1e20});
  // The sum is 0.30000000000000004 in its shortest digits. Numbers may fill all 16 characters of a
  // cell, one more than texts, so it is cut to 0.30000000000000.
  fillColumn<double>(table, "tiny", {0.1 + 0.2});
  // Written out, this integer takes 20 characters. Cutting digits off its end would show a wrong
  // magnitude, so it appears in scientific form, -9.223372037e+18, which takes exactly 16.
  fillColumn<std::int64_t>(table, "i", {std::numeric_limits<std::int64_t>::min()});
  fillColumn<float>(table, "f", {2147483520.0f});
  // Eight columns give two blocks, 0 through 4 and 5 through 7. Each block repeats the empty line,
  // the heading and the column names, and then goes through the rows again for its own columns.
  std::string expected = "\nwide columns 0 through 4\n" + cell("t") + cell("a_name_of_twent") + cell("d") + cell("b") +
                         cell("big") + "|\n" + cell("0") + cell("fifteen+ bytes ") + cell("2024-01-15") + cell("true") +
                         cell("1e+20") + "|\n" + "\nwide columns 5 through 7\n" + cell("tiny") + cell("i") + cell("f") +
                         "|\n" + cell("0.30000000000000") + cell("-9.223372037e+18") + cell("2147483500") + "|\n";
  EXPECT_EQ(listing(table, "wide"), expected);
}

TEST(TerminalListing, ControlBytesShowEscapedWithinTheCellWidth) {
  Hypertable table = makeHypertable(HypertableKind::input, {{"s", DataType::string}, {"a\x1b[1mb", DataType::i64}}, {4});
  // Counts behind the expected cells: "twelve bytes" is 12 characters, and an escape of 4 would
  // make 16, so the escape and the rest are dropped. "eleven byte" is 11, and 11 + 4 = 15 just
  // fits. In the last text 3 + 4 + 3 + 4 = 14 characters fit, and the escape for the line feed
  // does not.
  fillColumn<StringCell>(table, "s",
                         {StringCell::fromText("\x1b[2J"), StringCell::fromText("twelve bytes\x1b[2J"),
                          StringCell::fromText("eleven byte\x7f"), StringCell::fromText("tab\tand\r\n")});
  const std::string shown = listing(table, "in\x07put");
  // An escape counts four characters and is not split: one that would go
  // past the fifteenth character is left out with what follows it.
  EXPECT_EQ(shown, "\nin\\x07put columns 0 through 1\n" + cell("s") + cell("a\\x1b[1mb") + "|\n" +
                       cell("\\x1b[2J") + cell("0") + "|\n" + cell("twelve bytes") + cell("0") + "|\n" +
                       cell("eleven byte\\x7f") + cell("0") + "|\n" + cell("tab\\x09and\\x0d") + cell("0") + "|\n");
  // Looks at the raw output as well, so that a control byte from the name, a column name or a cell
  // cannot reach the terminal; the line feeds that end the lines are the one exception.
  for (char c : shown) EXPECT_FALSE(isControlByte(static_cast<unsigned char>(c)) && c != '\n') << shown;
}

// Cells are 16 characters wide on a terminal: a multibyte character counts
// one column and is never cut in half; a byte that begins no well-formed
// character shows escaped, as a control byte does.
TEST(TerminalListing, CellsCountCharactersAndCutAfterAWholeOne) {
  const std::string e = "\xC3\xA9";  // é
  std::string eName;
  // The std::string constructor that repeats takes a single char, and é is two bytes, so the name
  // is built in a loop. Its 20 characters are cut to 15 in the header.
  for (int i = 0; i < 20; ++i) eName += e;
  Hypertable table = makeHypertable(HypertableKind::input,
                                    {{eName.c_str(), DataType::string},
                                     {"\xE6\xBC\xA2\xE5\xAD\x97", DataType::string},
                                     {"n\xFFme", DataType::i64}},
                                    {4});
  // In turn: 9 characters that need 7 spaces although they take 16 bytes; 14 + 1 = 15, with the
  // second é cut; an emoji of four bytes counted as one character; and 11 + 1 = 12, after which
  // the four characters of an escape no longer fit.
  fillColumn<StringCell>(
      table, eName.c_str(),
      {StringCell::fromText("xy" + e + e + e + e + e + e + e), StringCell::fromText("fourteen chars" + e + e),
       StringCell::fromText("\xF0\x9F\x98\x80 face and more text"),
       StringCell::fromText("12345678901" + e + "\x1b")});
  // The first text has 16 characters in 48 bytes and loses only the last. A lone \xE9 begins no
  // well-formed character here and shows as four: "Latin-1 caf" and its escape make 11 + 4 = 15,
  // while "caf\xe9 at the " reaches 15 and drops "edge".
  fillColumn<StringCell>(
      table, "\xE6\xBC\xA2\xE5\xAD\x97",
      {StringCell::fromText("\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xA7"
                            "\xE3\x81\x99\xE3\x80\x82\xE9\x95\xB7\xE3\x81\x84\xE3\x81\xA7\xE3\x81\x99"
                            "\xE3\x81\xAD\xE3\x80\x82\xE3\x81\xAF\xE3\x81\x84"),
       StringCell::fromText("Latin-1 caf\xE9"), StringCell::fromText("caf\xE9 at the edge"), StringCell{}});
  fillColumn<std::int64_t>(table, "n\xFFme", {1, 2, 3, 4});
  const std::string shown = listing(table, "w\xC3\xA9ird \xE6\xBC\xA2");
  EXPECT_EQ(
      shown,
      "\nw\xC3\xA9ird \xE6\xBC\xA2 columns 0 through 2\n"
      "| \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      "\xC3\xA9\xC3\xA9\xC3\xA9 | \xE6\xBC\xA2\xE5\xAD\x97              | n\\xffme         |\n"
      "| xy\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9       "
      "| \xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"
      "\xE9\x95\xB7\xE3\x81\x84\xE3\x81\xA7\xE3\x81\x99\xE3\x81\xAD\xE3\x80\x82\xE3\x81\xAF "
      "| 1               |\n"
      "| fourteen chars\xC3\xA9 | Latin-1 caf\\xe9 | 2               |\n"
      "| \xF0\x9F\x98\x80 face and more | caf\\xe9 at the  | 3               |\n"
      "| 12345678901\xC3\xA9    |                 | 4               |\n");
  // The stray \xFF and \xE9 bytes went in raw, so this holds only if they are escaped and no
  // character is cut between its bytes.
  EXPECT_EQ(invalidUtf8Position(shown), std::string_view::npos);
  // Every grid line is as many characters wide: 18 per cell and the bar.
  std::size_t lineStart = shown.find('\n', 1) + 1;
  // The search began at index 1 to skip the leading line feed, so it found the end of the heading
  // and the loop starts at the column names. The heading has no fixed width and is left out.
  while (lineStart < shown.size()) {
    const std::size_t lineEnd = shown.find('\n', lineStart);
    std::size_t characters = 0;
    // Steps by the length of each decoded character, so a three-byte character adds one to the
    // count. This relies on the text being well-formed, as expected just above.
    for (std::size_t at = lineStart; at < lineEnd; at += decodeUtf8(shown, at)->length) ++characters;
    EXPECT_EQ(characters, 3u * 18 + 1) << shown.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
  }
}

TEST(TerminalListing, VtablesShowTheirFirstAxisAndEmptyTablesTheirHeader) {
  // Shape {2, 3} holds six rows, yet the listing shows two, those with t1 = 0. The rows of later
  // axes are left out of a terminal listing, while the CSV and worksheet writers put out every
  // row.
  Hypertable vtable = makeHypertable(HypertableKind::vtable, {{"t", DataType::usize}, {"t1", DataType::usize}}, {2, 3});
  ASSERT_TRUE(vtable.fillIndexColumns().has_value());
  EXPECT_EQ(listing(vtable, "p.v"),
            "\np.v columns 0 through 1\n" + cell("t") + cell("t1") + "|\n" + cell("0") + cell("0") + "|\n" + cell("1") +
                cell("0") + "|\n");
  Hypertable empty = makeHypertable(HypertableKind::table, {{"t", DataType::usize}}, {0});
  EXPECT_EQ(listing(empty, "e"), "\ne columns 0 through 0\n" + cell("t") + "|\n");
  // Rows of its own below a level without rows: no cells, so no rows.
  for (auto shape : {std::initializer_list<std::uint64_t>{2, 0}, std::initializer_list<std::uint64_t>{2, 0, 3}}) {
    Hypertable below = makeHypertable(HypertableKind::vtable, {{"t", DataType::usize}, {"x", DataType::i64}}, shape);
    EXPECT_EQ(listing(below, "a.v"), "\na.v columns 0 through 1\n" + cell("t") + cell("x") + "|\n");
  }
  // Without columns there is no block to print, so not even a heading appears.
  EXPECT_EQ(listing(Hypertable::init(HypertableKind::table), "none"), "");
}

// Writes the hypertable into a fresh workbook and reads it back.
std::string worksheetDump(const Hypertable& hypertable, const char* name) {
  test::TempDir dir;
  std::string path = dir.file("book.xlsx");
  lxw_workbook* workbook = workbook_new(path.c_str());
  lxw_format* plain = workbook_add_format(workbook);
  lxw_format* date = workbook_add_format(workbook);
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, "sheet");
  EXPECT_TRUE(writeTableCells(worksheet, name, hypertable, plain, date).has_value());
  EXPECT_TRUE(addExcelTable(worksheet, name, hypertable, plain, date).has_value());
  // Closing writes the file and frees the workbook with its worksheet and formats. The dump can
  // therefore only be read afterwards, and none of the pointers above may be used again.
  EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
  return test::dumpXlsx(path);
}

// In the dump s marks a text cell, n a number, d a date with its number format and b a boolean.
// Three rows below the header give the range A1:F4.
TEST(XlsxTable, CellsBelowTheHeaderOfAnExcelTable) {
  test::TimeZone tz("Asia/Tokyo");
  Hypertable table = makeHypertable(HypertableKind::table,
                                    {{"t", DataType::usize}, {"x", DataType::f64}, {"d", DataType::date},
                                     {"s", DataType::string}, {"b", DataType::boolean}, {"i", DataType::i64}},
                                    {3});
  fillColumn<std::uint64_t>(table, "t", {0, 1, 2});
  // A worksheet number cannot be NaN or infinite, so these two values are written as the texts nan
  // and -inf.
  fillColumn<double>(table, "x", {1.5, std::nan(""), -std::numeric_limits<double>::infinity()});
  // Local midnight shows as that calendar day, also east of UTC.
  fillColumn<Date>(table, "d", {static_cast<Date>(kTokyoMidnight20240115), static_cast<Date>(kTokyoMidnight20240115 + 86400 + 3600), Date{}});
  // The empty string writes no cell at all, which is why the expected dump goes from C3 straight
  // to E3.
  fillColumn<StringCell>(table, "s", {StringCell::fromText("text"), StringCell{}, StringCell::fromText(std::string(256, 'q'))});
  fillColumn<bool>(table, "b", {true, false, true});
  // Worksheet numbers are doubles. 9007199254740993 is 2^53 + 1, which a double cannot hold, so F2
  // reads back as 9007199254740992.
  fillColumn<std::int64_t>(table, "i", {9007199254740993, -1, 0});
  std::string expected =
      "sheet sheet\n"
      "table tab A1:F4\n"
      "A1 s 't'\nB1 s 'x'\nC1 s 'd'\nD1 s 's'\nE1 s 'b'\nF1 s 'i'\n"
      "A2 n 0\nB2 n 1.5\nC2 d 2024-01-15T00:00:00 [yyyy-mm-dd]\nD2 s 'text'\nE2 b True\nF2 n 9007199254740992\n"
      "A3 n 1\nB3 s 'nan'\nC3 d 2024-01-16T01:00:00 [yyyy-mm-dd]\nE3 b False\nF3 n -1\n"
      "A4 n 2\nB4 s '-inf'\nC4 d 1970-01-01T09:00:00 [yyyy-mm-dd]\nD4 s '" +
      std::string(256, 'q') + "'\nE4 b True\nF4 n 0\n";
  EXPECT_EQ(worksheetDump(table, "tab"), expected);
}

// Excel's calendar runs from 1900 to 9999. Dates on either side of it are kept as plain text in
// year-month-day form, so the cells are marked s and carry no date format.
TEST(XlsxTable, DatesOutsideExcelsYearsAreText) {
  test::TimeZone tz("UTC");
  Hypertable table = makeHypertable(HypertableKind::input, {{"d", DataType::date}}, {2});
  // 1800-01-01 and 10000-01-01, both at midnight UTC.
  fillColumn<Date>(table, "d", {static_cast<Date>(-5364662400), static_cast<Date>(253402300800)});
  EXPECT_EQ(worksheetDump(table, "old"), "sheet sheet\ntable old A1:A3\nA1 s 'd'\nA2 s '1800-01-01'\nA3 s '10000-01-01'\n");
}

TEST(XlsxTable, VtableRowsAndEmptyTables) {
  Hypertable vtable = makeHypertable(HypertableKind::vtable, {{"t", DataType::usize}, {"t1", DataType::usize}}, {4, 2});
  ASSERT_TRUE(vtable.fillIndexColumns().has_value());
  // All 4 * 2 = 8 rows are written, with the header in row 1, so the range ends at B9. Worksheet
  // row 6 is data row 4, where t has returned to 0 and t1 has risen to 1.
  std::string dump = worksheetDump(vtable, "carvm.time");
  EXPECT_NE(dump.find("table carvm.time A1:B9\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("A5 n 3\nB5 n 0\nA6 n 0\nB6 n 1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("A9 n 3\nB9 n 1\n"), std::string::npos) << dump;

  // No data rows: the names stay, as plain header cells without a table.
  Hypertable empty = makeHypertable(HypertableKind::table, {{"t", DataType::usize}, {"x", DataType::f64}}, {0});
  EXPECT_EQ(worksheetDump(empty, "e"), "sheet sheet\nA1 s 't'\nB1 s 'x'\n");
}

// The library refuses a table name with a space. That costs the worksheet its Excel table only:
// the header and data cells remain, and addExcelTable still reports success, as worksheetDump
// expects, with a warning in the log.
TEST(XlsxTable, RefusedTableNameKeepsTheHeader) {
  Hypertable table = makeHypertable(HypertableKind::input, {{"x", DataType::f64}}, {1});
  test::StandardErrorCapture capture;
  std::string dump = worksheetDump(table, "has space");
  std::string logged = capture.text();
  EXPECT_EQ(dump, "sheet sheet\nA1 s 'x'\nA2 n 0\n");
  // The library's own warning line comes first; ours quotes its text with one full stop.
  EXPECT_TRUE(logged.ends_with("\nwarning: Could not add the Excel table 'has space': Function parameter validation "
                               "error. Its column names are written as plain cells.\n"))
      << logged;
}

// A worksheet has 1048576 rows and the header takes one, which leaves 1048575 for data. The test
// takes the exact limit, which passes, and one row more, which is refused with an error that names
// both counts.
TEST(XlsxTable, MoreRowsThanTheGridHoldsAreRefused) {
  Hypertable fits = makeHypertable(HypertableKind::table, {{"t", DataType::usize}}, {kWorksheetDataRowLimit});
  EXPECT_TRUE(checkWorksheetFits("fits", fits).has_value());
  Hypertable tooLong = makeHypertable(HypertableKind::table, {{"t", DataType::usize}}, {kWorksheetDataRowLimit + 1});
  test::StandardErrorCapture capture;
  auto checked = checkWorksheetFits("long", tooLong);
  std::string logged = capture.text();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), Error::OutputRowsExceeded);
  EXPECT_EQ(logged,
            "error: Hypertable 'long' has 1048576 rows, more than the 1048575 rows a worksheet holds below its header.\n");
}

// A run context with hypertables filled by hand.
struct WriterFixture {
  // Declared before project so that it is destroyed after it: members go in reverse order, and a
  // workbook still open in the project may have to be closed into this directory.
  test::TempDir dir;
  Project project;

  // Static because it runs in the constructor's initializer list, before the fixture is complete.
  // The argument array is static too, so that it outlives this call if the command context merely
  // refers to it.
  static Project makeProject() {
    static const std::string args[] = {"keelo", "run"};
    RunOptions options;
    options.modulePath = "m.morl";
    auto project = Project::init(CommandContext{args}, std::move(options));
    EXPECT_TRUE(project.has_value());
    return std::move(*project);
  }

  // Output goes to the temporary directory under the name "run", giving run.<hypertable>.csv or
  // run.xlsx. Inputs and vtables are switched off, so a test that wants them written must set the
  // flags itself. A workbook is opened for xlsx output only.
  explicit WriterFixture(OutputFileType type) : project(makeProject()) {
    project.outFt = type;
    project.outName = "run";
    project.outDir = dir.path();
    project.writeAllInputs = false;
    project.writeAllVtables = false;
    project.audit = false;
    if (type == OutputFileType::xlsx) {
      auto workbook = OutputWorkbook::create(dir.file("run.xlsx"));
      EXPECT_TRUE(workbook.has_value());
      project.outputWorkbook.emplace(std::move(*workbook));
    }
  }

  // The single cell holds the number of hypertables added before this one: 0 for the first, 1 for
  // the second. A value in the output thus tells which hypertable it came from, even when others
  // were skipped.
  void add(const std::string& name, HypertableKind kind) {
    Hypertable hypertable = makeHypertable(kind, {{"x", DataType::i64}}, {1});
    fillColumn<std::int64_t>(hypertable, "x", {static_cast<std::int64_t>(project.hypertables.size())});
    project.hypertables.put(name, std::move(hypertable));
  }

  // The name must have been added before, since the result of the lookup is dereferenced without a
  // check.
  Result<void> write(const std::string& name) {
    return writeHypertable(project, name, *project.hypertables.find(name));
  }

  // Resetting the workbook closes it and completes the file, so the dump has to follow. Nothing
  // more can be written to the workbook after this call.
  std::string closeAndDump() {
    project.outputWorkbook.reset();
    return test::dumpXlsx(dir.file("run.xlsx"));
  }
};

// A worksheet name may have 31 characters: name31 keeps its own, and the names of 36 and 32
// characters get short ones. "a" is in use and "b" clashes with "B", because worksheet names
// ignore letter case, so the first free names are "c" and "d".
TEST(HypertableWriter, LongNamesGetShortWorksheetNamesNoWorksheetUses) {
  WriterFixture fixture(OutputFileType::xlsx);
  const std::string longTable(32, 'L');
  const std::string longVtable = "carvm." + std::string(30, 'v');
  const std::string name31(31, 'n');
  fixture.add("a", HypertableKind::table);
  fixture.add(longVtable, HypertableKind::vtable);
  fixture.add("B", HypertableKind::table);
  fixture.add(longTable, HypertableKind::table);
  fixture.add(name31, HypertableKind::table);
  for (const auto& [name, hypertable] : fixture.project.hypertables) ASSERT_TRUE(fixture.write(name).has_value()) << name;
  // The skipped vtable still takes the first free short name.
  EXPECT_EQ(*fixture.project.sheetNames.find(longVtable), "c");
  EXPECT_EQ(*fixture.project.sheetNames.find(longTable), "d");
  EXPECT_EQ(fixture.project.sheetNames.size(), 2u);
  std::string dump = fixture.closeAndDump();
  EXPECT_EQ(dump,
            "sheet a\ntable a A1:A2\nA1 s 'x'\nA2 n 0\n"
            "sheet B\ntable B A1:A2\nA1 s 'x'\nA2 n 2\n"
            "sheet d\ntable " + longTable + " A1:A2\nA1 s 'x'\nA2 n 3\n"
            "sheet " + name31 + "\ntable " + name31 + " A1:A2\nA1 s 'x'\nA2 n 4\n");
}

// Zero-padding to 40 digits makes 30 distinct names past the 31-character limit. After the 26
// single letters the sequence goes on with two, aa to ad. The names are handed out even though the
// output is CSV and these inputs are skipped.
TEST(HypertableWriter, ShortNamesContinuePastZ) {
  WriterFixture fixture(OutputFileType::csv);
  for (int i = 0; i < 30; ++i) fixture.add(fmt::format("{:040}", i), HypertableKind::input);
  for (const auto& [name, hypertable] : fixture.project.hypertables) ASSERT_TRUE(fixture.write(name).has_value());
  std::string names;
  for (const auto& [name, shortName] : fixture.project.sheetNames) names += shortName + " ";
  EXPECT_EQ(names, "a b c d e f g h i j k l m n o p q r s t u v w x y z aa ab ac ad ");
}

// With both flags off the input and the vtable are passed over with success, no file and no log
// line. Once the flags are set, the same calls write them; the cell values 0, 1 and 2 follow the
// order in which they were added.
TEST(HypertableWriter, SkipRulesAndCsvFileNames) {
  WriterFixture fixture(OutputFileType::csv);
  fixture.add("in", HypertableKind::input);
  fixture.add("tab", HypertableKind::table);
  fixture.add("tab.v", HypertableKind::vtable);
  test::StandardErrorCapture capture;
  for (const char* name : {"in", "tab", "tab.v"}) ASSERT_TRUE(fixture.write(name).has_value());
  EXPECT_EQ(capture.text(), "info: Writing hypertable tab.\n");
  EXPECT_FALSE(test::exists(fixture.dir.file("run.in.csv")));
  EXPECT_FALSE(test::exists(fixture.dir.file("run.tab.v.csv")));
  EXPECT_EQ(test::readFile(fixture.dir.file("run.tab.csv")), "x\n1");

  fixture.project.writeAllInputs = true;
  fixture.project.writeAllVtables = true;
  for (const char* name : {"in", "tab.v"}) ASSERT_TRUE(fixture.write(name).has_value());
  EXPECT_EQ(test::readFile(fixture.dir.file("run.in.csv")), "x\n0");
  EXPECT_EQ(test::readFile(fixture.dir.file("run.tab.v.csv")), "x\n2");
}

TEST(HypertableWriter, RefusedWorksheetNamesEndTheRun) {
  struct Case {
    const char* first;
    const char* second;
  };
  // The first pair differs only in letter case, which worksheet names ignore; the second uses a
  // colon, which they may not contain. Short hypertable names are not replaced, so both cases end
  // in an error.
  for (Case c : {Case{"Sales", "sales"}, Case{"ok", "a:b"}}) {
    WriterFixture fixture(OutputFileType::xlsx);
    fixture.add(c.first, HypertableKind::table);
    fixture.add(c.second, HypertableKind::table);
    ASSERT_TRUE(fixture.write(c.first).has_value());
    // Capture begins after the first write, so the log holds the lines of the refused hypertable
    // alone. Only its beginning is compared, because the reason that follows differs between the
    // cases.
    test::StandardErrorCapture capture;
    auto written = fixture.write(c.second);
    std::string logged = capture.text();
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), Error::WorksheetNameInvalid);
    EXPECT_TRUE(logged.starts_with(fmt::format("info: Writing hypertable {}.\nerror: Could not add the worksheet '{}' "
                                               "for hypertable '{}': ",
                                               c.second, c.second, c.second)))
        << logged;
    // The refusal leaves the workbook usable: it can still be closed, and the worksheet written
    // before is in it.
    EXPECT_NE(fixture.closeAndDump().find(fmt::format("sheet {}\n", c.first)), std::string::npos);
  }
}

TEST(HypertableWriter, ExcelTablesTakeNamesExcelAccepts) {
  WriterFixture fixture(OutputFileType::xlsx);
  // Long names get short worksheet names, so these two can share a
  // workbook; their table names differ only in letter case.
  const std::string upper(32, 'L');
  const std::string lower(32, 'l');
  // "pv1" and "R1C1" read as cell references and "c" is reserved, so each gets an underscore in
  // front. For "pv1" that gives "_pv1", the name of a hypertable written later, so it becomes
  // "_pv1_2" and the later one keeps its own. The choice therefore looks at all hypertables in the
  // project, not just those already written.
  const std::vector<std::string> names = {"pv1", "R1C1", "c", "_pv1", upper, lower};
  for (const std::string& name : names) fixture.add(name, HypertableKind::table);
  test::StandardErrorCapture capture;
  for (const std::string& name : names) ASSERT_TRUE(fixture.write(name).has_value()) << name;
  EXPECT_EQ(capture.text(),
            "info: Writing hypertable pv1.\n"
            "warning: Excel does not accept 'pv1' as a table name; the Excel table of hypertable 'pv1' is named "
            "'_pv1_2'.\n"
            "info: Writing hypertable R1C1.\n"
            "warning: Excel does not accept 'R1C1' as a table name; the Excel table of hypertable 'R1C1' is named "
            "'_R1C1'.\n"
            "info: Writing hypertable c.\n"
            "warning: Excel does not accept 'c' as a table name; the Excel table of hypertable 'c' is named '_c'.\n"
            "info: Writing hypertable _pv1.\n"
            "info: Writing hypertable " + upper + ".\n"
            "info: Writing hypertable " + lower + ".\n"
            "warning: Excel table names ignore letter case, and '" + upper + "' is taken; the Excel table of "
            "hypertable '" + lower + "' is named '" + lower + "_2'.\n");
  // Worksheets keep the hypertable names.
  EXPECT_EQ(fixture.closeAndDump(),
            "sheet pv1\ntable _pv1_2 A1:A2\nA1 s 'x'\nA2 n 0\n"
            "sheet R1C1\ntable _R1C1 A1:A2\nA1 s 'x'\nA2 n 1\n"
            "sheet c\ntable _c A1:A2\nA1 s 'x'\nA2 n 2\n"
            "sheet _pv1\ntable _pv1 A1:A2\nA1 s 'x'\nA2 n 3\n"
            "sheet a\ntable " + upper + " A1:A2\nA1 s 'x'\nA2 n 4\n"
            "sheet b\ntable " + lower + "_2 A1:A2\nA1 s 'x'\nA2 n 5\n");
}

TEST(HypertableWriter, TextTheWorkbookCannotHoldDiscardsIt) {
  WriterFixture fixture(OutputFileType::xlsx);
  // Placed after the fixture has created its workbook for this same path, so the content can
  // survive only if the workbook writes nothing here before it is closed, and nothing at all once
  // it is discarded.
  test::writeFile(fixture.dir.file("run.xlsx"), "an earlier workbook");
  fixture.add("first", HypertableKind::table);
  Hypertable people = makeHypertable(HypertableKind::table, {{"nm", DataType::string}}, {2});
  // The second text is Latin-1, where é is the single byte \xE9, and so is not valid UTF-8. The
  // message counts rows from 1 and therefore names row 2.
  fillColumn<StringCell>(people, "nm", {StringCell::fromText("Dupont"), StringCell::fromText("Soci\xE9t\xE9")});
  fixture.project.hypertables.put("people", std::move(people));
  ASSERT_TRUE(fixture.write("first").has_value());
  test::StandardErrorCapture capture;
  auto written = fixture.write("people");
  std::string logged = capture.text();
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), Error::OutputTextInvalid);
  EXPECT_EQ(logged,
            "info: Writing hypertable people.\n"
            "error: The text 'Soci\\xe9t\\xe9' of hypertable 'people', column 'nm', row 2 is not valid UTF-8, and an "
            "xlsx workbook holds UTF-8 only. Save the input as UTF-8 or use --out-ft csv.\n");
  // Resetting would normally complete the file, as in closeAndDump. After the failed write it must
  // leave the earlier workbook as it was, although "first" had been written successfully.
  fixture.project.outputWorkbook.reset();
  EXPECT_EQ(test::readFile(fixture.dir.file("run.xlsx")), "an earlier workbook");
}

// Cells and names follow different rules: a control character passes in a cell and is refused in a
// hypertable or column name. U+FFFF is well-formed UTF-8 but not a character XML allows. The
// workbook kind changes only the advice at the end, --out-ft csv for output and --audit for an
// audit.
TEST(WorkbookText, NamesAndCellsAWorkbookCannotHold) {
  const struct {
    const char* name;
    const char* column;
    const char* cell;
    WorkbookKind kind;
    const char* message;  // empty: the text is accepted
  } cases[] = {
      {"t", "s", "ESC \x1b and tab \t stay: the library escapes them", WorkbookKind::output, ""},
      {"t", "s", "Soci\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", WorkbookKind::output, ""},
      {"t", "s", "no \xEF\xBF\xBF", WorkbookKind::output,
       "The text 'no \xEF\xBF\xBF' of hypertable 't', column 's', row 1 holds the character U+FFFF, which an xlsx "
       "workbook cannot hold. Change the text or use --out-ft csv."},
      {"t", "s", "Soci\xE9t\xE9", WorkbookKind::audit,
       "The text 'Soci\\xe9t\\xe9' of hypertable 't', column 's', row 1 is not valid UTF-8, and an xlsx workbook "
       "holds UTF-8 only. Save the input as UTF-8 or run without --audit."},
      {"t", "pr\xE9nom", "", WorkbookKind::output,
       "The name of column 'pr\\xe9nom' of hypertable 't' is not valid UTF-8, and an xlsx workbook holds UTF-8 only. "
       "Save the module as UTF-8 or use --out-ft csv."},
      {"t", "a\x1b[2Jb", "", WorkbookKind::output,
       "The name of column 'a\\x1b[2Jb' of hypertable 't' holds the control character \\x1b, which an xlsx workbook "
       "cannot hold. Rename it or use --out-ft csv."},
      {"t\tx", "s", "", WorkbookKind::audit,
       "The name of hypertable 't\\x09x' holds the control character \\x09, which an xlsx workbook cannot hold. "
       "Rename it or run without --audit."},
  };
  for (const auto& c : cases) {
    Hypertable table = Hypertable::init(HypertableKind::table);
    ASSERT_TRUE(table.addColumn(c.column, DataType::string).has_value());
    // The column has no cell to assign until the table has been given its one row, so this comes
    // before the text is stored.
    ASSERT_TRUE(table.reshape({1}).has_value());
    table.findColumn(c.column)->as<StringCell>()[0] = StringCell::fromText(c.cell);
    test::StandardErrorCapture capture;
    auto checked = checkWorkbookText(c.name, table, c.kind);
    std::string logged = capture.text();
    // Accepted text must also leave the log empty, so a stray warning fails the case too.
    if (std::string_view(c.message).empty()) {
      EXPECT_TRUE(checked.has_value()) << logged;
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_EQ(checked.error(), Error::OutputTextInvalid);
      EXPECT_EQ(logged, "error: " + std::string(c.message) + "\n");
    }
  }
}

TEST(HypertableWriter, CsvFileNamesStayInTheOutputDirectory) {
  const struct {
    // A std::string, because one name holds a NUL byte: its length of 3 is given explicitly, as a
    // plain C string would end after the "a". The first name, put after "run.", would give
    // run./../../victim.csv, which leads out of the output directory.
    std::string name;
    const char* message;  // empty: written
  } cases[] = {
      {"/../../victim", "Hypertable '/../../victim' cannot be written as a CSV file: its name holds a '/', which a file "
                        "name cannot hold."},
      {std::string("a\0b", 3), "Hypertable 'a\\x00b' cannot be written as a CSV file: its name holds a NUL byte, "
                               "which a file name cannot hold."},
      {"a\\..\\..\\x", ""},  // a '\\' is part of the file name, and makes no directory
  };
  for (const auto& c : cases) {
    WriterFixture fixture(OutputFileType::csv);
    fixture.add(c.name, HypertableKind::table);
    test::StandardErrorCapture capture;
    // The names are checked twice, once for the whole project and once inside the write. The write
    // must refuse on its own, so it does not depend on the caller having made the first check.
    auto checked = checkCsvFileNames(fixture.project);
    auto written = fixture.write(c.name);
    std::string logged = capture.text();
    if (*c.message == '\0') {
      EXPECT_TRUE(checked.has_value());
      EXPECT_TRUE(written.has_value());
      EXPECT_EQ(test::readFile(fixture.dir.file("run." + c.name + ".csv")), "x\n0");
    } else {
      EXPECT_EQ(checked.error(), Error::OutputFileNameInvalid);
      EXPECT_EQ(written.error(), Error::OutputFileNameInvalid);
      const std::string line = "error: " + std::string(c.message) + "\n";
      // The same error line appears twice, once from each check. The write announces the
      // hypertable before it looks at the name, so the info line stands between them, with the NUL
      // byte shown escaped.
      EXPECT_EQ(logged, line + "info: Writing hypertable " + escapedText(c.name) + ".\n" + line);
    }
    // Lists what is really in the output directory, which started empty because a CSV fixture
    // opens no workbook. An accepted name leaves exactly one entry, so its backslashes made no
    // directory, and a refused one leaves no file or directory behind.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.dir.path())) {
      entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries.size(), *c.message == '\0' ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace keelo

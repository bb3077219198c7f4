// CSV input files read into an input's hypertable.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/csv_reader.hpp"
#include "io_test_support.hpp"

namespace keelo {
namespace {

using namespace std::string_literals;

// Writes small CSV files to a temporary directory, reads each with readCsvInput into a hypertable
// prepared from an input definition, and compares the resulting cells or the logged error.
// abcDefinition gives the declaration shared by the general tests, and rowsOf turns a hypertable
// of that form into plain rows that gtest can compare and print. The loops make a new hypertable
// for each case, so no cell or shape is left over from the case before. The failure tests capture
// standard error around the read and compare its whole text, the info line included.
struct Row {
  std::int64_t a;
  std::string b;
  double c;
  // Compares c exactly, with no tolerance, and a NaN in c would make a row unequal even to itself.
  friend bool operator==(const Row&, const Row&) = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in Row's namespace; otherwise a
// failed comparison shows a Row as raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << "{" << row.a << ", '" << row.b << "', " << row.c << "}"; }

// The failure cases depend on this order: a header of b,x is reported as lacking 'a, c', and where
// b and c are both named twice the message is about b.
InputDefinition abcDefinition() {
  return test::makeInputDefinition({{"a", DataType::i64}, {"b", DataType::string}, {"c", DataType::f64}});
}

std::vector<Row> rowsOf(const Hypertable& hypertable) {
  std::vector<Row> rows;
  // The lookups are dereferenced unchecked, so the hypertable must have columns a, b and c of
  // exactly these types, as one made from abcDefinition has.
  const auto& a = hypertable.findColumn("a")->as<std::int64_t>();
  const auto& b = hypertable.findColumn("b")->as<StringCell>();
  const auto& c = hypertable.findColumn("c")->as<double>();
  // The text is copied into a std::string, so the returned rows stay valid after the hypertable is
  // gone.
  for (std::uint64_t r = 0; r < hypertable.rowCount(); ++r) rows.push_back({a[r], std::string(b[r].text()), c[r]});
  return rows;
}

// Several cases spell the same two rows in different ways and share one expected value. The others
// settle which lines count as rows and which cells keep their zero value.
TEST(CsvReader, ReadsRowsIntoTheDeclaredColumns) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Row> rows;
  };
  const std::vector<Row> two = {{1, "x", 1.5}, {2, "y", 2.5}};
  // Far more than the 256 bytes that column b is expected to keep: a string cell that is too long
  // is cut, not refused. The same text also fills the undeclared column d, where its length must
  // not matter.
  const std::string longCell(2000, 'z');
  // A line of nothing but commas, or a blank one, is a row of zero values only if a line with some
  // content follows. In the case of commas alone, seven lines follow the header: the ',,' between
  // the rows of 1 and 2 counts, the last four do not, which leaves three rows. A quoted empty
  // field is content, so ',""' near the end stays a row while the ',,' after it is dropped.
  const Case cases[] = {
      {"LF, no final line end", "a,b,c\n1,x,1.5\n2,y,2.5", two},
      {"CR LF with a final line end", "a,b,c\r\n1,x,1.5\r\n2,y,2.5\r\n", two},
      {"byte-order mark", "\xEF\xBB\xBF" "a,b,c\n1,x,1.5\n2,y,2.5\n", two},
      {"other order and undeclared columns", "c,extra,b,a\r\n1.5,zz,x,1\r\n2.5,,y,2\r\n", two},
      {"blank lines inside count, at the end not", "a,b,c\n1,x,1.5\n\n2,y,2.5\n\n\r\n\n", {{1, "x", 1.5}, {0, "", 0}, {2, "y", 2.5}}},
      {"short rows keep zero values", "a,b,c\n1\n2,y", {{1, "", 0}, {2, "y", 0}}},
      {"empty fields beyond the header are ignored", "a,b,c\n1,x,1.5,,\r\n2,y,2.5,\n", two},
      {"a last line of two fields and a comma", "a,b,c\n1,x,", {{1, "x", 0}}},
      {"empty cells", "a,b,c\n,,\n2,,", {{0, "", 0}, {2, "", 0}}},
      {"lines of commas alone count inside, at the end not", "a,b,c\n1,x,1.5\n,,\n2,y,2.5\r\n,,\r\n\n,,,,,\n,",
       {{1, "x", 1.5}, {0, "", 0}, {2, "y", 2.5}}},
      {"only the CR of the line end is dropped", "a,b,c\r\r\n1,x\r\r\n", {{1, "x\r", 0}}},
      {"a quote inside an unquoted field is an ordinary byte", "a,b,c\n1,x\"y\"z,2\n2,y\",3", {{1, "x\"y\"z", 2}, {2, "y\"", 3}}},
      {"quoted fields hold commas, doubled quotes and line breaks",
       "a,b,c\n1,\"Smith, John\",1.5\n\"2\",\"say \"\"hi\"\"\",\"2.5\"\r\n3,\"two\nlines\r\nand a lone \r\",\"\"\n",
       {{1, "Smith, John", 1.5}, {2, "say \"hi\"", 2.5}, {3, "two\nlines\r\nand a lone \r", 0}}},
      {"quoted header names", "\"a\",\"b\",\"c\"\r\n1,x,1.5\r\n2,y,2.5", two},
      {"an empty quoted field is a row at the end, commas in quotes are data", "a,b,c\n1,\",\n,\",1\n,\"\"\n,,\n",
       {{1, ",\n,", 1}, {0, "", 0}}},
      {"a quoted last field without a line end", "a,b,c\n1,x,\"1.5\"", {{1, "x", 1.5}}},
      {"an undeclared header name twice is not read", "x,a,b,x,c\n7,1,x,8,1.5\n,2,y,,2.5", two},
      {"long cells", "a,b,c,d\n1," + longCell + ",1.5," + longCell, {{1, std::string(256, 'z'), 1.5}}},
      {"header only", "a,b,c", {}},
      {"header only with a line end", "a,b,c\r\n", {}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file("in.csv");
    // Each case overwrites the same file, so it has to be written before the read in every pass.
    test::writeFile(path, c.bytes);
    InputDefinition definition = abcDefinition();
    Hypertable hypertable = test::inputHypertable(definition);
    auto read = readCsvInput(hypertable, definition, path);
    // An ASSERT leaves the whole test, not just this pass of the loop, so the cases after a failed
    // read do not run; the trace above tells which one stopped it.
    ASSERT_TRUE(read.has_value()) << errorName(read.error());
    ASSERT_TRUE(hypertable.shape().has_value());
    // The braces make a vector of one element that holds the row count, not a vector of that many
    // elements. A file with only a header must therefore give the shape {0}, which is a shape and
    // not the lack of one.
    EXPECT_EQ(*hypertable.shape(), std::vector<std::uint64_t>{c.rows.size()});
    EXPECT_EQ(rowsOf(hypertable), c.rows);
  }
}

TEST(CsvReader, DateColumnsUseTheirOwnInformatInLocalTime) {
  // Only dmy gets an informat; iso falls back to the default, year first.
  InputDefinition definition =
      test::makeInputDefinition({{"iso", DataType::date}, {"dmy", DataType::date}}, {{"dmy", "%d/%m/%Y"}});
  test::TempDir dir;
  std::string path = dir.file("dates.csv");
  // The header lists dmy before iso, against the declared order, so an informat matched by
  // position instead of by name would meet a date it cannot read. The line with a lone comma is a
  // row because a line with content follows it.
  test::writeFile(path, "dmy,iso\r\n15/01/2024,2024-01-15\r\n,\r\n15/01/2024,\r\n");
  // 1705276800 is midnight of 2024-01-15 in UTC. Tokyo is nine hours ahead and reaches that
  // midnight 32400 seconds earlier, so there the expected value is 1705244400.
  for (auto [zone, offset] : {std::pair{"UTC", 0}, std::pair{"Asia/Tokyo", 9 * 3600}}) {
    // Has to be in place before the read, since a date cell stands for midnight in the local zone
    // at the time it is parsed.
    test::TimeZone tz(zone);
    Hypertable hypertable = test::inputHypertable(definition);
    ASSERT_TRUE(readCsvInput(hypertable, definition, path).has_value());
    const auto& iso = hypertable.findColumn("iso")->as<Date>();
    const auto& dmy = hypertable.findColumn("dmy")->as<Date>();
    EXPECT_EQ(static_cast<std::int64_t>(iso[0]), 1705276800 - offset) << zone;
    EXPECT_EQ(static_cast<std::int64_t>(dmy[0]), 1705276800 - offset) << zone;
    // An empty date cell stays 0 in both zones; the offset is not applied to it.
    EXPECT_EQ(static_cast<std::int64_t>(iso[1]), 0) << zone;
  }
}

TEST(CsvReader, FailuresNameTheFileRowAndColumn) {
  struct Case {
    const char* what;
    // A plain literal is converted only up to its first NUL byte, so the case with a NUL in a cell
    // needs the s suffix, which keeps the full length.
    std::string bytes;
    Error error;
    std::string message;  // after the "Reading file" line; {path} is replaced
  };
  const Case cases[] = {
      {"missing columns in declaration order", "b,x\n1,2\n", Error::InputFileColumnNotFound,
       "error: Missing columns from input '{path}'': a, c\n"},
      {"a header name with a trailing space", "a ,b,c\n", Error::InputFileColumnNotFound,
       "error: Missing columns from input '{path}'': a\n"},
      {"CR-only line ends are no line ends", "a,b,c\r1,x,1.5\r", Error::InputFileColumnNotFound,
       "error: Missing columns from input '{path}'': c\n"},
      {"a declared column named twice", "a,b,c,a\n1,x,1.5,\n2,y,2.5,9\n", Error::InputProblemWithHeaders,
       "error: Column 'a' is named twice in the header of file '{path}' at line 1, fields 1 and 4.\n"},
      {"the first column named twice in declaration order, at its first repeat", "c,b,\"c\",a,b,b\n",
       Error::InputProblemWithHeaders,
       "error: Column 'b' is named twice in the header of file '{path}' at line 1, fields 2 and 5.\n"},
      {"a missing column comes before one named twice", "a,a,b\n", Error::InputFileColumnNotFound,
       "error: Missing columns from input '{path}'': c\n"},
      {"integer with a point", "a,b,c\n1,x,1.5\n5.0,y,2\n", Error::InvalidCharacter,
       "error: Invalid .i64 value '5.0' in file '{path}' at line 3, column 'a'.\n"},
      {"number with a stray CR", "a,b,c\n1,x,1.5\r", Error::InvalidCharacter,
       "error: Invalid .f64 value '1.5\\x0d' in file '{path}' at line 2, column 'c'.\n"},
      {"integer out of range", "c,a,b\n1,99999999999999999999\n", Error::Overflow,
       "error: Value '99999999999999999999' is out of range for .i64 in file '{path}' at line 2, column 'a'.\n"},
      {"long cells are quoted in part", "a,b,c\n" + std::string(100, '7') + "x,,\n", Error::InvalidCharacter,
       "error: Invalid .i64 value '" + std::string(64, '7') + "...' in file '{path}' at line 2, column 'a'.\n"},
      {"lines counted through quoted line breaks", "a,b,c\n1,\"two\r\nlines\",1.5\n2.5,y,2\n", Error::InvalidCharacter,
       "error: Invalid .i64 value '2.5' in file '{path}' at line 4, column 'a'.\n"},
      {"a cell named at the line it starts on", "a,b,c\n1,\"x\ny\",bad\n", Error::InvalidCharacter,
       "error: Invalid .f64 value 'bad' in file '{path}' at line 3, column 'c'.\n"},
      {"a string cell holding a NUL byte", "a,b,c\n1,x\0y,1.5\n"s, Error::InvalidCharacter,
       "error: Invalid .string value 'x\\x00y' in file '{path}' at line 2, column 'b'.\n"},
      {"a quoted number keeps what follows its quote inside", "a,b,c\n\"1 \",x,2\n", Error::InvalidCharacter,
       "error: Invalid .i64 value '1 ' in file '{path}' at line 2, column 'a'.\n"},
      {"a value beyond the header", "a,b,c\n1,x,1.5,,\n2,y,2.5,,extra\n", Error::InputFileCsvParsingFailed,
       "error: Value 'extra' beyond the 3 header names in file '{path}' at line 3.\n"},
      {"a value beyond the header after quoted line breaks", "a,b,c\n1,\"x\n\ny\",1.5\n2,y,2.5,\"\",z\n",
       Error::InputFileCsvParsingFailed, "error: Value 'z' beyond the 3 header names in file '{path}' at line 5.\n"},
      {"text after a closing quote", "a,b,c\n1,\"ab\"c,2\n", Error::InputFileCsvParsingFailed,
       "error: Unexpected text after the closing quote of a field in file '{path}' at line 2.\n"},
      {"a blank after a closing quote on a later line", "a,b,c\n1,\"a\nb\" ,2\n", Error::InputFileCsvParsingFailed,
       "error: Unexpected text after the closing quote of a field in file '{path}' at line 3.\n"},
      {"a lone CR after a closing quote", "a,b,c\n1,\"ab\"\r", Error::InputFileCsvParsingFailed,
       "error: Unexpected text after the closing quote of a field in file '{path}' at line 2.\n"},
      {"a quote never closed", "a,b,c\n1,x,1.5\n2,\"open,3\n3,y,2\n", Error::InputFileCsvParsingFailed,
       "error: Quoted field without a closing quote in file '{path}' at line 3.\n"},
      {"a doubled quote does not close", "a,b,c\n1,\"ab\"\"", Error::InputFileCsvParsingFailed,
       "error: Quoted field without a closing quote in file '{path}' at line 2.\n"},
      {"a header quote never closed", "a,\"b,c\n1,2,3\n", Error::InputFileCsvParsingFailed,
       "error: Quoted field without a closing quote in file '{path}' at line 1.\n"},
      {"quote faults come before any cell", "a,b,c\nbad,x,1\n1,\"x\"y\n", Error::InputFileCsvParsingFailed,
       "error: Unexpected text after the closing quote of a field in file '{path}' at line 3.\n"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file("bad.csv");
    test::writeFile(path, c.bytes);
    InputDefinition definition = abcDefinition();
    Hypertable hypertable = test::inputHypertable(definition);
    // Started after the setup, so that the captured text holds just what the read logs.
    test::StandardErrorCapture capture;
    auto read = readCsvInput(hypertable, definition, path);
    std::string logged = capture.text();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
    std::string expected = "info: Reading file '" + path + "'.\n" + c.message;
    // Replaces one placeholder of six characters, so a message needs exactly one {path}. With
    // none, find returns npos and replace throws std::out_of_range.
    expected.replace(expected.find("{path}"), 6, path);
    EXPECT_EQ(logged, expected);
  }
}

// Dates that do not exist, and dates with more after them than the format
// reads, get the message of a cell that does not match.
TEST(CsvReader, DateCellsThatDoNotMatchOrDoNotExistAreErrors) {
  test::TimeZone tz("Asia/Tokyo");
  // No informat is given, so the default applies, and the message is expected to name it as
  // '%Y-%m-%d'.
  InputDefinition definition = test::makeInputDefinition({{"d", DataType::date}});
  test::TempDir dir;
  for (const char* cell : {"15/01/2024", "2024-02-30", "2023-02-29", "2024-13-01", "2024-00-10",
                           "2024-01-15abc", "2024-01-15 10:00"}) {
    SCOPED_TRACE(cell);
    std::string path = dir.file("d.csv");
    test::writeFile(path, std::string("d\n2024-02-29\n") + cell + "\n");
    Hypertable hypertable = test::inputHypertable(definition);
    test::StandardErrorCapture capture;
    auto read = readCsvInput(hypertable, definition, path);
    std::string logged = capture.text();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), Error::InvalidDateFormat);
    EXPECT_EQ(logged, "info: Reading file '" + path + "'.\nerror: Invalid date '" + cell +
                          "' for format '%Y-%m-%d' in file '" + path + "' at line 3, column 'd'.\n");
  }
}

TEST(CsvReader, MissingFileIsReportedWithItsPath) {
  InputDefinition definition = abcDefinition();
  Hypertable hypertable = test::inputHypertable(definition);
  test::TempDir dir;
  // Nothing is written at this path, so opening it fails.
  std::string path = dir.file("absent.csv");
  test::StandardErrorCapture capture;
  auto read = readCsvInput(hypertable, definition, path);
  std::string logged = capture.text();
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), Error::FileNotFound);
  EXPECT_EQ(logged, "info: Reading file '" + path + "'.\nerror: Failed to open file '" + path + "': No such file or directory.\n");
  // A file that cannot be opened leaves the shape unset, which tells this apart from a file with
  // only a header, whose shape is {0}.
  EXPECT_FALSE(hypertable.shape().has_value());
}

}  // namespace
}  // namespace keelo

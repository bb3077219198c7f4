// Runs of the built keelo binary: modules of inputs and python blocks,
// written back as xlsx, CSV and console listings.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io_test_support.hpp"
#include "support/run_keelo.hpp"

namespace keelo {
namespace {

using test::runKeelo;
using test::KeeloRun;

// Each test lays out a module and the files it needs in a temporary directory, starts the keelo
// program there as a child process, and checks exit status, standard error or written files
// against literal text. runIn fixes what that text depends on: working directory, time zone and
// uncoloured messages. The expected messages follow the order of the run, in which one input is
// found, read and written before the next is searched for. PricesRun shares one module and one CSV
// file among its tests and repeats them per zone; the other tests build their own directories,
// often once per entry of a case table.
test::RunResult runIn(const std::string& directory, std::vector<std::string> args, const char* zone = "UTC") {
  KeeloRun run;
  run.args = std::move(args);
  run.workingDirectory = directory;
  // The zone goes to the child through its environment, so one test program can try the same run
  // in several zones without changing its own.
  run.env["TZ"] = zone;
  // The expected messages hold no colour codes; a single escape sequence in the output would fail
  // every comparison with the whole of standard error.
  run.env["NO_COLOR"] = "1";
  return runKeelo(run);
}

// One column of a console listing: a bar, a blank and the text padded to 16 characters.
// cell("qty") is "| qty" and 13 blanks, and the caller closes the line with "|\n". The text must
// not exceed 16 bytes: 16 - text.size() is unsigned, so a longer one would wrap to a huge count
// and std::string would throw.
std::string cell(std::string_view text) { return "| " + std::string(text) + std::string(16 - text.size(), ' '); }

// One date column has a format of its own and one has none, so both ways of reading a date are in
// play. The outputs are expected in the column order declared here, not in that of the CSV file.
constexpr const char* kPricesModule = R"(// prices as a shop exports them
input prices {
    columns: {
        day <date "%d/%m/%Y">;
        iso <date>;
        'Unit Price'n <float>;
        qty <int>;
        ok <bool>;
        label <string>;
    }
}
)";

// Another column order, an undeclared column, CR LF, a byte-order mark,
// empty cells, and a quoted field holding a comma.
constexpr const char* kPricesCsv =
    "\xEF\xBB\xBF"
    "qty,note,iso,Unit Price,ok,day,label\r\n"
    "3,x,2024-01-15,0.1,yes,31/12/2023,Widget\r\n"
    ",,,,,,\r\n"
    "-2,y,2024-02-29,1e20,False,01/03/2024,\"Bolt, M4\"\r\n";

// The parameter is the TZ value of the child. GoogleTest builds a new fixture for each test and
// zone, so three tests in two zones make six runs, none of which finds files that another one
// wrote.
class PricesRun : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    test::writeFile(dir.file("m.morl"), kPricesModule);
    // The line of commas stands between two filled rows and therefore counts as a row of zero
    // values. At the end of a file such a line is no row, as QuotedFieldsAndTrailingLinesOfCommas
    // shows. The undeclared column note appears in none of the outputs.
    test::writeFile(dir.file("prices.csv"), kPricesCsv);
  }
  // The start of standard error that the three tests share. The module is named as on the command
  // line, the input by the directory's path joined to its file name, so the text can be built only
  // once dir exists.
  std::string foundLines() const {
    return "info: Running m.morl\ninfo: Found file '" + dir.path() + "/prices.csv' for input 'prices'.\n" +
           "info: Reading file '" + dir.path() + "/prices.csv'.\n";
  }
  test::TempDir dir;
};

// The same calendar dates in every output and every zone.
TEST_P(PricesRun, CsvOutput) {
  auto result = runIn(dir.path(), {"run", "m.morl", "--wai", "--out-ft", "csv"}, GetParam());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError,
            foundLines() + "info: Writing hypertable prices.\ninfo: Completed run of m.morl.\n");
  // 31/12/2023 read with "%d/%m/%Y" becomes 2023-12-31, yes and False become true and false, and
  // an empty cell becomes 1970-01-01, 0, false or an empty text by the type of its column. 1e20 is
  // written out as a 1 with twenty zeros, where the listing has 1e+20. The last row ends without a
  // line feed.
  EXPECT_EQ(test::readFile(dir.file("m.prices.csv")),
            "day,iso,Unit Price,qty,ok,label\n"
            "2023-12-31,2024-01-15,0.1,3,true,Widget\n"
            "1970-01-01,1970-01-01,0,0,false,\n"
            "2024-03-01,2024-02-29,100000000000000000000,-2,false,\"Bolt, M4\"");
}

TEST_P(PricesRun, TerminalListing) {
  // Six columns are split into two blocks: five in columns 0 through 4, then label alone in 5
  // through 5, over the same three rows. The listing goes to standard error among the messages, so
  // it is part of the text compared here, and no "Writing hypertable" line comes with it.
  auto result = runIn(dir.path(), {"run", "m.morl", "--wai", "--out-ft", "term"}, GetParam());
  EXPECT_EQ(result.exitStatus, 0);
  // 1970-01-01 00:00 UTC is a local date of 1970-01-01 in every zone east of UTC.
  EXPECT_EQ(result.standardError,
            foundLines() + "\nprices columns 0 through 4\n" + cell("day") + cell("iso") + cell("Unit Price") +
                cell("qty") + cell("ok") + "|\n" + cell("2023-12-31") + cell("2024-01-15") + cell("0.1") + cell("3") +
                cell("true") + "|\n" + cell("1970-01-01") + cell("1970-01-01") + cell("0") + cell("0") + cell("false") +
                "|\n" + cell("2024-03-01") + cell("2024-02-29") + cell("1e+20") + cell("-2") + cell("false") + "|\n" +
                "\nprices columns 5 through 5\n" + cell("label") + "|\n" + cell("Widget") + "|\n" + cell("") + "|\n" +
                cell("Bolt, M4") + "|\n" + "info: Completed run of m.morl.\n");
  // The listing run leaves no log file, while XlsxOutput expects one under the same name. Together
  // the two checks tie the log to the output type.
  EXPECT_FALSE(test::exists(dir.file("LOG -- m.txt")));
}

TEST_P(PricesRun, XlsxOutput) {
  // No --out-ft is given, so this also checks that a run writes a workbook by default and names it
  // after the module.
  auto result = runIn(dir.path(), {"run", "m.morl", "--wai"}, GetParam());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError,
            foundLines() + "info: Writing hypertable prices.\ninfo: Completed run of m.morl.\n");
  // An empty date cell is moment zero shown in local time, which in Tokyo, nine hours ahead of
  // UTC, is 09:00:00. Dates read from text come out at midnight in both zones. GetParam() is a
  // const char*, and the std::string around it makes == compare the characters instead of the
  // pointers.
  std::string zeroDate = std::string(GetParam()) == "UTC" ? "1970-01-01T00:00:00" : "1970-01-01T09:00:00";
  // A1:F4 is six columns by one header and three data rows. The empty label of the second data row
  // gets no cell: after E3 the dump goes on with A4.
  EXPECT_EQ(test::dumpXlsx(dir.file("m.xlsx")),
            "sheet prices\n"
            "table prices A1:F4\n"
            "A1 s 'day'\nB1 s 'iso'\nC1 s 'Unit Price'\nD1 s 'qty'\nE1 s 'ok'\nF1 s 'label'\n"
            "A2 d 2023-12-31T00:00:00 [yyyy-mm-dd]\nB2 d 2024-01-15T00:00:00 [yyyy-mm-dd]\nC2 n 0.1\nD2 n 3\n"
            "E2 b True\nF2 s 'Widget'\n"
            "A3 d " + zeroDate + " [yyyy-mm-dd]\nB3 d " + zeroDate + " [yyyy-mm-dd]\nC3 n 0\nD3 n 0\nE3 b False\n"
            "A4 d 2024-03-01T00:00:00 [yyyy-mm-dd]\nB4 d 2024-02-29T00:00:00 [yyyy-mm-dd]\nC4 n 1e+20\nD4 n -2\n"
            "E4 b False\nF4 s 'Bolt, M4'\n");
  EXPECT_TRUE(test::exists(dir.file("LOG -- m.txt")));
}

// A zone west of UTC cannot simply be added: moment zero falls on 1969-12-31 there, while the
// expected listing has 1970-01-01, and zeroDate in XlsxOutput tells only these two zones apart.
INSTANTIATE_TEST_SUITE_P(Zones, PricesRun, ::testing::Values("UTC", "Asia/Tokyo"));

// A vtable below a level without rows has no cells: its listing is its
// header, as its CSV file is, and the run completes.
TEST(ListingRun, VtablesBelowALevelWithoutRowsListTheirHeader) {
  // listing is all that standard error holds between the "Running" and "Completed run" lines, so a
  // block too many or in another order fails the case.
  struct Case {
    const char* module;
    std::string listing;
  };
  // These are index columns, one for each level: a table has t, a vtable in it t and t1, and a
  // vtable one level deeper t2 as well. That is why a.v.w runs from column 0 through 3 with just
  // one column of its own, z.
  const std::string header = cell("t") + cell("t1");
  // In the first case a has no rows, so v has none under it although its nrows is 2. In the second
  // a has three rows but v has none, which leaves w empty, while a still lists rows 0 to 2. The
  // deepest vtable is listed first and the table that holds it last.
  const Case cases[] = {
      {"vtable v { nrows: 2; columns: { x <int>: 1; } }\n"
       "table a { nrows: 0; vtable: { source: v; } columns: { y <int>: 1; } }\n",
       "\na.v columns 0 through 2\n" + header + cell("x") + "|\n\na columns 0 through 1\n" + cell("t") + cell("y") +
           "|\n"},
      {"vtable w { nrows: 2; columns: { z <int>: 1; } }\n"
       "vtable v { nrows: 0; vtable: { source: w; } columns: { x <int>: 1; } }\n"
       "table a { nrows: 3; vtable: { source: v; } columns: { y <int>: 1; } }\n",
       "\na.v.w columns 0 through 3\n" + header + cell("t2") + cell("z") + "|\n\na.v columns 0 through 2\n" + header +
           cell("x") + "|\n\na columns 0 through 1\n" + cell("t") + cell("y") + "|\n" + cell("0") + cell("1") +
           "|\n" + cell("1") + cell("1") + "|\n" + cell("2") + cell("1") + "|\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeFile(dir.file("m.morl"), c.module);
    auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "term", "--wav"}, "Asia/Tokyo");
    EXPECT_EQ(result.exitStatus, 0) << c.module;
    EXPECT_EQ(result.standardError, "info: Running m.morl\n" + c.listing + "info: Completed run of m.morl.\n");
  }
}

TEST(InputRun, InputsAreNotWrittenWithoutWriteAllInputs) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"), kPricesModule);
  test::writeFile(dir.file("prices.csv"), kPricesCsv);
  auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "csv"});
  EXPECT_EQ(result.exitStatus, 0);
  // The message and the file are checked apart, so an input that is written silently fails the
  // test, and so does one that is announced but not written.
  EXPECT_EQ(result.standardError.find("Writing hypertable"), std::string::npos) << result.standardError;
  EXPECT_FALSE(test::exists(dir.file("m.prices.csv")));
}

// Worksheet names hold at most 31 bytes; the Excel table keeps the full name.
TEST(InputRun, LongInputNamesGetShortWorksheetNames) {
  test::TempDir dir;
  // One byte over the limit, so this name cannot serve as a worksheet name. The quoted name below
  // is 32 bytes long as well, while A fits and keeps its name.
  const std::string longName = "policy_values_by_issue_year_long";  // 32 bytes
  // A is declared after the first long name, yet that name already avoids "a". The short names
  // must therefore be chosen with the names of later inputs known, and not one by one as the
  // sheets are added.
  test::writeFile(dir.file("m.morl"), "input " + longName + " { columns: { v <int>; } }\n"
                                      "input A { columns: { v <int>; } }\n"
                                      "input 'second input name of 32 bytes ok'n { columns: { v <int>; } }\n");
  test::writeFile(dir.file(longName + ".csv"), "v\n1\n");
  test::writeFile(dir.file("A.csv"), "v\n2\n");
  test::writeFile(dir.file("second input name of 32 bytes ok.csv"), "v\n3\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--wai"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.standardError.ends_with("info: Completed run of m.morl.\n")) << result.standardError;
  // "a" is taken by the worksheet A (names compare without case), so the
  // first long name gets "b". Excel refuses a table name with blanks: that
  // table takes a name it accepts.
  EXPECT_EQ(test::dumpXlsx(dir.file("m.xlsx")),
            "sheet b\ntable " + longName + " A1:A2\nA1 s 'v'\nA2 n 1\n"
            "sheet A\ntable A A1:A2\nA1 s 'v'\nA2 n 2\n"
            "sheet c\ntable second_input_name_of_32_bytes_ok A1:A2\nA1 s 'v'\nA2 n 3\n");
  EXPECT_NE(result.standardError.find("info: Writing hypertable second input name of 32 bytes ok.\n"
                                      "warning: Excel does not accept 'second input name of 32 bytes ok' as a table "
                                      "name; the Excel table of hypertable 'second input name of 32 bytes ok' is named "
                                      "'second_input_name_of_32_bytes_ok'.\n"),
            std::string::npos)
      << result.standardError;
}

// The library's text quoted as the end of the message, with one full stop
// whether or not the library ends it with one.
TEST(InputRun, RefusedWorksheetNamesAreReportedInOneSentence) {
  // In the first case Sales is accepted and sales then collides with it, because the comparison
  // ignores case. In the second the colon alone is enough, and the first sheet fails.
  const struct {
    std::vector<std::string> inputs;  // quoted names; each reads "<name>.csv"
    std::string refused;
    std::string libraryText;
  } cases[] = {
      {{"Sales", "sales"}, "sales", "Worksheet name is already in use."},
      {{"a:b"}, "a:b", "Worksheet name cannot contain invalid characters: '[ ] : * ? / \\'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    test::TempDir dir;
    std::string module;
    std::string expected = "info: Running m.morl\n";
    // The expected text grows in module order. The refusal comes after the "Writing hypertable"
    // line of the refused name, so that name has to be the last in inputs; one declared after it
    // would add lines here that the run never prints.
    for (const std::string& name : c.inputs) {
      module += "input '" + name + "'n { columns: { v <int>; } }\n";
      test::writeFile(dir.file(name + ".csv"), "v\n1\n");
      expected += "info: Found file '" + dir.file(name + ".csv") + "' for input '" + name + "'.\n" +
                  "info: Reading file '" + dir.file(name + ".csv") + "'.\n" + "info: Writing hypertable " + name +
                  ".\n";
    }
    test::writeFile(dir.file("m.morl"), module);
    auto result = runIn(dir.path(), {"run", "m.morl", "--wai"});
    EXPECT_EQ(result.exitStatus, 1);
    // libraryText brings its own full stop and the line feed follows at once, so a second stop
    // added by the run would fail the comparison.
    EXPECT_EQ(result.standardError, expected + "error: Could not add the worksheet '" + c.refused +
                                        "' for hypertable '" + c.refused + "': " + c.libraryText +
                                        "\nerror: Got an error running m.morl: error.WorksheetNameInvalid\n");
  }
}

// The current directory first, then the module's, then the output directory.
TEST(InputRun, SearchOrder) {
  test::TempDir root;
  // The run starts in work and is given the module as ../mod/m.morl, which keeps the current
  // directory, the module's directory and the output directory apart.
  std::string work = root.file("work");
  // The module's directory as the run makes it absolute: not normalised.
  std::string moduleDir = work + "/../mod";
  test::writeFile(moduleDir + "/m.morl",
                  "input first { columns: { v <int>; } }\n"
                  "input second { columns: { v <int>; } }\n"
                  "input third { columns: { v <int>; } }\n");
  // The values tell which file was taken. first.csv holds 1 in the current directory and 2 beside
  // the module, so a 1 in the output proves the order. second.csv exists only beside the module,
  // and third.csv is a regular file only in out.
  test::writeFile(work + "/first.csv", "v\n1");
  test::writeFile(moduleDir + "/first.csv", "v\n2");
  test::writeFile(moduleDir + "/second.csv", "v\n3");
  test::writeFile(work + "/out/third.csv", "v\n4");
  test::writeFile(moduleDir + "/third.csv/placeholder", "");  // a directory of that name only

  // The module directory holds a directory named third.csv, which is taken
  // as the file and then fails to open.
  auto result = runIn(work, {"run", "../mod/m.morl", "--wai", "--out-ft", "csv", "--out-dir", "out"});
  EXPECT_NE(result.standardError.find("info: Found file '" + work + "/first.csv' for input 'first'.\n"),
            std::string::npos)
      << result.standardError;
  EXPECT_NE(result.standardError.find("info: Found file '" + moduleDir + "/second.csv' for input 'second'.\n"),
            std::string::npos)
      << result.standardError;
  EXPECT_NE(result.standardError.find("info: Found file '" + moduleDir + "/third.csv' for input 'third'.\n"
                                      "info: Reading file '" + moduleDir + "/third.csv'.\n"
                                      "error: Failed to open file '" + moduleDir + "/third.csv': Is a directory.\n"),
            std::string::npos)
      << result.standardError;
  EXPECT_TRUE(result.standardError.ends_with("error: Got an error running ../mod/m.morl: error.IsDir\n"))
      << result.standardError;
  // The first two inputs were written before the third one failed, and their files remain although
  // the run ended with an error.
  EXPECT_EQ(test::readFile(work + "/out/m.first.csv"), "v\n1");
  EXPECT_EQ(test::readFile(work + "/out/m.second.csv"), "v\n3");

  // Once the directory is gone, the search goes on to the output directory and finds third.csv
  // there. The message shows that path as --out-dir gave it, relative, unlike the full paths of
  // the other two inputs.
  std::filesystem::remove_all(moduleDir + "/third.csv");
  result = runIn(work, {"run", "../mod/m.morl", "--wai", "--out-ft", "csv", "--out-dir", "out"});
  EXPECT_NE(result.standardError.find("info: Found file 'out/third.csv' for input 'third'.\n"), std::string::npos)
      << result.standardError;
  EXPECT_EQ(test::readFile(work + "/out/m.third.csv"), "v\n4");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(InputRun, FileNamesMatchByteForByteAndLaterDeclarationsDoNotRun) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"),
                  "input extract { columns: { v <int>; } }\n"
                  "input later { columns: { v <int>; } }\n");
  // This name differs from the wanted extract.csv in its capital letter alone.
  test::writeFile(dir.file("Extract.csv"), "v\n1");
  test::writeFile(dir.file("later.csv"), "v\n2");
  auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "term", "--wai"});
  EXPECT_EQ(result.exitStatus, 1);
  // Two places are listed, not three: the current directory and the module's are the same here and
  // are named once, and '.' is the output directory when none is given. later.csv exists but no
  // line mentions it, so the run stopped at the first input.
  EXPECT_EQ(result.standardError,
            "info: Running m.morl\nerror: Failed to find file 'extract.csv' for input 'extract' in '" +
                dir.path() + "', '.'.\n"
            "error: Got an error running m.morl: error.FileNotFound\n");
}

TEST(InputRun, MissingColumnsAndBadCells) {
  // The messages hold the mark {path} where the path of the CSV file belongs, because the
  // temporary directory is made only inside the loop.
  struct Case {
    const char* csv;
    std::string message;
  };
  const Case cases[] = {
      {"a,x\n1,2\n", "error: Missing columns from input '{path}'': b, c\n"
                     "error: Got an error running m.morl: error.InputFileColumnNotFound\n"},
      {"a,b,c\n,2,3\n2024-01-05,5,6.5\n", "error: Invalid .i64 value '6.5' in file '{path}' at line 3, column 'c'.\n"
                                  "error: Got an error running m.morl: error.InvalidCharacter\n"},
      {"c,b,a\n1,2,2024-1-5\n1,2,2024/01/05\n",
       "error: Invalid date '2024/01/05' for format '%Y-%m-%d' in file '{path}' at line 3, column 'a'.\n"
       "error: Got an error running m.morl: error.InvalidDateFormat\n"},
      {"c,b,c,a\n1,x,2,2024-01-05\n4,y,,2024-01-06\n",
       "error: Column 'c' is named twice in the header of file '{path}' at line 1, fields 1 and 3.\n"
       "error: Got an error running m.morl: error.InputProblemWithHeaders\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeFile(dir.file("m.morl"), "input rec { columns: { a <date>; b <string>; c <int>; } }\n");
    test::writeFile(dir.file("rec.csv"), c.csv);
    auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "term"}, "Europe/Berlin");
    std::string path = dir.path() + "/rec.csv";
    std::string expected = "info: Running m.morl\ninfo: Found file '" + path + "' for input 'rec'.\ninfo: Reading file '" +
                           path + "'.\n" + c.message;
    // The 6 is the length of "{path}". Only the first mark is replaced, so a message can hold just
    // one; without any, find returns npos and replace throws std::out_of_range.
    expected.replace(expected.find("{path}"), 6, path);
    EXPECT_EQ(result.standardError, expected);
    EXPECT_EQ(result.exitStatus, 1);
  }
}

// A quoted field keeps its commas; lines of commas alone that spreadsheets
// leave at the end of a file are no rows, so a table over the input's rows
// and $rows see the two people only.
TEST(InputRun, QuotedFieldsAndTrailingLinesOfCommas) {
  test::TempDir dir;
  // The table has a row for each row of people, and n counts the whole column id. A trailing line
  // of commas taken as a row would thus show twice in m.per.csv: as an n above 2 and as an extra
  // line.
  test::writeFile(dir.file("m.morl"),
                  "input people { columns: { id <int>; nm <string>; city <string>; } }\n"
                  "table per { nrows: people; columns: { n <int>: $rows(people.id[:]); nm <string>: people.nm[t]; } }\n");
  // The second person has a comma, doubled quotation marks and a CR LF inside quoted fields. That
  // CR LF is text and is kept in the output, while those that end a row come out as a plain line
  // feed.
  test::writeFile(dir.file("people.csv"),
                  "id,nm,city\r\n1,\"Smith, John\",Paris\r\n2,\"O'Hara, \"\"Kit\"\"\",\"New\r\nYork\"\r\n,,\r\n,,\r\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "csv", "--wai"}, "Asia/Tokyo");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.standardError.ends_with("info: Completed run of m.morl.\n")) << result.standardError;
  EXPECT_EQ(test::readFile(dir.file("m.people.csv")),
            "id,nm,city\n1,\"Smith, John\",Paris\n2,\"O'Hara, \"\"Kit\"\"\",\"New\r\nYork\"");
  EXPECT_EQ(test::readFile(dir.file("m.per.csv")), "t,n,nm\n0,2,\"Smith, John\"\n1,2,\"O'Hara, \"\"Kit\"\"\"");
}

// What one run writes as CSV, another reads back to the same cells: writing
// them again gives the same bytes.
TEST(InputRun, CsvOutputReadsBackAsTheSameCells) {
  test::TempDir first;
  // Module string literals cannot hold a line feed: those come from an input.
  test::writeFile(first.file("m.morl"),
                  "input src { columns: { s <string>; } }\n"
                  "table tbl { nrows: 6; columns: {\n"
                  "  s <string>: [\"Doe, Jane\", 'say \"hi\"', \"lone\rCR\", \"  blanks  \", \"\", ',,'];\n"
                  "  x <float>: 0.1 * t;\n} }\n");
  // Four rows: two texts with line breaks, one that is a single quotation mark, written as four,
  // and one empty text. The explicit "" makes the last line a row, which a trailing line of bare
  // commas is not.
  test::writeFile(first.file("src.csv"), "s\n\"two\nlines\"\n\"cr lf\r\ninside\"\n\"\"\"\"\n\"\"\n");
  auto written = runIn(first.path(), {"run", "m.morl", "--out-ft", "csv", "--wai"});
  EXPECT_EQ(written.exitStatus, 0) << written.standardError;
  const std::string src = test::readFile(first.file("m.src.csv"));
  const std::string tbl = test::readFile(first.file("m.tbl.csv"));
  // An empty text that is the only field of its row is written as "", as without the quotes its
  // line would be blank. In tbl other fields surround it, and row 4 is simply 4,,0.4.
  EXPECT_EQ(src, "s\n\"two\nlines\"\n\"cr lf\r\ninside\"\n\"\"\"\"\n\"\"");
  // Quotes appear where a text holds a comma, a quotation mark or a line break, a lone CR
  // included; blanks at either end need none. 0.1 * 3 is not exactly 0.3 in binary, and all the
  // digits of 0.30000000000000004 are needed to read the same value back.
  EXPECT_EQ(tbl, "t,s,x\n0,\"Doe, Jane\",0\n1,\"say \"\"hi\"\"\",0.1\n2,\"lone\rCR\",0.2\n3,  blanks  ,"
                 "0.30000000000000004\n4,,0.4\n5,\",,\",0.5");

  test::TempDir second;
  // The index column t of the table is ordinary data in this run, so tbl has to declare it like
  // the others. The types repeat those of the first module, because another type could print the
  // same cell differently.
  test::writeFile(second.file("back.morl"),
                  "input src { columns: { s <string>; } }\n"
                  "input tbl { columns: { 't'n <int>; s <string>; x <float>; } }\n");
  test::writeFile(second.file("src.csv"), src);
  test::writeFile(second.file("tbl.csv"), tbl);
  auto readBack = runIn(second.path(), {"run", "back.morl", "--out-ft", "csv", "--wai"});
  EXPECT_EQ(readBack.exitStatus, 0) << readBack.standardError;
  EXPECT_EQ(test::readFile(second.file("back.src.csv")), src);
  EXPECT_EQ(test::readFile(second.file("back.tbl.csv")), tbl);
}

// The file, the line and what is wrong; the run fails.
TEST(InputRun, MalformedRowsAndDatesThatDoNotExistEndTheRun) {
  struct Case {
    const char* csv;
    std::string message;
  };
  const Case cases[] = {
      {"born,id,nm,city\n2024-01-05,1,Smith, John,Paris\n",
       "error: Value 'Paris' beyond the 4 header names in file '{path}' at line 2.\n"
       "error: Got an error running m.morl: error.InputFileCsvParsingFailed\n"},
      {"born,id,nm,city\n,1,\"Smith\nJohn\",Paris\n,2,\"Doe\" Jane,Rome\n",
       "error: Unexpected text after the closing quote of a field in file '{path}' at line 4.\n"
       "error: Got an error running m.morl: error.InputFileCsvParsingFailed\n"},
      {"born,id,nm,city\n,1,\"Smith, John,Paris\n,2,Doe,Rome\n",
       "error: Quoted field without a closing quote in file '{path}' at line 2.\n"
       "error: Got an error running m.morl: error.InputFileCsvParsingFailed\n"},
      {"id,nm,city,born\n1,\"Smith\nJohn\",Paris,2024-02-29\n2,Doe,Rome,2024-02-30\n",
       "error: Invalid date '2024-02-30' for format '%Y-%m-%d' in file '{path}' at line 4, column 'born'.\n"
       "error: Got an error running m.morl: error.InvalidDateFormat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    test::TempDir dir;
    test::writeFile(dir.file("m.morl"), "input people { columns: { id <int>; nm <string>; city <string>; born <date>; } }\n"
                                        "input later { columns: { v <int>; } }\n");
    test::writeFile(dir.file("people.csv"), c.csv);
    // This file is present and well formed, so the lack of messages about later shows that the run
    // had stopped, not that it had nothing to read.
    test::writeFile(dir.file("later.csv"), "v\n1\n");
    auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "term", "--wai"}, "Asia/Tokyo");
    std::string path = dir.path() + "/people.csv";
    std::string expected = "info: Running m.morl\ninfo: Found file '" + path +
                           "' for input 'people'.\ninfo: Reading file '" + path + "'.\n" + c.message;
    expected.replace(expected.find("{path}"), 6, path);
    EXPECT_EQ(result.standardError, expected);
    EXPECT_EQ(result.exitStatus, 1);
  }
}

// Python blocks run with python3 from the directory the run started in.
TEST(PythonRun, InlineAndSourceScriptsFeedALaterInput) {
  test::TempDir root;
  std::string work = root.file("work");
  // The script opens gen.csv by a relative name, and the file has to land in work for the input to
  // find it. The source path in the module is resolved from the module's directory instead, as
  // there is no scripts directory under work.
  test::writeFile(root.file("mod/scripts/make.py"),
                  "import sys\n"
                  "with open('gen.csv', 'w') as f:\n"
                  "    f.write('n,label\\n1,one\\n2,two\\n')\n"
                  "print('wrote gen.csv')\n"
                  "print('dropped', file=sys.stderr)\n");
  // The first line of the script is indented and the second is not, which python refuses as it
  // stands, so the run must strip the white space before the script. sys.stdin.read() returns only
  // at the end of input; the '' expected from it shows that the block gets an empty standard input
  // and does not wait.
  test::writeFile(root.file("mod/m.morl"),
                  "python hello {\n"
                  "    python_path: \"python3\";\n"
                  "    ```\n"
                  "    import sys\n"
                  "print('hello', repr(sys.stdin.read()))\n"
                  "    ```\n"
                  "}\n"
                  "python make { source: \"scripts/make.py\"; python_path: \"python3\"; }\n"
                  "input gen { columns: { n <int>; label <string>; } }\n");
  // Nothing else puts a file into work before the run, which needs that directory to start in.
  test::writeFile(work + "/.keep", "");
  auto result = runIn(work, {"run", "../mod/m.morl", "--wai", "--out-ft", "csv"});
  EXPECT_EQ(result.exitStatus, 0);
  // gen.csv exists only after make has run, so the declarations must be carried out in module
  // order. print ends its text with a line feed and the message adds another, hence the blank
  // lines. The word that make writes to standard error is missing because the block succeeds.
  EXPECT_EQ(result.standardError,
            "info: Running ../mod/m.morl\n"
            "info: Starting python block 'hello'\n"
            "info: hello ''\n\n"
            "info: Finished python block 'hello'\n"
            "info: Starting python block 'make'\n"
            "info: wrote gen.csv\n\n"
            "info: Finished python block 'make'\n"
            "info: Found file '" + work + "/gen.csv' for input 'gen'.\n"
            "info: Reading file '" + work + "/gen.csv'.\n"
            "info: Writing hypertable gen.\n"
            "info: Completed run of ../mod/m.morl.\n");
  EXPECT_EQ(test::readFile(work + "/m.gen.csv"), "n,label\n1,one\n2,two");
  std::string log = test::readFile(work + "/LOG -- m.txt");
  EXPECT_NE(log.find("[info] wrote gen.csv\n\n[info] Finished python block 'make'\n"), std::string::npos) << log;
}

TEST(PythonRun, Failures) {
  struct Case {
    const char* what;
    std::string block;
    std::string logged;  // after "Starting python block 'p'"
  };
  // A nonzero exit quotes standard error alone, so 'out' is not shown; if nothing was written
  // there, the status is named. A signal is named even when standard error has text: the flush
  // gets 'going' out before the kill. With sh as python_path, the source is run by a program other
  // than python. The long script fails because it is passed as a command-line argument, and Linux
  // commonly limits a single one to 128 KiB, less than its 200000 bytes.
  const Case cases[] = {
      {"exit status", "python_path: \"python3\"; ```import sys\nprint('out')\nsys.stderr.write('oops\\n')\nsys.exit(3)```",
       "error: Got an error in python block 'p':\nerror: oops\n\n"
       "error: Got an error running m.morl: error.PythonExecutionError\n"},
      {"exit status without standard error", "python_path: \"python3\"; ```import sys\nprint('out')\nsys.exit(3)```",
       "error: Python block 'p' exited with status 3 and wrote nothing to standard error.\n"
       "error: Got an error running m.morl: error.PythonExecutionError\n"},
      {"signal", "python_path: \"python3\"; ```import os, sys\nsys.stderr.write('going')\nsys.stderr.flush()\n"
       "os.kill(os.getpid(), 9)```",
       "error: Python block 'p' was killed by signal 9 (Killed).\n"
       "error: Got an error running m.morl: error.PythonExecutionError\n"},
      {"signal of a program that is no python", "python_path: \"sh\"; source: \"die.sh\";",
       "error: Python block 'p' was killed by signal 15 (Terminated).\n"
       "error: Got an error running m.morl: error.PythonExecutionError\n"},
      {"no interpreter", "python_path: \"no-such-python-keelo\"; ```print(1)```",
       "error: Python block 'p' could not find python installation at no-such-python-keelo. Ensure python is "
       "installed and/or assign the python_path appropriately.\n"
       "error: Got an error running m.morl: error.PythonInstallationNotFound\n"},
      // There, but it cannot start: the system's reason says why.
      {"an interpreter that is no program", "python_path: \"./die.sh\"; ```print(1)```",
       "error: Python block 'p' could not start python at ./die.sh: Permission denied.\n"
       "error: Got an error running m.morl: error.PythonInstallationNotFound\n"},
      {"a script longer than a command line holds",
       "python_path: \"python3\"; ```x = 1\n#" + std::string(200000, 'x') + "```",
       "error: Python block 'p' could not start python at python3: Argument list too long.\n"
       "error: Got an error running m.morl: error.PythonInstallationNotFound\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // There is no never.csv, so a run that went on after the failed block would add a message
    // about the missing file.
    test::writeFile(dir.file("m.morl"), "python p { " + c.block + " }\ninput never { columns: { v <int>; } }\n");
    // The file is written as plain text without execute permission. sh can still read and run it
    // as a source, but as python_path it is refused with "Permission denied". $$ is the shell's
    // own process id, so the script ends itself with signal 15.
    test::writeFile(dir.file("die.sh"), "kill -TERM $$\n");
    auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "term"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "info: Running m.morl\ninfo: Starting python block 'p'\n" + c.logged);
  }
}

// A python block's output is one message however long: the log file gets
// it whole, as the console does.
TEST(PythonRun, LongOutputReachesTheLogWhole) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"),
                  "python p { python_path: \"python3\"; ```print('a' * 2000)\nprint('b' * 100000)``` }\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "csv"});
  // Each print adds a line feed, which makes 2000 + 1 + 100000 + 1 = 102002 bytes. The different
  // letters show in which of the two lines a cut would fall.
  const std::string output = std::string(2000, 'a') + "\n" + std::string(100000, 'b') + "\n";
  EXPECT_EQ(result.standardError, "info: Running m.morl\ninfo: Starting python block 'p'\ninfo: " + output +
                                      "\ninfo: Finished python block 'p'\ninfo: Completed run of m.morl.\n");
  // The log holds the block's own messages only; the "Running" and "Completed run" lines go to the
  // console alone.
  EXPECT_EQ(test::readFile(dir.file("LOG -- m.txt")),
            "[info] Starting python block 'p'\n[info] " + output + "\n[info] Finished python block 'p'\n");
}

// Much output on standard error while standard output stays quiet must not
// stall the child.
TEST(PythonRun, BothStreamsAreDrainedTogether) {
  test::TempDir dir;
  // A Linux pipe holds 64 KiB by default. With 1000000 bytes on standard error, a parent that
  // first read standard output to its end would wait for a child that is itself blocked in its
  // write, and 'done' would never come.
  test::writeFile(dir.file("m.morl"),
                  "python p { python_path: \"python3\"; ```import sys\n"
                  "sys.stderr.write('e' * 1000000)\nsys.stderr.flush()\nprint('done')``` }\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "term"});
  // The million bytes are absent, since a block that succeeds has its standard error dropped.
  EXPECT_EQ(result.standardError,
            "info: Running m.morl\ninfo: Starting python block 'p'\ninfo: done\n\n"
            "info: Finished python block 'p'\ninfo: Completed run of m.morl.\n");
}

}  // namespace
}  // namespace keelo

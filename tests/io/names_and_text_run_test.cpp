// Runs of the built keelo binary whose names or text no output could hold
// as they are: a table name that would leave the output directory, text
// that is not UTF-8 in a workbook, strings cut to 256 bytes, control bytes
// on the console and in messages; and a console listing that standard
// error does not take.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo {
namespace {

using test::KeeloRun;
using test::runKeelo;

// East of UTC: dates play no part here, and must not start to.
test::RunResult runIn(const std::string& directory, std::vector<std::string> args,
                      const char* zone = "Asia/Tokyo") {
  KeeloRun run;
  run.args = std::move(args);
  run.workingDirectory = directory;
  run.env = {{"TZ", zone}, {"NO_COLOR", "1"}};
  return runKeelo(run);
}

std::vector<std::string> entriesUnder(const std::string& directory) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    entries.push_back(std::filesystem::relative(entry.path(), directory).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(CsvOutputNames, ATableNameThatWouldLeaveTheOutputDirectoryIsRefused) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"), "table '/../../victim'n { nrows: 2; columns: { x <float>: 1.5; } }\n");
  test::writeFile(dir.file("victim.csv"), "mine");
  auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "csv", "--out-dir", "out/sub"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(
      result.standardError,
      "info: Running m.morl\n"
      "error: Hypertable '/../../victim' cannot be written as a CSV file: its name holds a '/', which a file "
      "name cannot hold.\n"
      "error: Got an error running m.morl: error.OutputFileNameInvalid\n");
  // Only the log file: no out/victim.csv, no directory out/sub/m.
  EXPECT_EQ(entriesUnder(dir.path()),
            (std::vector<std::string>{"m.morl", "out", "out/sub", "out/sub/LOG -- m.txt", "victim.csv"}));
  EXPECT_EQ(test::readFile(dir.file("victim.csv")), "mine");
}

constexpr const char* kPeopleModule = R"(input people {
    columns: {
        id <int>;
        nm <string>;
    }
}

table copy {
    nrows: people;
    columns: {
        nm <string>: people.nm[t];
    }
}
)";

TEST(WorkbookText, TextThatIsNotUtf8RefusesTheWorkbook) {
  const struct {
    std::vector<std::string> options;
    std::string workbook;
    std::string logged;  // after the lines of the input search
  } cases[] = {
      {{},
       "m.xlsx",
       "info: Writing hypertable copy.\n"
       "error: The text 'Soci\\xe9t\\xe9' of hypertable 'copy', column 'nm', row 2 is not valid UTF-8, and "
       "an xlsx "
       "workbook holds UTF-8 only. Save the input as UTF-8 or use --out-ft csv.\n"},
      // The audit shows every input, and is written whatever the output type.
      {{"--audit", "--out-ft", "csv"},
       "m-audit.xlsx",
       "info: Writing hypertable copy.\n"
       "info: Starting audit\n"
       "error: The text 'Soci\\xe9t\\xe9' of hypertable 'people', column 'nm', row 2 is not valid UTF-8, and "
       "an xlsx "
       "workbook holds UTF-8 only. Save the input as UTF-8 or run without --audit.\n"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::writeFile(dir.file("m.morl"), kPeopleModule);
    // Latin-1, as many Windows tools save it.
    test::writeFile(dir.file("people.csv"), "id,nm\n1,Dupont\n2,Soci\xE9t\xE9\n");
    test::writeFile(dir.file(c.workbook), "an earlier workbook");
    std::vector<std::string> args = {"run", "m.morl"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto result = runIn(dir.path(), args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "info: Running m.morl\ninfo: Found file '" + dir.path() +
                                        "/people.csv' for input 'people'.\ninfo: Reading file '" +
                                        dir.path() + "/people.csv'.\n" + c.logged +
                                        "error: Got an error running m.morl: error.OutputTextInvalid\n");
    // Nothing broken is written: the earlier file stays as it was.
    EXPECT_EQ(test::readFile(dir.file(c.workbook)), "an earlier workbook");
  }
}

TEST(WorkbookText, LongTextIsCutAtACharacterAndControlBytesStayReadable) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"), "input texts { columns: { s <string>; } }\n");
  // 301 bytes: byte 256 is the second byte of an é.
  std::string accented = "x";
  for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";
  test::writeFile(dir.file("texts.csv"), "s\n" + accented + "\n\x1B[2J\tend\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--wai", "--audit"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string kept = accented.substr(0, 255);  // x and 127 whole characters
  for (const char* workbook : {"m.xlsx", "m-audit.xlsx"}) {
    EXPECT_EQ(test::malformedXlsxParts(dir.file(workbook)), "") << workbook;
    // The library writes ESC as _x001B_, which a spreadsheet reads back as
    // ESC; this openpyxl shows it as written.
    EXPECT_EQ(test::dumpXlsx(dir.file(workbook)),
              "sheet texts\ntable texts A1:A3\nA1 s 's'\nA2 s '" + kept + "'\nA3 s '_x001B_[2J\\tend'\n")
        << workbook;
  }
  // CSV output writes the bytes as they are.
  result = runIn(dir.path(), {"run", "m.morl", "--wai", "--out-ft", "csv"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(test::readFile(dir.file("m.texts.csv")), "s\n" + kept + "\n\x1B[2J\tend");
}

// A spreadsheet reads "_xHHHH_" in a workbook's texts and names as an
// escaped character ("_x0041_" as "A"): cells, header cells, table column
// names, sheet and table names and the formulas' strings show as written.
TEST(WorkbookText, TextThatReadsAsAnEscapeShowsAsWritten) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"),
                  "input texts { columns: { _x0042_ <string>; } }\n"
                  "table _x0041_ { nrows: texts; columns: { copy <string>: texts._x0042_[t]; "
                  "literal <string>: \"_x0043_\"; } }\n");
  test::writeFile(dir.file("texts.csv"), "_x0042_\n_x0041_\nab_x00e9__x0041_x0041_\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--wai", "--audit"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string texts =
      "sheet texts\ntable texts A1:A3\nA1 s '_x0042_'\nA2 s '_x0041_'\nA3 s 'ab_x00e9__x0041_x0041_'\n"
      "sheet _x0041_\ntable _x0041_ A1:C3\nA1 s 't'\nB1 s 'copy'\nC1 s 'literal'\n";
  EXPECT_EQ(test::dumpXlsx(dir.file("m.xlsx")),
            texts + "A2 n 0\nB2 s '_x0041_'\nC2 s '_x0043_'\n"
                    "A3 n 1\nB3 s 'ab_x00e9__x0041_x0041_'\nC3 s '_x0043_'\n");
  // Formulas are read as written.
  const std::string copy = "f '=INDEX( texts[_x0042_], _x0041_[[#This Row], [t]] + 1 )'\n";
  EXPECT_EQ(test::dumpXlsx(dir.file("m-audit.xlsx")),
            texts + "A2 n 0\nB2 " + copy + "C2 f '=\"_x0043_\"'\n" +
                "A3 n 1\nB3 " + copy + "C3 f '=\"_x0043_\"'\n");
  for (const char* workbook : {"m.xlsx", "m-audit.xlsx"}) {
    EXPECT_EQ(test::malformedXlsxParts(dir.file(workbook)), "") << workbook;
    const std::string faults = test::xlsxTableFaults(dir.file(workbook));
    EXPECT_TRUE(faults.starts_with("references ") && faults.find('\n') + 1 == faults.size()) << faults;
  }
}

// A worksheet name is at most 31 characters as the file holds it: a name of
// 28 that grows past 31 with its escapes takes a short name of the run.
TEST(WorkbookText, ASheetNameThatEscapesGrowPastTheLimitTakesAShortName) {
  test::TempDir dir;
  const std::string name = "_x0041__x0042__x0043__x0044_";
  test::writeFile(dir.file("m.morl"), "table " + name + " { nrows: 1; columns: { x <int>: 1; } }\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--audit"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string sheet = "sheet a\ntable " + name + " A1:B2\nA1 s 't'\nB1 s 'x'\nA2 n 0\n";
  EXPECT_EQ(test::dumpXlsx(dir.file("m.xlsx")), sheet + "B2 n 1\n");
  EXPECT_EQ(test::dumpXlsx(dir.file("m-audit.xlsx")), sheet + "B2 f '=1'\n");
}

TEST(ConsoleListing, ControlBytesAreShownEscaped) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"), "input texts { columns: { s <string>; } }\n");
  test::writeFile(dir.file("texts.csv"), "s\nclear \x1B[2J\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--wai", "--out-ft", "term"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "info: Running m.morl\ninfo: Found file '" + dir.path() +
                                      "/texts.csv' for input 'texts'.\ninfo: Reading file '" + dir.path() +
                                      "/texts.csv'.\n\ntexts columns 0 through 0\n| s               |\n"
                                      "| clear \\x1b[2J   |\ninfo: Completed run of m.morl.\n");
}

// The listing is the run's output: a listing that standard error does not
// take in full fails the run, whether the device is full or a file size
// limit cuts it short; one that fits is no failure.
TEST(ConsoleListing, AListingThatCannotBeWrittenInFullFailsTheRun) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"), "table rows { nrows: 200; columns: { x <float>: t * 1.5; } }\n");
  const auto full = runIn(dir.path(), {"run", "m.morl", "--out-ft", "term"});
  ASSERT_EQ(full.exitStatus, 0) << full.standardError;
  ASSERT_GT(full.standardError.size(), 4000u);
  const struct {
    const char* what;
    std::string standardErrorPath;
    std::optional<std::uint64_t> fileSizeLimit;
    int exitStatus;
  } cases[] = {
      {"full device", "/dev/full", std::nullopt, 1},
      {"file size limit", dir.file("cut.txt"), 2000, 1},
      {"limit above the listing", dir.file("whole.txt"), 1 << 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeeloRun run;
    run.args = {"run", "m.morl", "--out-ft", "term"};
    run.workingDirectory = dir.path();
    run.env = {{"TZ", "Asia/Tokyo"}, {"NO_COLOR", "1"}};
    run.standardErrorPath = c.standardErrorPath;
    run.fileSizeLimit = c.fileSizeLimit;
    EXPECT_EQ(runKeelo(run).exitStatus, c.exitStatus);
    if (c.fileSizeLimit) {
      // Up to the limit, what an unlimited run writes.
      const std::size_t kept = std::min<std::size_t>(*c.fileSizeLimit, full.standardError.size());
      EXPECT_EQ(test::readFile(c.standardErrorPath), full.standardError.substr(0, kept));
    }
  }
}

// Names and texts that messages quote show control bytes as \x1b, on the
// console and in the log file, so that no name can recolour the terminal or
// start a line of its own; the messages' own text stays as it is.
TEST(Messages, QuotedNamesShowControlBytesEscaped) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"),
                  "table 'x\x1b[31mred'n { nrows: 1; columns: { 'a\x1b"
                  "b\nc'n <int>: 7; } }\n"
                  "table 'n\x1b[0m\nl'n { nrows: 1; columns: { 'p\x1bq\rr'n <int>: 'x\x1b[31mred'n.'a\x1b"
                  "b\nc'n[t] / 0; } }\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "csv"});
  EXPECT_EQ(result.exitStatus, 1);
  const std::string written = "Writing hypertable x\\x1b[31mred.";
  const std::string failed =
      "Column n\\x1b[0m\\x0al.p\\x1bq\\x0dr of type .i64 got the value inf, which does not fit it, at  t=0.";
  EXPECT_EQ(result.standardError, "info: Running m.morl\ninfo: " + written + "\nerror: " + failed +
                                      "\nerror: Got an error running m.morl: error.Overflow\n");
  EXPECT_EQ(test::readFile(dir.file("LOG -- m.txt")), "[info] " + written + "\n[err] " + failed + "\n");
}

// What a python block writes is relayed with its own line breaks and tabs;
// its other control bytes show escaped as a quoted name's do.
TEST(Messages, RelayedPythonOutputKeepsItsLinesAndEscapesTheRest) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"),
                  "python p { python_path: \"python3\"; ```import sys\n"
                  "sys.stdout.write('\\x1b[2Jone\\ttwo\\r\\nthree\\rfour\\x07\\n')``` }\n");
  auto result = runIn(dir.path(), {"run", "m.morl", "--out-ft", "csv"});
  EXPECT_EQ(result.exitStatus, 0);
  const std::string relayed = "\\x1b[2Jone\ttwo\r\nthree\\x0dfour\\x07\n";
  EXPECT_EQ(result.standardError, "info: Running m.morl\ninfo: Starting python block 'p'\ninfo: " + relayed +
                                      "\ninfo: Finished python block 'p'\ninfo: Completed run of m.morl.\n");
  EXPECT_EQ(test::readFile(dir.file("LOG -- m.txt")),
            "[info] Starting python block 'p'\n[info] " + relayed + "\n[info] Finished python block 'p'\n");
}

}  // namespace
}  // namespace keelo

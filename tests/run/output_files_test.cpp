// Output files are written whole: a run that cannot finish a file leaves an
// earlier file of its name byte for byte and no temporary file; and every
// file or directory that cannot be made names its path and the reason.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/file_modes.hpp"
#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

namespace fs = std::filesystem;

// `ulimit -f 58`: writes past 59,392 bytes fail with EFBIG.
constexpr std::uint64_t kFileSizeLimit = 58 * 1024;

std::set<std::string> entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string rows(std::size_t count) {
  std::string text = "v\n";
  for (std::size_t i = 0; i < count; ++i) text += "7\n";
  return text;
}

struct LimitCase {
  const char* label;
  std::vector<std::string> args;  // after "run m.morl --out-dir out"
  // The module and its input (none when empty) of the earlier run, which
  // writes the file that must survive, and of the run under the limit.
  std::string earlierModule;
  std::string earlierInput;
  std::string module;
  std::string input;
  std::string survivor;  // in out/
  std::string expectedStderr;  // "{dir}" stands for the run's directory
  std::set<std::string> expectedEntries;  // of out/ afterwards
  // A file written by the limited run before its failure, and its bytes.
  std::string finished;
  std::string finishedBytes;
};

class WholeFiles : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WholeFiles, AFileOverTheSizeLimitLeavesTheEarlierOne) {
  const LimitCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args{"run", "m.morl", "--out-dir", "out"};
  args.insert(args.end(), c.args.begin(), c.args.end());

  writeFile(dir.file("m.morl"), c.earlierModule);
  if (!c.earlierInput.empty()) writeFile(dir.file("big.csv"), c.earlierInput);
  RunResult earlier = runKeelo(args, dir.path());
  ASSERT_EQ(earlier.exitStatus, 0) << earlier.standardError;
  const std::string earlierBytes = readFile(dir.file("out/" + c.survivor));
  ASSERT_FALSE(earlierBytes.empty());

  writeFile(dir.file("m.morl"), c.module);
  if (!c.input.empty()) writeFile(dir.file("big.csv"), c.input);
  KeeloRun limited;
  limited.args = args;
  limited.workingDirectory = dir.path();
  limited.fileSizeLimit = kFileSizeLimit;
  RunResult ran = runKeelo(limited);
  // keelo ignores SIGXFSZ: it reports the failed write instead of dying.
  EXPECT_EQ(ran.exitStatus, 1);
  EXPECT_EQ(ran.standardError, replaceAll(c.expectedStderr, "{dir}", dir.path()));
  EXPECT_EQ(readFile(dir.file("out/" + c.survivor)), earlierBytes);
  EXPECT_EQ(entries(dir.file("out")), c.expectedEntries);
  if (!c.finished.empty()) {
    EXPECT_EQ(readFile(dir.file("out/" + c.finished)), c.finishedBytes);
  }
}

// 40,000 rows of one repeated value: the worksheet's XML is far larger than
// the limit, its compressed archive far smaller, so only the check of the
// archive's parts can see that the library's temporary file was cut short.
constexpr const char* kConstantRows =
    "table big {\n  nrows: 40000;\n  columns: {\n    x <float>: 1.5;\n  }\n}\n";

INSTANTIATE_TEST_SUITE_P(
    Outputs, WholeFiles,
    ::testing::Values(
        LimitCase{"CsvFile",
                  {"--out-ft", "csv"},
                  "table small { nrows: 2; columns: { x <int>: 1; } }\n"
                  "table big { nrows: 3; columns: { x <float>: t * 1.5; } }\n",
                  "",
                  "table small { nrows: 2; columns: { x <int>: 2; } }\n"
                  "table big { nrows: 40000; columns: { x <float>: t * 1.5; } }\n",
                  "",
                  "m.big.csv",
                  "info: Running m.morl\n"
                  "info: Writing hypertable small.\n"
                  "info: Writing hypertable big.\n"
                  "error: Failed to write file 'out/m.big.csv': File too large.\n"
                  "error: Got an error running m.morl: error.FileTooBig\n",
                  {"LOG -- m.txt", "m.small.csv", "m.big.csv"},
                  "m.small.csv",
                  "t,x\n0,2\n1,2"},
        LimitCase{"OutputWorkbook",
                  {},
                  "table big {\n  nrows: 10;\n  columns: {\n    x <float>: 1.5;\n  }\n}\n",
                  "",
                  kConstantRows,
                  "",
                  "m.xlsx",
                  "info: Running m.morl\n"
                  "info: Writing hypertable big.\n"
                  "error: Failed to write the output workbook 'out/m.xlsx': its part 'xl/worksheets/sheet1.xml' was "
                  "cut short, as when a disk is full or a file size limit is reached.\n"
                  "error: Got an error running m.morl: error.OutputWorkbookCloseFailed\n",
                  {"LOG -- m.txt", "m.xlsx"},
                  "",
                  ""},
        // Inputs are not written as CSV files, but the audit shows them.
        LimitCase{"AuditWorkbook",
                  {"--out-ft", "csv", "--audit"},
                  "input big { columns: { v <int>; } }\ntable small { nrows: 1; columns: { x <int>: 1; } }\n",
                  rows(3),
                  "input big { columns: { v <int>; } }\ntable small { nrows: 1; columns: { x <int>: 2; } }\n",
                  rows(20000),
                  "m-audit.xlsx",
                  "info: Running m.morl\n"
                  "info: Found file '{dir}/big.csv' for input 'big'.\n"
                  "info: Reading file '{dir}/big.csv'.\n"
                  "info: Writing hypertable small.\n"
                  "info: Starting audit\n"
                  "info: Writing audit input: big\n"
                  "info: Starting audit for table small.\n"
                  "error: Failed to write the audit workbook 'out/m-audit.xlsx': its part "
                  "'xl/worksheets/sheet1.xml' was cut short, as when a disk is full or a file size limit is "
                  "reached.\n"
                  "error: Got an error running m.morl: error.OutputWorkbookCloseFailed\n",
                  {"LOG -- m.txt", "m.small.csv", "m-audit.xlsx"},
                  "m.small.csv",
                  "t,x\n0,2"}),
    [](const auto& info) { return std::string(info.param.label); });

mode_t creationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A run over the files of an earlier one replaces each of them; the names
// and modes are those that creating the files in place gave.
TEST(WholeFilesSucceed, RunsReplaceTheirFilesAndLeaveNothingElse) {
  TempDir dir;
  for (const char* value : {"1.5", "2.5"}) {
    writeFile(dir.file("m.morl"), std::string("table tab { nrows: 2; columns: { x <float>: ") + value + "; } }\n");
    for (const char* type : {"csv", "xlsx"}) {
      RunResult ran = runKeelo({"run", "m.morl", "--out-dir", "out", "--out-ft", type, "--audit"}, dir.path());
      ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
    }
  }
  EXPECT_EQ(entries(dir.file("out")), (std::set<std::string>{"LOG -- m.txt", "m.tab.csv", "m.xlsx", "m-audit.xlsx"}));
  EXPECT_EQ(readFile(dir.file("out/m.tab.csv")), "t,x\n0,2.5\n1,2.5");
  EXPECT_NE(dumpXlsx(dir.file("out/m.xlsx")).find("2.5"), std::string::npos);
  for (const char* name : {"m.tab.csv", "m.xlsx", "m-audit.xlsx"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(std::string("out/") + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, creationMode()) << name;
  }
}

// A rerun's files take the permission bits and the group of those they
// replace; the log file, written in place, keeps its own. The boolean column
// makes the audit rewrite its archive through a second temporary file.
TEST(WholeFilesSucceed, ReplacedFilesKeepTheirModeAndGroup) {
  const std::optional<gid_t> group = settableOtherGroup();
  const char* const files[] = {"m.tab.csv", "m.xlsx", "m-audit.xlsx", "LOG -- m.txt"};
  for (mode_t mode : {0600, 0640}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    writeFile(dir.file("m.morl"), "table tab { nrows: 2; columns: { x <float>: 1.5; ok <bool>: t > 0; } }\n");
    auto runBoth = [&] {
      for (const char* type : {"csv", "xlsx"}) {
        RunResult ran =
            runKeelo({"run", "m.morl", "--out-dir", "out", "--out-ft", type, "--audit"}, dir.path());
        ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
      }
    };
    runBoth();
    for (const char* name : files) {
      const std::string path = dir.file(std::string("out/") + name);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      if (group) {
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), *group), 0);
      }
    }
    runBoth();
    EXPECT_EQ(entries(dir.file("out")),
              (std::set<std::string>{"LOG -- m.txt", "m.tab.csv", "m.xlsx", "m-audit.xlsx"}));
    for (const char* name : files) {
      const struct stat st = statOf(dir.file(std::string("out/") + name));
      EXPECT_EQ(st.st_mode & 07777, mode) << name;
      if (group) {
        EXPECT_EQ(st.st_gid, *group) << name;
      }
    }
  }
  if (!group) GTEST_SKIP() << "modes checked; the user belongs to one group only, so no group was";
}

TEST(WholeFilesSucceed, NewFilesGetWhatCreationGivesUnderTheUmask) {
  TempDir dir;
  writeFile(dir.file("m.morl"), "table tab { nrows: 2; columns: { ok <bool>: t > 0; } }\n");
  ScopedUmask umask(027);
  for (const char* type : {"csv", "xlsx"}) {
    RunResult ran = runKeelo({"run", "m.morl", "--out-dir", "out", "--out-ft", type, "--audit"}, dir.path());
    ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
  }
  for (const char* name : {"m.tab.csv", "m.xlsx", "m-audit.xlsx", "LOG -- m.txt"}) {
    EXPECT_EQ(permissionBits(dir.file(std::string("out/") + name)), 0640u) << name;
  }
}

// A failed run writes the tables it finished before the failure; one that
// finished none leaves an earlier workbook as it was, not an empty one.
TEST(WholeFilesOfFailedRuns, TheWorkbookHoldsTheFinishedTablesOrStaysAsItWas) {
  const struct {
    const char* label;
    std::string module;
    std::string dump;  // of out/m.xlsx afterwards; empty: the earlier bytes
  } cases[] = {
      {"no table finished", "table a { nrows: 1; columns: { v <int>: ; } }\n", ""},
      {"an input not found", "input missing { columns: { v <int>; } }\n", ""},
      {"one table finished",
       "table a { nrows: 1; columns: { v <int>: 2; } }\ntable b { nrows: 1; columns: { v <int>: ; } }\n",
       "sheet a\ntable a A1:B2\nA1 s 't'\nB1 s 'v'\nA2 n 0\nB2 n 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    writeFile(dir.file("m.morl"), "table earlier { nrows: 1; columns: { v <int>: 1; } }\n");
    ASSERT_EQ(runKeelo({"run", "m.morl", "--out-dir", "out"}, dir.path()).exitStatus, 0);
    const std::string earlier = readFile(dir.file("out/m.xlsx"));

    writeFile(dir.file("m.morl"), c.module);
    RunResult ran = runKeelo({"run", "m.morl", "--out-dir", "out"}, dir.path());
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    if (c.dump.empty()) {
      EXPECT_EQ(readFile(dir.file("out/m.xlsx")), earlier);
    } else {
      EXPECT_EQ(dumpXlsx(dir.file("out/m.xlsx")), c.dump);
    }
    EXPECT_EQ(entries(dir.file("out")), (std::set<std::string>{"LOG -- m.txt", "m.xlsx"}));
  }
}

struct FailureCase {
  const char* label;
  std::vector<std::string> args;  // after "run m.morl"
  void (*prepare)(const TempDir&);
  std::string expectedStderr;
  int exitStatus;
};

class FileFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FileFailures, NameThePathAndTheReason) {
  const FailureCase& c = GetParam();
  TempDir dir;
  writeFile(dir.file("m.morl"), "table x { nrows: 1; columns: { v <int>: 1; } }\n");
  c.prepare(dir);
  std::vector<std::string> args{"run", "m.morl"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult ran = runKeelo(args, dir.path());
  EXPECT_EQ(ran.standardError, c.expectedStderr);
  EXPECT_EQ(ran.exitStatus, c.exitStatus);
}

void fileNamedF(const TempDir& dir) { writeFile(dir.file("f"), "a file, not a directory"); }
void directoryNamed(const TempDir& dir, const char* name) { fs::create_directories(dir.file(name)); }

INSTANTIATE_TEST_SUITE_P(
    Runs, FileFailures,
    ::testing::Values(
        FailureCase{"OutputDirectory",
                    {"--out-dir", "f/out"},
                    fileNamedF,
                    "info: Running m.morl\n"
                    "error: Failed to create directory 'f/out': Not a directory.\n"
                    "error: Got an error running m.morl: error.NotDir\n",
                    1},
        // Without a log file the output directory is made before the blocks run.
        FailureCase{"OutputDirectoryOfTerm",
                    {"--out-dir", "f/out", "--out-ft", "term"},
                    fileNamedF,
                    "info: Running m.morl\n"
                    "error: Failed to create directory 'f/out': Not a directory.\n"
                    "error: Got an error running m.morl: error.NotDir\n",
                    1},
        FailureCase{"LogFile",
                    {},
                    [](const TempDir& d) { directoryNamed(d, "LOG -- m.txt"); },
                    "info: Running m.morl\n"
                    "error: Failed to create file './LOG -- m.txt': Is a directory.\n"
                    "error: Got an error running m.morl: error.IsDir\n",
                    1},
        FailureCase{"CsvFile",
                    {"--out-ft", "csv"},
                    [](const TempDir& d) { directoryNamed(d, "m.x.csv"); },
                    "info: Running m.morl\n"
                    "info: Writing hypertable x.\n"
                    "error: Failed to create file './m.x.csv': Is a directory.\n"
                    "error: Got an error running m.morl: error.IsDir\n",
                    1},
        FailureCase{"OutputWorkbook",
                    {},
                    [](const TempDir& d) { directoryNamed(d, "m.xlsx"); },
                    "info: Running m.morl\n"
                    "info: Writing hypertable x.\n"
                    "error: Failed to create file './m.xlsx': Is a directory.\n"
                    "error: Got an error running m.morl: error.IsDir\n",
                    1},
        // A log that cannot be written costs the run nothing but the notices.
        FailureCase{"LogWrites",
                    {},
                    [](const TempDir& d) { fs::create_symlink("/dev/full", d.file("LOG -- m.txt")); },
                    "info: Running m.morl\n"
                    "Couldn't write to log: error.NoSpaceLeft ('./LOG -- m.txt': No space left on device)\n"
                    "Couldn't write to log: error.NoSpaceLeft ('./LOG -- m.txt': No space left on device)\n"
                    "info: Writing hypertable x.\n"
                    "info: Completed run of m.morl.\n",
                    0},
        // The notice quotes the log's path as messages quote names.
        FailureCase{"LogWritesUnderAControlByteName",
                    {"--out-name", "m\x1b[2J"},
                    [](const TempDir& d) { fs::create_symlink("/dev/full", d.file("LOG -- m\x1b[2J.txt")); },
                    "info: Running m.morl\n"
                    "Couldn't write to log: error.NoSpaceLeft ('./LOG -- m\\x1b[2J.txt': No space left on device)\n"
                    "Couldn't write to log: error.NoSpaceLeft ('./LOG -- m\\x1b[2J.txt': No space left on device)\n"
                    "info: Writing hypertable x.\n"
                    "info: Completed run of m.morl.\n",
                    0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace keelo::test

// The order of a run: reading the module, the config block, defaults,
// output naming, the log file and the top-level blocks.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

// Runs the keelo program on small modules in temporary directories and checks its messages, exit
// status and the files it leaves. The parameterised cases write one module, add their extra
// arguments and compare standard error and the log as whole texts, so the order of the messages is
// tested too. The remaining tests each set up a situation the table cannot express: existing or
// nested output directories, a module read from a pipe, names that contain the time, and closed
// standard descriptors.
struct DriverCase {
  const char* label;
  std::string module;
  std::vector<std::string> extraArgs;
  // Also decides the exit status the test expects, through the "Got an error running" line.
  std::string expectedStderr;
  // The log file's expected content; nullptr: no log file at all.
  const char* expectedLog;
};

class RunDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(RunDriver, ReportsAndLogsExactly) {
  const DriverCase& c = GetParam();
  TempDir dir;
  writeFile(dir.file("m.morl"), c.module);
  std::vector<std::string> args{"run", "m.morl"};
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  RunResult r = runKeelo(args, dir.path());
  EXPECT_EQ(r.standardError, c.expectedStderr);
  // A run that ends with an error exits with 1.
  const bool failed = c.expectedStderr.find("error: Got an error running") != std::string::npos;
  EXPECT_EQ(r.exitStatus, failed ? 1 : 0);
  // The log takes the module's name without its extension: m.morl gives "LOG -- m.txt".
  std::string logPath = dir.file("LOG -- m.txt");
  if (c.expectedLog == nullptr) {
    EXPECT_FALSE(exists(logPath));
  } else {
    EXPECT_EQ(readFile(logPath), c.expectedLog);
  }
}

// Shared by the empty module and the one with only comments and blanks, which are reported alike
// and leave no log file.
const char* kNoContents =
    "info: Running m.morl\n"
    "error: Morl module 'm.morl' has no contents.\n"
    "error: Got an error running m.morl: error.ModuleEofUnexpected\n";

// The log holds neither the opening "Running" line nor the closing line of a run, whether
// completed or failed, so a run with nothing else to say expects an empty log. Hardcoded names are
// warned about in the order first given, command line before config: beta, alpha, beta and then
// zeta from the module give beta, alpha, zeta. In SecondConfig the second block follows a blank
// third line and two spaces, hence 4:3. With an empty output directory the run fails before a log
// exists, so none is expected.
INSTANTIATE_TEST_SUITE_P(
    Modules, RunDriver,
    ::testing::Values(
        DriverCase{"EmptyModule", "", {}, kNoContents, nullptr},
        DriverCase{"OnlyCommentsAndBlanks", "// nothing here\r\n\t\n/* nor here */\n", {}, kNoContents, nullptr},
        DriverCase{"OnlyConfig", "config {\n  audit: false;\n}\n", {},
                   "info: Running m.morl\ninfo: Completed run of m.morl.\n", ""},
        DriverCase{"SecondConfig", "config {\n}\n\n  config {\n}\n", {},
                   "info: Running m.morl\n"
                   "error: config must be the first block if it is used. Found at line 4:3.\n"
                   "error: Got an error running m.morl: error.TopLevelSymbolInvalid\n",
                   "[err] config must be the first block if it is used. Found at line 4:3.\n"},
        DriverCase{"TopLevelKeyword", "nrows", {},
                   "info: Running m.morl\n"
                   "error: Top level symbol 'nrows' at line 1:1 is invalid.\n"
                   "error: Got an error running m.morl: error.TopLevelSymbolInvalid\n",
                   "[err] Top level symbol 'nrows' at line 1:1 is invalid.\n"},
        DriverCase{"HardcodeWarningsInOrder", "config {\n  hardcode: zeta;\n}\n", {"--hc", "beta", "--hardcode", "alpha", "--hc", "beta"},
                   "info: Running m.morl\n"
                   "warning: Hardcoding requested for non-existent table 'beta'. Did you misspell the table or "
                   "forget to create it?\n"
                   "warning: Hardcoding requested for non-existent table 'alpha'. Did you misspell the table or "
                   "forget to create it?\n"
                   "warning: Hardcoding requested for non-existent table 'zeta'. Did you misspell the table or "
                   "forget to create it?\n"
                   "info: Completed run of m.morl.\n",
                   "[warn] Hardcoding requested for non-existent table 'beta'. Did you misspell the table or "
                   "forget to create it?\n"
                   "[warn] Hardcoding requested for non-existent table 'alpha'. Did you misspell the table or "
                   "forget to create it?\n"
                   "[warn] Hardcoding requested for non-existent table 'zeta'. Did you misspell the table or "
                   "forget to create it?\n"},
        DriverCase{"TermWritesNoLogFile", "nrows", {"--out-ft", "term"},
                   "info: Running m.morl\n"
                   "error: Top level symbol 'nrows' at line 1:1 is invalid.\n"
                   "error: Got an error running m.morl: error.TopLevelSymbolInvalid\n",
                   nullptr},
        DriverCase{"EmptyOutDir", "config {\n}\n", {"--out-dir", ""},
                   "info: Running m.morl\n"
                   "error: Failed to create directory '': No such file or directory.\n"
                   "error: Got an error running m.morl: error.BadPathName\n",
                   nullptr},
        DriverCase{"EmptyOutDirTerm", "config {\n}\n", {"--out-dir", "", "--out-ft", "term"},
                   "info: Running m.morl\n"
                   "error: Failed to create directory '': No such file or directory.\n"
                   "error: Got an error running m.morl: error.BadPathName\n",
                   nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RunDriverFiles, NestedOutDirIsCreatedAndLogIsRewritten) {
  TempDir dir;
  writeFile(dir.file("m.morl"), "config {\n}\n");
  // Puts a log from an earlier run in place; the exact comparison below fails if any of its text
  // is kept.
  writeFile(dir.file("a/b/c/LOG -- m.txt"), "an older, longer log of an earlier run\n");
  RunResult r = runKeelo({"run", "m.morl", "--out-dir", "a/b/c", "--hc", "x"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile(dir.file("a/b/c/LOG -- m.txt")),
            "[warn] Hardcoding requested for non-existent table 'x'. Did you misspell the table or forget to "
            "create it?\n");
  // The module defines no table, yet a workbook is still written.
  EXPECT_TRUE(exists(dir.file("a/b/c/m.xlsx")));

  // Nothing has made d/e beforehand. Terminal output writes no log there, but the directory is
  // created all the same.
  RunResult term = runKeelo({"run", "m.morl", "--out-dir", "d/e", "--out-ft", "term"}, dir.path());
  EXPECT_EQ(term.exitStatus, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("d/e")));
  EXPECT_FALSE(exists(dir.file("d/e/LOG -- m.txt")));
}

// A module that comes through a pipe (a named one here, as a shell's
// `<(...)` gives) states no size: it is read to its end.
TEST(RunDriverFiles, AModuleThroughAPipeIsReadWhole) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("m.morl").c_str(), 0600), 0);
  std::string module = "table plan {\n  nrows: 2;\n  columns: {\n";
  // The lines add up to about 78,800 bytes, more than the 65,536 a Linux pipe holds by default, so
  // the module cannot sit in the pipe all at once.
  for (int i = 0; i < 3000; ++i) {
    module += "    c" + std::to_string(i) + " <int>: t + " + std::to_string(i) + ";\n";
  }
  module += "  }\n}\n";
  // Opening a named pipe for writing blocks until a reader opens it, and runKeelo returns only
  // after the run, so the writing needs its own thread. The stream closes when the lambda ends,
  // and that is what gives keelo the end of the file.
  std::thread writer([&] {
    std::ofstream out(dir.file("m.morl"), std::ios::binary);
    out << module;
  });
  RunResult r = runKeelo({"run", "m.morl", "--out-ft", "csv"}, dir.path());
  // The thread uses dir and module by reference, so it has to finish before they go out of scope.
  writer.join();
  EXPECT_EQ(r.standardError,
            "info: Running m.morl\ninfo: Writing hypertable plan.\ninfo: Completed run of m.morl.\n");
  // Each column is t plus its own number and nrows is 2, so t is 1 in the last row and its final
  // two values are 1 + 2998 and 1 + 2999.
  const std::string csv = readFile(dir.file("m.plan.csv"));
  // Row 1 ends with c2998 and c2999: the last lines of the module were read.
  EXPECT_TRUE(csv.ends_with(",2999,3000")) << csv.substr(csv.size() - std::min<std::size_t>(csv.size(), 40));
}

TEST(RunDriverFiles, OutNameFromCommandLineBeatsConfigAndTimestampIsAppended) {
  TempDir dir;
  writeFile(dir.file("m.morl"), "config {\n  out_name: \"ignored\";\n}\n");
  // The argument after --out-name is taken as its value even though it looks like an option. The
  // outputs are therefore named "--audit" and no audit is run.
  RunResult r = runKeelo({"run", "m.morl", "--out-name", "--audit", "--ts"}, dir.path());
  EXPECT_EQ(r.standardError,
            "info: Running m.morl\nwarning: Config attribute out_name at line 2:3 has no effect: the outputs "
            "are named after the module file or after --out-name.\ninfo: Completed run of m.morl.\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order. Sorted by byte value, '-' comes before 'L' and 'L'
  // before 'm', which fixes the positions checked below.
  std::sort(names.begin(), names.end());
  // Stops the test before names is indexed, and also shows that no audit workbook was written.
  ASSERT_EQ(names.size(), 3u);
  // The time of the run is not known in advance, so only its shape is matched.
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(--audit - \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.xlsx)"))) << names[0];
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(LOG -- --audit - \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.txt)")))
      << names[1];
  EXPECT_EQ(names[2], "m.morl");
}

// Started with standard descriptors closed (`2>&-`), keelo opens them on
// /dev/null first: no file of the run takes their place, so the log file
// holds its own lines only and a python block's output is still collected.
TEST(StandardDescriptors, ClosedOnesTakeNoFileOfTheRun) {
  // A newly opened file gets the lowest free descriptor number. With 2 closed, the first file
  // opened could become standard error and receive the messages meant for it; with 0 and 1 closed,
  // the same holds for input and output.
  const std::vector<int> closedSets[] = {{2}, {0, 1}, {0, 1, 2}};
  for (const auto& closed : closedSets) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    TempDir dir;
    writeFile(dir.file("m.morl"),
              "python p { python_path: \"python3\"; ```print('hello')``` }\n"
              "table x { nrows: 1; columns: { v <int>: 1; } }\n");
    KeeloRun run;
    run.args = {"run", "m.morl", "--out-ft", "csv"};
    run.workingDirectory = dir.path();
    run.closedDescriptors = closed;
    RunResult r = runKeelo(run);
    EXPECT_EQ(r.exitStatus, 0);
    // With descriptor 2 closed there is nowhere to collect messages from, so the expected text is
    // empty and the log alone shows that they were produced.
    const bool errorOpen = std::find(closed.begin(), closed.end(), 2) == closed.end();
    // The blank line after hello comes from two line ends: the one print writes and the one that
    // ends the message.
    EXPECT_EQ(r.standardError, errorOpen ? "info: Running m.morl\n"
                                           "info: Starting python block 'p'\n"
                                           "info: hello\n\n"
                                           "info: Finished python block 'p'\n"
                                           "info: Writing hypertable x.\n"
                                           "info: Completed run of m.morl.\n"
                                         : "");
    EXPECT_EQ(readFile(dir.file("LOG -- m.txt")),
              "[info] Starting python block 'p'\n"
              "[info] hello\n\n"
              "[info] Finished python block 'p'\n"
              "[info] Writing hypertable x.\n");
    // The t column counts rows from 0, and the file has no line end after its last row.
    EXPECT_EQ(readFile(dir.file("m.x.csv")), "t,v\n0,1");
  }
}

}  // namespace
}  // namespace keelo::test

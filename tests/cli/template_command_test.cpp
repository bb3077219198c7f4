// The `template` command, checked against the built binary: usage texts, the
// template list, the name rules, the files written and the failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

namespace fs = std::filesystem;

// These names tie the file checks together: they give the listing expected after a full write and
// drive the byte comparison with the copies in the source tree. Usage cases must leave the working
// directory empty, successful writes must leave complete files, and failures must leave just what
// was there or written before the error. A file added to the template needs its name here, or the
// default target test finds an unexpected entry.
const std::vector<std::string> kFileNames = {
    "fda_stat_ag33.morl",
    "extract.csv",
    "non_elect_decrement_rates.csv",
    "plan_code_values.csv",
    "stat_discount_rates.csv",
    "surrender_charge_schedule.csv",
};

// Reads the copy in the source tree at run time, so the expected contents follow edits to the
// template files without a change here.
std::string stored(const std::string& name) {
  return readFile(std::string(KEELO_SOURCE_DIR) + "/src/cli/templates/fda_stat_ag33/" + name);
}

// The comparison is exact, so the space after "exit" in the help line is part of the expected
// text.
const std::string kUsage =
    "info: Usage: keelo template <name> [path] [options]\n"
    "\n"
    "Arguments:\n"
    "  name                    Name of template;\n"
    "                              use --list for available templates\n"
    "  path                    Output directory for template;\n"
    "                              default is \"./{name}\"\n"
    "\n"
    "Options:\n"
    "  -h, --help              Print this help and exit \n"
    "  --list                  List available templates and exit\n";

const std::string kList = "info: Keelo available templates:\n  fda_stat_ag33\n";

// Stands alone without the usage text, unlike the errors for a missing name or a surplus argument.
std::string notRecognized(const std::string& name) {
  return "error: Template name '" + name + "' is not recognized. Use --list for available templates.\n";
}

// The target appears as it was typed, not normalized: "./x//y" is printed with both slashes
// although the files land in x/y.
std::string writing(const std::string& target) {
  return "info: Writing template 'fda_stat_ag33' to '" + target + "'.\n";
}

// Every entry below `dir`, as paths relative to it.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> found;
  // The walk yields directories as well as files, so expected sets must list both, such as "out"
  // and "out/extract.csv".
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Both paths are resolved before they are compared, so a temporary directory reached through a
    // symbolic link still gives short names such as "m/notes.txt".
    found.insert(fs::relative(e.path(), dir).string());
  }
  return found;
}

// The six files in `dir`, each byte for byte as stored.
void expectTemplateFiles(const std::string& dir) {
  for (const std::string& name : kFileNames) {
    std::string path = dir + "/" + name;
    // A failed assertion leaves this helper but not the calling test, which goes on with the
    // remaining names unchecked.
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(readFile(path), stored(name)) << path;
  }
}

// The expected text can be a plain string here, since it is put together from constants above and
// needs no file to be read.
struct UsageCase {
  const char* label;
  std::vector<std::string> args;  // after "template"
  std::string expectedStderr;
  int exitStatus;  // 0 for help and the list, 2 for a usage error
};

class TemplateUsage : public ::testing::TestWithParam<UsageCase> {};

// None of these writes anything.
TEST_P(TemplateUsage, PrintsExactTextAndWritesNothing) {
  const UsageCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args{"template"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = runKeelo(args, dir.path());
  EXPECT_EQ(r.standardError, c.expectedStderr);
  EXPECT_EQ(r.standardOutput, "");
  EXPECT_EQ(r.exitStatus, c.exitStatus);
  // Matters most for the cases that give a valid name along with --help or --list: the option must
  // win before a directory is created.
  EXPECT_TRUE(entries(dir.path()).empty());
}

// The first two words that are not options become name and path, and a third is an error even when
// --help follows it. An unknown option such as --force is taken as a name and then rejected as
// one. Names match whole and with case, so capitals or a .morl suffix are not recognized.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TemplateUsage,
    ::testing::Values(UsageCase{"NoArguments", {}, kUsage + "error: template name expected; not found\n", 2},
                      UsageCase{"ShortHelp", {"-h"}, kUsage, 0}, UsageCase{"LongHelp", {"--help"}, kUsage, 0},
                      UsageCase{"HelpAfterNameAndPath", {"fda_stat_ag33", "out", "--help"}, kUsage, 0},
                      UsageCase{"List", {"--list"}, kList, 0},
                      UsageCase{"ListBeforeName", {"--list", "fda_stat_ag33"}, kList, 0},
                      UsageCase{"ListAfterName", {"fda_stat_ag33", "--list"}, kList, 0},
                      UsageCase{"ThirdPositional",
                                {"fda_stat_ag33", "out", "extra"},
                                kUsage + "error: unrecognized argument: extra\n", 2},
                      UsageCase{"ThirdPositionalBeforeHelp",
                                {"fda_stat_ag33", "out", "extra", "--help"},
                                kUsage + "error: unrecognized argument: extra\n", 2},
                      UsageCase{"UnknownName", {"annuity"}, notRecognized("annuity"), 2},
                      UsageCase{"UnknownNameWithPath", {"annuity", "out"}, notRecognized("annuity"), 2},
                      UsageCase{"NameInCapitals", {"FDA_STAT_AG33"}, notRecognized("FDA_STAT_AG33"), 2},
                      UsageCase{"OptionLookalikeIsAName", {"--force"}, notRecognized("--force"), 2},
                      UsageCase{"EmptyName", {""}, notRecognized(""), 2},
                      UsageCase{
                          "NameWithSuffix", {"fda_stat_ag33.morl"}, notRecognized("fda_stat_ag33.morl"), 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TemplateWrite, DefaultTargetIsNamedAfterTheTemplate) {
  TempDir dir;
  RunResult r = runKeelo({"template", "fda_stat_ag33"}, dir.path());
  EXPECT_EQ(r.standardError, writing("./fda_stat_ag33"));
  EXPECT_EQ(r.standardOutput, "");
  EXPECT_EQ(r.exitStatus, 0);
  // The set holds the directory itself plus its six files, seven entries in all, so a stray extra
  // file fails the test just as a missing one does.
  std::set<std::string> expected{"fda_stat_ag33"};
  for (const std::string& name : kFileNames) expected.insert("fda_stat_ag33/" + name);
  EXPECT_EQ(entries(dir.path()), expected);
  expectTemplateFiles(dir.file("fda_stat_ag33"));
}

// Covers nested parents, a trailing slash and a doubled slash. The message is checked against the
// argument, the files against the plain directory it leads to.
TEST(TemplateWrite, GivenTargetsAreCreatedWithTheirParents) {
  struct Case {
    std::string argument;
    std::string directory;  // relative to the working directory
  };
  for (const Case& c : {Case{"a/b/c", "a/b/c"}, Case{"out/", "out"}, Case{"./x//y", "x/y"}}) {
    SCOPED_TRACE(c.argument);
    TempDir dir;
    RunResult r = runKeelo({"template", "fda_stat_ag33", c.argument}, dir.path());
    EXPECT_EQ(r.standardError, writing(c.argument));
    EXPECT_EQ(r.exitStatus, 0);
    expectTemplateFiles(dir.file(c.directory));
    // A given path replaces the default target, so no directory named after the template may
    // appear beside it.
    EXPECT_FALSE(exists(dir.file("fda_stat_ag33")));
  }
}

TEST(TemplateWrite, AbsoluteTargetIgnoresTheWorkingDirectory) {
  TempDir work;
  TempDir target;
  // The directory "model" does not exist yet, so the command has to create it outside its working
  // directory.
  std::string path = target.file("model");
  RunResult r = runKeelo({"template", "fda_stat_ag33", path}, work.path());
  EXPECT_EQ(r.standardError, writing(path));
  EXPECT_EQ(r.exitStatus, 0);
  expectTemplateFiles(path);
  EXPECT_TRUE(entries(work.path()).empty());
}

TEST(TemplateWrite, SecondWriteRestoresEditedFilesAndKeepsOthers) {
  TempDir dir;
  // The rest of the test relies on a complete first write, so a failure here ends it at once.
  ASSERT_EQ(runKeelo({"template", "fda_stat_ag33", "m"}, dir.path()).exitStatus, 0);
  // Lengthen one file, shorten another, replace a third; add a file of our own.
  writeFile(dir.file("m/fda_stat_ag33.morl"), stored("fda_stat_ag33.morl") + std::string(50000, 'x'));
  // Together with the file lengthened by 50000 bytes, this shows that old contents are replaced
  // whole: a write without truncation would leave the tail of x characters, and appending would
  // keep this header.
  writeFile(dir.file("m/extract.csv"), "Plancode\r\n");
  writeFile(dir.file("m/stat_discount_rates.csv"), "");
  writeFile(dir.file("m/notes.txt"), "mine\n");

  RunResult r = runKeelo({"template", "fda_stat_ag33", "m"}, dir.path());
  EXPECT_EQ(r.standardError, writing("m"));
  EXPECT_EQ(r.exitStatus, 0);
  expectTemplateFiles(dir.file("m"));
  // A file whose name is not part of the template must survive the second write with its contents
  // intact.
  EXPECT_EQ(readFile(dir.file("m/notes.txt")), "mine\n");
}

// The prepare function sets up the obstacle in the temporary directory before the command runs.
// The expected entries therefore include what it created as well as what the command managed to
// write.
struct FailureCase {
  const char* label;
  std::string target;
  void (*prepare)(const TempDir&);
  std::string expectedStderr;
  std::set<std::string> expectedEntries;  // in the working directory afterwards
};

void nothing(const TempDir&) {}

class TemplateFailure : public ::testing::TestWithParam<FailureCase> {};

// A target that cannot be written ends the process with status 1 after the
// entry point has named the error; what was written before stays.
TEST_P(TemplateFailure, ReportsAndExitsOne) {
  const FailureCase& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  RunResult r = runKeelo({"template", "fda_stat_ag33", c.target}, dir.path());
  EXPECT_EQ(r.standardError, c.expectedStderr);
  EXPECT_EQ(r.standardOutput, "");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(entries(dir.path()), c.expectedEntries);
  for (const std::string& entry : c.expectedEntries) {
    for (const std::string& name : kFileNames) {
      // Picks out the template files among the entries: "out/extract.csv" ends in "/extract.csv"
      // and is compared, while "target" matches no name. The regular file check skips the
      // directory that blocks the third file, which has a template file's name but no contents to
      // read.
      if (entry.size() > name.size() && entry.ends_with("/" + name) && fs::is_regular_file(dir.file(entry))) {
        EXPECT_EQ(readFile(dir.file(entry)), stored(name)) << entry;
      }
    }
  }
}

// Each failure prints three lines: the target, the failed step with its path and reason, and the
// short error name. An empty path is an error and does not fall back to the default target. In the
// last case a directory occupies the third file's name, so the first two files are written in full
// and the later ones never appear.
INSTANTIATE_TEST_SUITE_P(
    Targets, TemplateFailure,
    ::testing::Values(
        FailureCase{"EmptyPath", "", nothing,
                    writing("") + "error: Failed to create directory '': No such file or directory.\n" +
                        "error: BadPathName\n",
                    {}},
        // A directory of the system that takes no new entries.
        FailureCase{"UnderProc", "/proc/x", nothing,
                    writing("/proc/x") + "error: Failed to create directory '/proc/x': No such file or directory.\n" +
                        "error: FileNotFound\n",
                    {}},
        FailureCase{"TargetIsARegularFile",
                    "target",
                    [](const TempDir& d) { writeFile(d.file("target"), "keep"); },
                    writing("target") + "error: Failed to create directory 'target': Not a directory.\n" +
                        "error: NotDir\n",
                    {"target"}},
        FailureCase{"ParentIsARegularFile",
                    "target/sub",
                    [](const TempDir& d) { writeFile(d.file("target"), "keep"); },
                    writing("target/sub") + "error: Failed to create directory 'target/sub': Not a directory.\n" +
                        "error: NotDir\n",
                    {"target"}},
        FailureCase{
            "ThirdFileBlockedByADirectory",
            "out",
            [](const TempDir& d) { fs::create_directories(d.file("out/non_elect_decrement_rates.csv")); },
            writing("out") + "error: Failed to create file 'out/non_elect_decrement_rates.csv': Is a directory.\n" +
                "error: IsDir\n",
            {"out", "out/fda_stat_ag33.morl", "out/extract.csv", "out/non_elect_decrement_rates.csv"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Writes to /dev/full fail with "No space left on device" although opening it succeeds, so this
// reaches the write error and not the create error of the cases above. Where the device does not
// exist the test is skipped.
TEST(TemplateWriteFailure, FailedWriteStopsAfterTheFilesBefore) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  fs::create_directories(dir.file("out"));
  // The second file leads to a device on which every write fails.
  fs::create_symlink("/dev/full", dir.file("out/extract.csv"));
  RunResult r = runKeelo({"template", "fda_stat_ag33", "out"}, dir.path());
  EXPECT_EQ(r.standardError,
            writing("out") + "error: Failed to write file 'out/extract.csv': No space left on device.\n" +
                "error: NoSpaceLeft\n");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(readFile(dir.file("out/fda_stat_ag33.morl")), stored("fda_stat_ag33.morl"));
  // The file after the failing one must be absent, which shows that the command stops at the first
  // error instead of going on with the rest.
  EXPECT_FALSE(exists(dir.file("out/non_elect_decrement_rates.csv")));
}

}  // namespace
}  // namespace keelo::test

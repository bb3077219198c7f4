// Command dispatch and run option handling, checked against the built binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

// Runs the built binary with chosen arguments in a temporary directory and compares what it
// prints, mostly byte for byte, with texts built from golden files. Two parameterized suites share
// one test body: the first covers the choice of command, the second the arguments of run. In both,
// a usage error is the usage text followed by an error line, and help is the usage text alone. The
// colour tests stand apart because one of them sets environment variables and both look at escape
// sequences.
std::string golden(const std::string& name) {
  return readFile(std::string(KEELO_TEST_DATA_DIR) + "/cli/golden/" + name);
}

// The added line feed closes the info message, so an error line appended by a case starts on a
// line of its own.
std::string generalUsage() { return "info: " + golden("general_usage.txt") + "\n"; }
// The run usage text ends with a line feed, so an empty line follows it.
std::string runUsage() { return "info: " + golden("run_usage.txt") + "\n"; }

// The expected text is a function pointer, so golden files and the licence are read when a case
// runs, not when the list of cases is built. A lambda used here must capture nothing, or it would
// not convert to the pointer.
struct CommandCase {
  const char* label;
  std::vector<std::string> args;
  std::string (*expectedStderr)();
  int exitStatus;  // 0 done, 1 the run failed, 2 a usage error
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Standard output must stay empty even for help and the licence, since those texts also go to
// standard error behind the info prefix.
TEST_P(CommandLine, PrintsExactTextAndExitStatus) {
  const CommandCase& c = GetParam();
  TempDir dir;
  RunResult r = runKeelo(c.args, dir.path());
  EXPECT_EQ(r.standardError, c.expectedStderr());
  EXPECT_EQ(r.standardOutput, "");
  EXPECT_EQ(r.exitStatus, c.exitStatus);
}

// Wraps a fixed text in a lambda without captures. Adjacent literals join into one argument, but a
// comma outside quotes and parentheses would split it in two.
#define TEXT(expr) [] { return std::string(expr); }

// The first word alone decides here, and it must match exactly: RUN and ru are both unknown
// commands. Words after --help or license are ignored, and an empty word is reported as an unknown
// command with nothing after the colon.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, CommandLine,
    ::testing::Values(
        CommandCase{"NoCommand", {},
                    [] { return generalUsage() + "error: command argument expected; not found\n"; }, 2},
        CommandCase{"ShortHelp", {"-h"}, generalUsage, 0},
        CommandCase{"HelpIgnoresRest", {"--help", "run"}, generalUsage, 0},
        CommandCase{"UpperCaseRun", {"RUN"}, [] { return generalUsage() + "error: unknown command: RUN\n"; }, 2},
        CommandCase{"Gui", {"gui"}, [] { return generalUsage() + "error: unknown command: gui\n"; }, 2},
        CommandCase{"EmptyWord", {""}, [] { return generalUsage() + "error: unknown command: \n"; }, 2},
        CommandCase{"Prefix", {"ru"}, [] { return generalUsage() + "error: unknown command: ru\n"; }, 2},
        CommandCase{"License", {"license", "x"},
                    [] { return "info: " + readFile(std::string(KEELO_SOURCE_DIR) + "/LICENSE") + "\n"; }, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// The first decisive argument from the left settles the outcome: -h before --bogus gives help and
// status 0, while a bad --out-ft value before -h gives the error and status 2. An unknown word
// fills the free path slot even when it starts with dashes, so in "--verbose m.morl" the surplus
// argument is m.morl. Messages name the long option, so --hc is reported as --hardcode. A missing
// module file gives status 1 because its arguments were accepted.
INSTANTIATE_TEST_SUITE_P(
    RunOptions, CommandLine,
    ::testing::Values(
        CommandCase{"Alone", {"run"}, [] { return runUsage() + "error: run path expected; not found\n"; }, 2},
        CommandCase{"OnlyFlags", {"run", "--audit", "--wav", "--ts"},
                    [] { return runUsage() + "error: run path expected; not found\n"; }, 2},
        CommandCase{"Help", {"run", "m.morl", "-h", "--bogus", "x"}, runUsage, 0},
        CommandCase{"EarlierErrorBeatsHelp", {"run", "--out-ft", "CSV", "-h"},
                    [] { return runUsage() + "error: unrecognized [type] \"CSV\" for option --out-ft\n"; }, 2},
        CommandCase{"SecondPath", {"run", "m.morl", "other.morl"},
                    [] { return runUsage() + "error: unrecognized argument: other.morl\n"; }, 2},
        CommandCase{"OptionLookalikeFirst", {"run", "--verbose", "m.morl"},
                    [] { return runUsage() + "error: unrecognized argument: m.morl\n"; }, 2},
        CommandCase{"OptionLookalikeLast", {"run", "m.morl", "--verbose"},
                    [] { return runUsage() + "error: unrecognized argument: --verbose\n"; }, 2},
        CommandCase{"FlagWithValue", {"run", "m.morl", "--audit=false"},
                    [] { return runUsage() + "error: unrecognized argument: --audit=false\n"; }, 2},
        CommandCase{"MissingHardcode", {"run", "m.morl", "--hc"},
                    [] { return runUsage() + "error: missing <name> for option --hardcode\n"; }, 2},
        CommandCase{"MissingHardcodeLong", {"run", "m.morl", "--hardcode"},
                    [] { return runUsage() + "error: missing <name> for option --hardcode\n"; }, 2},
        CommandCase{"MissingOutDir", {"run", "m.morl", "--out-dir"},
                    [] { return runUsage() + "error: missing [path] for option --out-dir\n"; }, 2},
        CommandCase{"MissingOutName", {"run", "m.morl", "--out-name"},
                    [] { return runUsage() + "error: missing [name] for option --out-name\n"; }, 2},
        CommandCase{"MissingOutFt", {"run", "m.morl", "--out-ft"},
                    [] { return runUsage() + "error: missing [type] for option --out-ft\n"; }, 2},
        CommandCase{"UnknownOutFt", {"run", "m.morl", "--out-ft", "CSV"},
                    [] { return runUsage() + "error: unrecognized [type] \"CSV\" for option --out-ft\n"; }, 2},
        CommandCase{"MissingModule", {"run", "missing.morl"},
                    TEXT("info: Running missing.morl\n"
                         "error: Failed to open file 'missing.morl': No such file or directory.\n"
                         "error: Got an error running missing.morl: error.FileNotFound\n"), 1},
        // Every accepted option word, values that look like options taken as
        // values, repeated values; the module path printed as typed.
        CommandCase{"AllOptionsAccepted",
                    {"run", "--audit", "--hc", "-x", "--hardcode", "-x", "--timestamp", "--wav", "--wai",
                     "--write-all-vtables", "--write-all-inputs", "--ts", "--out-name", "--audit", "--out-dir",
                     "a", "--out-dir", "b", "--out-ft", "xlsx", "--out-ft", "csv", "--out-ft", "term",
                     "./sub/../missing.morl"},
                    TEXT("info: Running ./sub/../missing.morl\n"
                         "error: Failed to open file './sub/../missing.morl': No such file or directory.\n"
                         "error: Got an error running ./sub/../missing.morl: error.FileNotFound\n"), 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Colour, ForcedColourWritesEscapeSequencesAndNoColorWins) {
  TempDir dir;
  KeeloRun run;
  run.args = {"bogus"};
  run.workingDirectory = dir.path();
  run.env["CLICOLOR_FORCE"] = "1";
  RunResult forced = runKeelo(run);
  // Codes 32 and 31 colour the labels green and red, 1 is bold, 2 is dim and 0 resets. The reset
  // after each colon leaves the message text itself unstyled.
  EXPECT_EQ(forced.standardError,
            "\x1b[32m\x1b[1minfo\x1b[0m\x1b[2m\x1b[1m: \x1b[0m" + golden("general_usage.txt") +
                "\n\x1b[31m\x1b[1merror\x1b[0m\x1b[2m\x1b[1m: \x1b[0munknown command: bogus\n");

  // The same run object still carries CLICOLOR_FORCE=1, so plain output here proves which of the
  // two variables takes precedence.
  run.env["NO_COLOR"] = "";  // present, even empty, turns colour off
  RunResult plain = runKeelo(run);
  EXPECT_EQ(plain.standardError, generalUsage() + "error: unknown command: bogus\n");
}

// Looks for the bare escape byte instead of comparing the whole text, so the test fails on any
// styling but not on a change of wording.
TEST(Colour, RedirectedStandardErrorIsPlain) {
  TempDir dir;
  RunResult r = runKeelo({"bogus"}, dir.path());
  EXPECT_EQ(r.standardError.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace keelo::test

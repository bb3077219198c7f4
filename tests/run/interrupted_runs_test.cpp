// A run ended by SIGINT, SIGTERM or SIGHUP while it writes an output leaves
// the earlier file of that name byte for byte and no temporary file, ends by
// that signal, and takes a python block's running process with it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous for a sanitizer build on a busy machine; a passing run waits far less.
constexpr auto kPatience = std::chrono::seconds(120);

std::string temporaryFileIn(const std::string& directory, const std::string& prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".tmp")) return name;
  }
  return {};
}

std::vector<std::string> temporaryFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) names.push_back(name);
  }
  return names;
}

// Whether the run has ended, leaving it to be waited for.
bool ended(const StartedKeelo& keelo) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(keelo.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == keelo.pid();
}

std::string signalName(int signal) { return sigabbrev_np(signal); }

struct OutputCase {
  const char* label;
  std::vector<std::string> args;  // after "run m.morl --out-dir out"
  std::string module;
  std::string earlier;  // the file in out/ that must survive
  // The start of the temporary file's name that shows the writing is under
  // way (".NAME." of the output; the audit's rewrite of its archive makes
  // "..NAME.*.tmp.*.tmp" beside its own).
  std::string writing;
};

// Tables big enough that writing them takes a good while; a boolean column
// makes the audit rewrite its archive.
const std::string kBigTable = "table big { nrows: 3000000; columns: { x <float>: t * 1.5; y <int>: t; } }\n";
const std::string kWideTable =
    "table big { nrows: 100000; columns: { x <float>: t * 1.5; y <int>: t; ok <bool>: t > 5; } }\n";

const OutputCase kOutputs[] = {
    {"CsvFile", {"--out-ft", "csv"}, kBigTable, "m.big.csv", ".m.big.csv."},
    {"OutputWorkbook", {}, kWideTable, "m.xlsx", ".m.xlsx."},
    {"AuditWorkbook", {"--out-ft", "csv", "--audit"}, kWideTable, "m-audit.xlsx", ".m-audit.xlsx."},
    {"AuditRewrite", {"--out-ft", "csv", "--audit"}, kWideTable, "m-audit.xlsx", "..m-audit.xlsx."},
};

class InterruptedRun : public ::testing::TestWithParam<std::tuple<OutputCase, int>> {};

// The run is stopped (SIGSTOP) as soon as the temporary file shows, and the
// signal is sent only once it is sure the file is still being written.
TEST_P(InterruptedRun, LeavesTheEarlierFileAndNoTemporaryOne) {
  const auto& [c, signal] = GetParam();
  TempDir dir;
  writeFile(dir.file("m.morl"), c.module);
  const std::string earlierBytes = "an earlier " + c.earlier + "\n";
  writeFile(dir.file("out/" + c.earlier), earlierBytes);

  KeeloRun run;
  run.args = {"run", "m.morl", "--out-dir", "out"};
  run.args.insert(run.args.end(), c.args.begin(), c.args.end());
  run.workingDirectory = dir.path();
  StartedKeelo keelo = startKeelo(run, dir.file("messages.txt"));

  const auto deadline = Clock::now() + kPatience;
  std::string temporary;
  while ((temporary = temporaryFileIn(dir.file("out"), c.writing)).empty()) {
    ASSERT_FALSE(ended(keelo)) << "the run ended before writing: " << readFile(dir.file("messages.txt"));
    ASSERT_LT(Clock::now(), deadline) << "no temporary file " << c.writing << "*.tmp";
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(keelo.stop());
  ASSERT_TRUE(exists(dir.file("out/" + temporary)))
      << "the run finished " << temporary << " before it stopped";

  ASSERT_EQ(::kill(keelo.pid(), signal), 0);
  ASSERT_EQ(::kill(keelo.pid(), SIGCONT), 0);
  const int status = keelo.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
      << "wait status " << status << "; " << readFile(dir.file("messages.txt"));
  EXPECT_EQ(temporaryFilesIn(dir.file("out")), std::vector<std::string>{});
  EXPECT_EQ(readFile(dir.file("out/" + c.earlier)), earlierBytes);
}

INSTANTIATE_TEST_SUITE_P(Outputs, InterruptedRun,
                         ::testing::Combine(::testing::ValuesIn(kOutputs),
                                            ::testing::Values(SIGINT, SIGTERM, SIGHUP)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  signalName(std::get<1>(info.param));
                         });

// Started with SIGINT and SIGHUP ignored (nohup, a background job of a
// script), keelo keeps them ignored and finishes its files.
TEST(InterruptedRunIgnored, SignalsIgnoredAtStartStayIgnored) {
  TempDir dir;
  writeFile(dir.file("m.morl"), kBigTable);
  writeFile(dir.file("out/m.big.csv"), "earlier");
  KeeloRun run;
  run.args = {"run", "m.morl", "--out-dir", "out", "--out-ft", "csv"};
  run.workingDirectory = dir.path();
  run.ignoredSignals = {SIGINT, SIGHUP};
  StartedKeelo keelo = startKeelo(run, dir.file("messages.txt"));
  const auto deadline = Clock::now() + kPatience;
  while (temporaryFileIn(dir.file("out"), ".m.big.csv.").empty()) {
    ASSERT_FALSE(ended(keelo)) << readFile(dir.file("messages.txt"));
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(::kill(keelo.pid(), SIGINT), 0);
  ASSERT_EQ(::kill(keelo.pid(), SIGHUP), 0);
  const int status = keelo.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(readFile(dir.file("messages.txt")),
            "info: Running m.morl\ninfo: Writing hypertable big.\ninfo: Completed run of m.morl.\n");
  const std::string written = readFile(dir.file("out/m.big.csv"));
  EXPECT_TRUE(written.starts_with("t,x,y\n0,0,0\n")) << written.substr(0, 40);
  EXPECT_TRUE(written.ends_with("\n2999999,4499998.5,2999999")) << written.substr(written.size() - 40);
}

// The state of a process from /proc: 'Z' for a zombie, nothing once gone.
std::string processState(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? std::string() : stat.substr(close + 2, 1);
}

class InterruptedPythonBlock : public ::testing::TestWithParam<int> {};

// A python block's process still running ends with the run, not after it.
TEST_P(InterruptedPythonBlock, EndsWithTheRun) {
  const int signal = GetParam();
  TempDir dir;
  writeFile(dir.file("m.morl"),
            "python p {\n"
            "    python_path: \"python3\";\n"
            "    ```\n"
            "import os, time\n"
            "with open('child.pid.part', 'w') as f:\n"
            "    f.write(str(os.getpid()))\n"
            "os.rename('child.pid.part', 'child.pid')\n"
            "time.sleep(600)\n"
            "    ```\n"
            "}\n");
  KeeloRun run;
  run.args = {"run", "m.morl", "--out-ft", "csv"};
  run.workingDirectory = dir.path();
  StartedKeelo keelo = startKeelo(run, dir.file("messages.txt"));
  auto deadline = Clock::now() + kPatience;
  while (!exists(dir.file("child.pid"))) {
    ASSERT_FALSE(ended(keelo)) << readFile(dir.file("messages.txt"));
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const pid_t child = static_cast<pid_t>(std::stol(readFile(dir.file("child.pid"))));
  ASSERT_NE(processState(child), "");

  ASSERT_EQ(::kill(keelo.pid(), signal), 0);
  const int status = keelo.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
  // Gone, or a zombie until whoever inherited it reaps it.
  deadline = Clock::now() + std::chrono::seconds(10);
  std::string state;
  while (!(state = processState(child)).empty() && state != "Z" && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!state.empty() && state != "Z") ::kill(child, SIGKILL);
  EXPECT_TRUE(state.empty() || state == "Z") << "python still runs, state " << state;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedPythonBlock, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return signalName(info.param); });

}  // namespace
}  // namespace keelo::test

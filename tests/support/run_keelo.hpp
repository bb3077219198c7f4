#pragma once
// Runs the built keelo binary and captures what it wrote.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keelo::test {

struct RunResult {
  int exitStatus = -1;  // the exit code, or 128 + signal number
  std::string standardError;
  std::string standardOutput;
};

struct KeeloRun {
  std::vector<std::string> args;          // without the program path
  std::string workingDirectory;           // empty: the test's own
  std::map<std::string, std::string> env;  // added to a minimal environment
  std::vector<std::string> unsetEnv;      // removed from it
  // RLIMIT_FSIZE of the child in bytes (`ulimit -f`): a write past it fails.
  std::optional<std::uint64_t> fileSizeLimit;
  // Standard descriptors (0, 1, 2) the child starts with closed.
  std::vector<int> closedDescriptors;
  // Signals the child starts with ignored, as under nohup; SIGINT, SIGTERM
  // and SIGHUP start with their default actions otherwise.
  std::vector<int> ignoredSignals;
  // Non-empty: the child's standard error goes to this file (created or
  // truncated; "/dev/full" too) instead of RunResult::standardError.
  std::string standardErrorPath;
};

// Runs keelo with a minimal environment (PATH, HOME, TZ=UTC unless given);
// NO_COLOR and CLICOLOR_FORCE are unset unless the KeeloRun sets them.
RunResult runKeelo(const KeeloRun& run);
RunResult runKeelo(const std::vector<std::string>& args, const std::string& workingDirectory = {});

// A keelo run started in the background; killed and reaped if the test
// leaves it running.
class StartedKeelo {
 public:
  explicit StartedKeelo(pid_t pid) : pid_(pid) {}
  StartedKeelo(StartedKeelo&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  StartedKeelo& operator=(StartedKeelo&&) = delete;
  ~StartedKeelo();
  pid_t pid() const { return pid_; }
  // Stops it with SIGSTOP and waits until it has stopped; false when it
  // had already ended.
  bool stop();
  // Waits for its end; the wait status (WIFSIGNALED, WTERMSIG ...).
  int wait();

 private:
  pid_t pid_;
};

// Starts keelo as runKeelo does, with standard output and standard error
// going to `outputFile`.
StartedKeelo startKeelo(const KeeloRun& run, const std::string& outputFile);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

// Runs /usr/bin/python3 tests/support/read_xlsx.py on an xlsx file and
// returns its text dump (see that script for the format and the options:
// "--cached" for the cached results of the formulas, "--check-xml").
std::string dumpXlsx(const std::string& path, const std::string& option = {});

// Parses every XML part of an xlsx file with a real XML parser
// (tests/support/check_xlsx_xml.py); returns one line per part that is not
// well-formed, or "" when all are.
std::string malformedXlsxParts(const std::string& path);

// Checks the Excel tables of an xlsx file and the structured references of
// its formulas (tests/support/check_xlsx_tables.py): one line per fault,
// then "references <n>", the number of references checked.
std::string xlsxTableFaults(const std::string& path);

}  // namespace keelo::test

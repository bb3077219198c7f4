#pragma once
// Runs the built keelo binary and captures what it wrote.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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
};

// Runs keelo with a minimal environment (PATH, HOME, TZ=UTC unless given);
// NO_COLOR and CLICOLOR_FORCE are unset unless the KeeloRun sets them.
RunResult runKeelo(const KeeloRun& run);
RunResult runKeelo(const std::vector<std::string>& args, const std::string& workingDirectory = {});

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

#include "support/run_keelo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace keelo::test {

namespace {

std::string drainPipes(int outFd, int errFd, std::string& out) {
  std::string err;
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
    }
  }
  return err;
}

// Lowers this process's file size limit for the time of a spawn, so that
// the child starts with it; the limit is raised back at once.
class FileSizeLimitForChild {
 public:
  explicit FileSizeLimitForChild(std::optional<std::uint64_t> limit) {
    if (!limit) return;
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(*limit);
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) throw std::runtime_error("setrlimit failed");
    active_ = true;
  }
  ~FileSizeLimitForChild() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
  }
  FileSizeLimitForChild(const FileSizeLimitForChild&) = delete;
  FileSizeLimitForChild& operator=(const FileSizeLimitForChild&) = delete;

 private:
  rlimit saved_{};
  bool active_ = false;
};

RunResult spawnAndWait(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::vector<std::string>& envStrings,
                       std::optional<std::uint64_t> fileSizeLimit = std::nullopt) {
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  for (const auto& e : envStrings) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  pid_t pid = 0;
  int rc = 0;
  {
    FileSizeLimitForChild limit(fileSizeLimit);
    rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), cenv.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  RunResult result;
  result.standardError = drainPipes(outPipe[0], errPipe[0], result.standardOutput);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

}  // namespace

RunResult runKeelo(const KeeloRun& run) {
  std::map<std::string, std::string> env;
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  if (const char* home = std::getenv("HOME")) env["HOME"] = home;
  // Sanitizer settings of the test run must reach the child too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  env["TZ"] = "UTC";
  for (const auto& [k, v] : run.env) env[k] = v;
  for (const auto& k : run.unsetEnv) env.erase(k);
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);

  std::vector<std::string> argv{KEELO_BINARY};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  return spawnAndWait(argv, run.workingDirectory, envStrings, run.fileSizeLimit);
}

RunResult runKeelo(const std::vector<std::string>& args, const std::string& workingDirectory) {
  KeeloRun run;
  run.args = args;
  run.workingDirectory = workingDirectory;
  return runKeelo(run);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "keelo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::string dumpXlsx(const std::string& path, const std::string& option) {
  std::vector<std::string> args = {"/usr/bin/python3", std::string(KEELO_TEST_DATA_DIR) + "/support/read_xlsx.py"};
  if (!option.empty()) args.push_back(option);
  args.push_back(path);
  RunResult r = spawnAndWait(args, {}, {"PATH=/usr/bin:/bin", "TZ=UTC"});
  return r.standardOutput + r.standardError;
}

std::string malformedXlsxParts(const std::string& path) {
  RunResult r = spawnAndWait(
      {"/usr/bin/python3", std::string(KEELO_TEST_DATA_DIR) + "/support/check_xlsx_xml.py", path}, {},
      {"PATH=/usr/bin:/bin"});
  return r.standardOutput + r.standardError;
}

std::string xlsxTableFaults(const std::string& path) {
  RunResult r = spawnAndWait(
      {"/usr/bin/python3", std::string(KEELO_TEST_DATA_DIR) + "/support/check_xlsx_tables.py", path}, {},
      {"PATH=/usr/bin:/bin"});
  return r.standardOutput + r.standardError;
}

}  // namespace keelo::test

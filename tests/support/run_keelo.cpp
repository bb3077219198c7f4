/*
 * Starts child processes with a chosen environment, directory, descriptors and signal actions, and
 * collects what they print and how they end. A KeeloRun becomes an argument list and
 * SpawnSettings; spawn starts the child, and spawnAndWait drains its pipes and reaps it. A child
 * started with an output file keeps running instead, and its StartedKeelo owns the process id
 * until it is reaped. The Python workbook scripts go through the same spawnAndWait. File size
 * limits and ignored signals are set on the whole test process for a moment, so spawns that use
 * them must not overlap with other threads that depend on either.
 */
#include "support/run_keelo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace keelo::test {

namespace {

// Reads both pipes in turn as poll reports them, since a child blocked on one full pipe would
// never finish while the other was being read. Standard output is appended to `out`, standard
// error is returned. The loop ends when both pipes reach end of file, which needs every copy of
// their write ends to be closed.
std::string drainPipes(int outFd, int errFd, std::string& out) {
  std::string err;
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hangup also leads to a read, because bytes may still be in the pipe after the writer has
      // gone; the end shows as a read of 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips entries with a negative descriptor.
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
    // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft one
    // back without privileges.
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

// Ignores signals in this process for the time of a spawn, so that the
// child starts with them ignored, as under nohup.
class IgnoredForChild {
 public:
  // An ignored signal stays ignored across exec, whereas a handler would be reset to the default
  // action.
  explicit IgnoredForChild(const std::vector<int>& signals) {
    for (int signal : signals) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      saved_.emplace_back(signal, Action{});
      ::sigaction(signal, &ignore, &saved_.back().second);
    }
  }
  ~IgnoredForChild() {
    for (const auto& [signal, action] : saved_) ::sigaction(signal, &action, nullptr);
  }
  IgnoredForChild(const IgnoredForChild&) = delete;
  IgnoredForChild& operator=(const IgnoredForChild&) = delete;

 private:
  using Action = struct sigaction;
  std::vector<std::pair<int, Action>> saved_;
};

// What spawn needs to know about a child. The environment holds "NAME=value" strings and is
// complete: the child gets no other variables.
struct SpawnSettings {
  std::string cwd;
  std::vector<std::string> environment;
  std::optional<std::uint64_t> fileSizeLimit;
  std::vector<int> closedDescriptors;
  std::vector<int> ignoredSignals;
  // Where standard output and standard error go; empty: two pipes.
  std::string outputFile;
  // With pipes: where standard error goes instead of its pipe, if not empty.
  std::string standardErrorPath;
};

bool closes(const SpawnSettings& settings, int fd) {
  return std::find(settings.closedDescriptors.begin(), settings.closedDescriptors.end(), fd) !=
         settings.closedDescriptors.end();
}

// Starts argv[0]; the pipes' read ends go to `outFd` and `errFd` unless the
// settings name an output file.
pid_t spawn(const std::vector<std::string>& argv, const SpawnSettings& settings, int& outFd, int& errFd) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  const bool piped = settings.outputFile.empty();
  // Close-on-exec keeps the original pipe ends out of the child's program; the copies that dup2
  // makes on 1 and 2 do not carry the flag and stay open.
  if (piped && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (closes(settings, 0)) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    // A child that reads standard input gets end of file at once instead of waiting on the test
    // runner's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (piped) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    if (settings.standardErrorPath.empty()) {
      posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    } else {
      // The error pipe exists in this case too, but the child has no use for it: drainPipes meets
      // its end at once and the returned standard error is empty.
      posix_spawn_file_actions_addopen(&actions, 2, settings.standardErrorPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, settings.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Both descriptors share one file offset, so the two streams follow each other in the file
    // rather than overwrite one another.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // File actions run in the order they were added, so these closes must follow the redirections,
  // which would open 1 and 2 again.
  for (int fd : {1, 2}) {
    if (closes(settings, fd)) posix_spawn_file_actions_addclose(&actions, fd);
  }
  // Added after the opens, so relative output paths are resolved against the test's own directory,
  // not the child's.
  if (!settings.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, settings.cwd.c_str());

  // The child starts with no signal blocked and SIGINT, SIGTERM and SIGHUP
  // at their default actions, whatever the test runner set, unless ignored.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal in the default set would lose the ignored action that IgnoredForChild gives it.
    if (std::find(settings.ignoredSignals.begin(), settings.ignoredSignals.end(), signal) ==
        settings.ignoredSignals.end()) {
      sigaddset(&defaults, signal);
    }
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> cargv;
  // The pointers refer to strings of `argv` and `settings`, which outlive the call; posix_spawn
  // does not modify them.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  for (const auto& e : settings.environment) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  pid_t pid = 0;
  int rc = 0;
  {
    // Both guards live just for this block, so the child inherits the changes and this process has
    // its own settings back before anything else happens.
    FileSizeLimitForChild limit(settings.fileSizeLimit);
    IgnoredForChild ignored(settings.ignoredSignals);
    rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, cargv.data(), cenv.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The write ends must be closed here, or drainPipes would wait forever for an end of file that
  // this process itself holds back.
  if (piped) {
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
  }
  // posix_spawn returns the error number itself; no child is left to reap then, just the read ends
  // to close.
  if (rc != 0) {
    if (piped) {
      ::close(outFd);
      ::close(errFd);
    }
    throw std::runtime_error("posix_spawn failed");
  }
  return pid;
}

// Drains before it waits, because a child with more output than a pipe holds cannot exit until
// someone reads it. The settings must not name an output file: both descriptors would stay -1 and
// poll would wait without end.
RunResult spawnAndWait(const std::vector<std::string>& argv, const SpawnSettings& settings) {
  int outFd = -1;
  int errFd = -1;
  pid_t pid = spawn(argv, settings, outFd, errFd);
  RunResult result;
  result.standardError = drainPipes(outFd, errFd, result.standardOutput);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by signal is mapped as shells do it: SIGKILL, 9, gives 137.
  if (WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

// Builds the environment from nothing, so that the tester's own variables do not change results.
// Later steps win: the defaults, then run.env, then unsetEnv, which can therefore remove even TZ
// or PATH.
SpawnSettings keeloSettings(const KeeloRun& run) {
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
  SpawnSettings settings;
  for (const auto& [k, v] : env) settings.environment.push_back(k + "=" + v);
  settings.cwd = run.workingDirectory;
  settings.fileSizeLimit = run.fileSizeLimit;
  settings.closedDescriptors = run.closedDescriptors;
  settings.ignoredSignals = run.ignoredSignals;
  settings.standardErrorPath = run.standardErrorPath;
  return settings;
}

std::vector<std::string> keeloArgv(const KeeloRun& run) {
  std::vector<std::string> argv{KEELO_BINARY};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  return argv;
}

}  // namespace

RunResult runKeelo(const KeeloRun& run) { return spawnAndWait(keeloArgv(run), keeloSettings(run)); }

// A pid_ of -1 means the child has been reaped. The check matters, as kill with -1 would signal
// every process it may. SIGKILL also ends a child that stop() has halted, and the waitpid leaves
// no zombie.
StartedKeelo::~StartedKeelo() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its kin, unlike
// RunResult::exitStatus. Clearing pid_ keeps the destructor from signalling a number the system
// may have reused.
int StartedKeelo::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  pid_ = -1;
  return status;
}

bool StartedKeelo::stop() {
  if (::kill(pid_, SIGSTOP) != 0) return false;
  int status = 0;
  // WUNTRACED makes waitpid return for a stopped child as well as an ended one, so true means that
  // the child has really halted.
  if (::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
  if (WIFSTOPPED(status)) return true;
  pid_ = -1;  // it had ended, and is reaped now
  return false;
}

// The output file must have a name: with an empty one spawn would make pipes that nobody reads. As
// both streams go to that file, run.standardErrorPath has no effect here.
StartedKeelo startKeelo(const KeeloRun& run, const std::string& outputFile) {
  SpawnSettings settings = keeloSettings(run);
  settings.outputFile = outputFile;
  int unused = -1;
  return StartedKeelo(spawn(keeloArgv(run), settings, unused, unused));
}

RunResult runKeelo(const std::vector<std::string>& args, const std::string& workingDirectory) {
  KeeloRun run;
  run.args = args;
  run.workingDirectory = workingDirectory;
  return runKeelo(run);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "keelo-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives "", the same as an empty one; use exists() to tell them
// apart.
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

// The script's standard error follows its output in the result, so a Python traceback shows up in
// the text a test compares. The exit status is dropped.
std::string dumpXlsx(const std::string& path, const std::string& option) {
  std::vector<std::string> args = {"/usr/bin/python3",
                                   std::string(KEELO_TEST_DATA_DIR) + "/support/read_xlsx.py"};
  if (!option.empty()) args.push_back(option);
  args.push_back(path);
  SpawnSettings settings;
  settings.environment = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  RunResult r = spawnAndWait(args, settings);
  return r.standardOutput + r.standardError;
}

namespace {

// What a checker of tests/support prints about the workbook at `path`.
std::string xlsxCheckerOutput(const std::string& script, const std::string& path) {
  // No directory is set, so a relative workbook path is still taken from the test's own directory.
  SpawnSettings settings;
  settings.environment = {"PATH=/usr/bin:/bin"};
  RunResult r = spawnAndWait(
      {"/usr/bin/python3", std::string(KEELO_TEST_DATA_DIR) + "/support/" + script, path}, settings);
  return r.standardOutput + r.standardError;
}

}  // namespace

std::string malformedXlsxParts(const std::string& path) {
  return xlsxCheckerOutput("check_xlsx_xml.py", path);
}

std::string xlsxTableFaults(const std::string& path) {
  return xlsxCheckerOutput("check_xlsx_tables.py", path);
}

}  // namespace keelo::test

#include "io/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <utility>
#include <vector>

#include "platform/file.hpp"
#include "platform/panic.hpp"
#include "platform/termination_cleanup.hpp"

extern char** environ;

namespace keelo {

namespace {

struct Pipe {
  platform::File readEnd;
  platform::File writeEnd;
};

platform::SystemResult<Pipe> makePipe() noexcept {
  int fds[2];
  // Close-on-exec so that no other child inherits the run's pipe ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return platform::failWithErrno(errno);
  return Pipe{platform::File(fds[0]), platform::File(fds[1])};
}

// Owns one posix_spawn helper object (file actions or attributes).
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() noexcept { ok_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  bool ok() const noexcept { return ok_; }
  T* get() noexcept { return &object_; }

 private:
  T object_;
  bool ok_ = false;
};

using SpawnFileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                     posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The running child, published to the termination handler (which kills it
// with the run) until it is reaped. Kills and reaps a child that is still
// running when the collection fails.
class RunningChild {
 public:
  explicit RunningChild(pid_t pid) noexcept : pid_(pid) {}
  ~RunningChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    (void)wait();
  }
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // Waits for the child's end and reaps it; the child is given up either way.
  platform::SystemResult<int> wait() noexcept {
    // The child is waited for without being reaped: until it is, its pid
    // cannot go to another process, which the handler would kill instead.
    siginfo_t ended{};
    int waited = 0;
    while ((waited = ::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT)) != 0 &&
           errno == EINTR) {
    }
    const int reason = errno;
    platform::TerminationSignalsHeld held;
    platform::setRunningChild(0);
    const pid_t pid = std::exchange(pid_, -1);
    if (waited != 0) return platform::failWithErrno(reason);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return platform::failWithErrno(errno);
    }
    return status;
  }

 private:
  pid_t pid_;
};

// Reads both streams as data arrives until both are closed.
platform::SystemResult<void> drainTogether(platform::File& out, platform::File& err,
                                           ChildOutcome& outcome) noexcept {
  pollfd fds[2] = {{out.fd(), POLLIN, 0}, {err.fd(), POLLIN, 0}};
  std::string* sinks[2] = {&outcome.standardOutput, &outcome.standardError};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return platform::failWithErrno(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return platform::failWithErrno(errno);
      }
      if (n == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
        continue;
      }
      try {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } catch (const std::bad_alloc&) {
        return std::unexpected(platform::SystemError{Error::OutOfMemory, ENOMEM});
      }
    }
  }
  return {};
}

}  // namespace

std::expected<ChildOutcome, ChildFailure> runChildProcess(std::span<const std::string> argv,
                                                          const std::string& workingDirectory) noexcept {
  KEELO_CHECK(!argv.empty(), "child process without a program");
  auto notStarted = [](platform::SystemError failure) {
    return std::unexpected(ChildFailure{failure.error, failure.code, false});
  };
  const platform::SystemError noMemory{Error::OutOfMemory, ENOMEM};
  std::vector<char*> arguments;
  try {
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    return notStarted(noMemory);
  }

  auto outPipe = makePipe();
  if (!outPipe) return notStarted(outPipe.error());
  auto errPipe = makePipe();
  if (!errPipe) return notStarted(errPipe.error());

  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return notStarted(noMemory);
  if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), outPipe->writeEnd.fd(), STDOUT_FILENO) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), errPipe->writeEnd.fd(), STDERR_FILENO) != 0 ||
      ::posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str()) != 0) {
    return notStarted(noMemory);
  }
  // The child starts with no blocked signals and the default SIGPIPE and
  // SIGXFSZ actions, whatever the run has set for itself.
  sigset_t noSignals;
  sigset_t defaults;
  sigemptyset(&noSignals);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  if (::posix_spawnattr_setsigmask(attributes.get(), &noSignals) != 0 ||
      ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
      ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
    return notStarted(platform::SystemError{Error::Unexpected, 0});
  }

  pid_t pid = 0;
  int spawned = 0;
  {
    // Published before a termination signal can be handled.
    platform::TerminationSignalsHeld held;
    spawned = ::posix_spawnp(&pid, arguments[0], actions.get(), attributes.get(), arguments.data(), environ);
    if (spawned == 0) platform::setRunningChild(pid);
  }
  // The child holds its own copies; ours must go so that end of file arrives.
  outPipe->writeEnd.close();
  errPipe->writeEnd.close();
  if (spawned != 0) return notStarted(platform::SystemError{platform::errorFromErrno(spawned), spawned});

  auto afterStart = [](platform::SystemError failure) {
    return std::unexpected(ChildFailure{failure.error, failure.code, true});
  };
  RunningChild child(pid);
  ChildOutcome outcome;
  if (auto drained = drainTogether(outPipe->readEnd, errPipe->readEnd, outcome); !drained) {
    return afterStart(drained.error());
  }
  auto status = child.wait();
  if (!status) return afterStart(status.error());
  if (WIFEXITED(*status)) outcome.exitStatus = WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) outcome.terminatingSignal = WTERMSIG(*status);
  return outcome;
}

}  // namespace keelo

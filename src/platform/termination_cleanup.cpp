/*
 * Keeps a fixed table of file paths and one child pid where a signal handler can read them
 * whenever it interrupts the program. Normal code copies a path into a slot and then sets its flag
 * with release order; the handler loads the flag with acquire order before it touches the path.
 * Nothing listed here has an effect until installTerminationCleanup has put the handler in place.
 */
#include "platform/termination_cleanup.hpp"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/panic.hpp"

namespace keelo::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A run writes one file at a time, and the audit workbook's rewrite of its
// archive a second one beside it; the rest is room.
constexpr std::size_t kSlots = 16;

// The path has meaning only while the flag is set; clearing the flag frees the slot and leaves the
// old bytes.
struct Slot {
  std::atomic<bool> listed{false};
  char path[kCleanupPathCapacity];
};

// A lock held by the interrupted thread could not be released while the handler waits for it.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the handler reads the registry without locks");

Slot slots[kSlots];
std::atomic<pid_t> runningChild{0};

sigset_t terminationSignals() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

// Async-signal-safe calls only.
void onTerminationSignal(int signal) noexcept {
  // The test for a positive pid matters: kill with 0 would signal this process's whole group.
  if (pid_t child = runningChild.load(std::memory_order_acquire); child > 0) ::kill(child, SIGKILL);
  for (Slot& slot : slots) {
    if (slot.listed.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  // End by the same signal: its default action, unblocked, raised again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // The signal is blocked while its handler runs, so without unblocking it raise would leave it
  // pending and the process would exit with a plain status.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

void installTerminationCleanup() noexcept {
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  action.sa_mask = terminationSignals();  // one handler at a time
  for (int signal : kSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    // The two handler fields may share storage, so sa_handler is compared only when SA_SIGINFO is
    // clear.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

TerminationSignalsHeld::TerminationSignalsHeld() noexcept {
  sigset_t held = terminationSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// Restoring the saved mask, not unblocking, lets guards nest: an inner one leaves the signals held
// for the outer.
TerminationSignalsHeld::~TerminationSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int listTemporaryFile(std::string_view path) noexcept {
  // Strictly less, so that the NUL still fits: at most 4095 bytes of path.
  KEELO_CHECK(path.size() < kCleanupPathCapacity, "temporary path too long to list");
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    if (slot.listed.load(std::memory_order_relaxed)) continue;
    std::memcpy(slot.path, path.data(), path.size());
    slot.path[path.size()] = '\0';
    slot.listed.store(true, std::memory_order_release);
    return static_cast<int>(i);
  }
  panic("too many temporary files at once");
}

void unlistTemporaryFile(int slot) noexcept {
  if (slot < 0) return;
  KEELO_CHECK(static_cast<std::size_t>(slot) < kSlots, "temporary file slot out of range");
  slots[slot].listed.store(false, std::memory_order_release);
}

void setRunningChild(pid_t pid) noexcept { runningChild.store(pid, std::memory_order_release); }

}  // namespace keelo::platform

#pragma once
// What an interrupted run leaves: on SIGINT, SIGTERM or SIGHUP the handler
// removes the temporary files of the outputs being written, kills a python
// block's process that still runs, and ends the process by the same signal
// (a shell sees 130, 143, 129). Earlier output files stay as they were.
//
// The handler reads only what was published beforehand in a fixed registry;
// every update of it happens with the three signals held back, together with
// the file operation it describes, so the handler never sees a file that
// exists but is not listed, nor a listed path that is half written.

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace keelo::platform {

// Called once at start-up. A signal the process started with ignored (nohup,
// a background job of a non-interactive shell) stays ignored.
void installTerminationCleanup() noexcept;

// Holds SIGINT, SIGTERM and SIGHUP back on this thread for its lifetime; one
// that arrives meanwhile is handled when the guard goes.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld() noexcept;
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The longest path the registry holds, with its final NUL: that of the
// kernel, which refuses longer ones anyway.
inline constexpr std::size_t kCleanupPathCapacity = 4096;

// Lists a temporary file for the handler to remove and returns its slot.
// Call with the signals held; `path` is shorter than kCleanupPathCapacity.
int listTemporaryFile(std::string_view path) noexcept;
// Takes a slot off the list (when the file is renamed or removed); -1 is no
// slot. Call with the signals held.
void unlistTemporaryFile(int slot) noexcept;

// The child process the handler kills (one at a time), or none with 0.
// Publish it before the process can be reaped (call with the signals held):
// a reaped pid may belong to another process.
void setRunningChild(pid_t pid) noexcept;

}  // namespace keelo::platform

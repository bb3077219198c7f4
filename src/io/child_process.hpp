#pragma once
// Runs a program as a child process and collects both of its output streams.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "error/error.hpp"

namespace keelo {

struct ChildOutcome {
  std::string standardOutput;
  std::string standardError;
  // The 8-bit exit status; nothing when the child ended otherwise (a signal).
  std::optional<int> exitStatus;
  // The signal that ended the child, when one did.
  std::optional<int> terminatingSignal;
};

// Why a child could not be run: the error, the errno value behind it (0
// when there is none) and whether the program had started.
struct ChildFailure {
  Error error;
  int code = 0;
  bool started = false;
};

// Starts argv[0] (a bare name is looked up along PATH) with the arguments as
// given, no shell in between, in `workingDirectory`, with the process's
// environment and standard input from /dev/null. Reads standard output and
// standard error together until both close, then waits for the child. Any
// failure on the way is returned as a ChildFailure (a child still running
// then is killed and reaped first). Logs nothing.
std::expected<ChildOutcome, ChildFailure> runChildProcess(std::span<const std::string> argv,
                                                          const std::string& workingDirectory) noexcept;

}  // namespace keelo

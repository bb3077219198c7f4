#pragma once
// Shared by the fuzz harnesses and their replay driver: a scratch directory
// for the files a harness must hand over by path, the argument list of a
// run, and the check that a failed step said why.

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "log/logger.hpp"
#include "project/command_context.hpp"

namespace keelo::fuzz {

// A fresh directory under $TMPDIR (or /tmp), made on first use and removed
// with its contents when the process exits.
const std::string& scratchDirectory();

// Writes the bytes to <scratch>/<name>, replacing the file; returns its path.
std::string writeScratchFile(std::string_view name, std::string_view bytes);

// The log file a MessageCheck attaches.
std::string messageLogPath();

// Whether the log file at the path holds an error line.
bool logHasError(const std::string& path);

// The process arguments of a `keelo run`, as the run context keeps them.
CommandContext runContext();

// Attaches a log file in the scratch directory for its lifetime so that it
// can tell whether an error was logged. A failure other than OutOfMemory
// that logged no error line is a fault: the user would be left with a bare
// error name. It ends the process with abort() so that the fuzzer records
// the input.
class MessageCheck {
 public:
  MessageCheck();
  MessageCheck(const MessageCheck&) = delete;
  MessageCheck& operator=(const MessageCheck&) = delete;
  ~MessageCheck() = default;

  void expectMessageFor(const Result<void>& outcome, std::string_view step) const;

 private:
  LogFileGuard guard_;
};

}  // namespace keelo::fuzz

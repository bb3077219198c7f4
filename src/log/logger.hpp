#pragma once
// The one entry for every message: standard error always, and the run's log
// file while one is open.

#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "error/error.hpp"
#include "platform/file.hpp"

namespace keelo {

enum class LogLevel : std::uint8_t { err, warn, info };

// Writes one finished message (no level word, no final line feed).
void logText(LogLevel level, std::string_view scope, std::string_view message) noexcept;

// Formats the message into each destination as it is written, so that a
// message of any length is written whole and no memory is taken for it.
void logFormatted(LogLevel level, fmt::string_view format, fmt::format_args args) noexcept;

// Formats with fmt syntax and logs the result with the empty scope.
template <class... Args>
void logMessage(LogLevel level, fmt::format_string<Args...> format, Args&&... args) noexcept {
  logFormatted(level, format, fmt::make_format_args(args...));
}

template <class... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) noexcept {
  logMessage(LogLevel::err, format, std::forward<Args>(args)...);
}
template <class... Args>
void logWarning(fmt::format_string<Args...> format, Args&&... args) noexcept {
  logMessage(LogLevel::warn, format, std::forward<Args>(args)...);
}
template <class... Args>
void logInfo(fmt::format_string<Args...> format, Args&&... args) noexcept {
  logMessage(LogLevel::info, format, std::forward<Args>(args)...);
}

// The run's log file. While one is attached every message is also written to
// it as "[err] "/"[warn] "/"[info] " plus the text and a line feed. A failed
// write is reported on standard error as "Couldn't write to log: error.Name",
// followed by the file's path and the system's reason when the path is known.
namespace logsink {
void attach(platform::File file, std::string_view path = {}) noexcept;
// Closes the attached file (if any) and returns to console-only logging.
void detach() noexcept;
bool active() noexcept;
std::uint64_t offset() noexcept;
}  // namespace logsink

// Attaches a log file for the lifetime of the guard.
class LogFileGuard {
 public:
  LogFileGuard() = default;
  LogFileGuard(const LogFileGuard&) = delete;
  LogFileGuard& operator=(const LogFileGuard&) = delete;
  ~LogFileGuard() { logsink::detach(); }
  void attach(platform::File file, std::string_view path = {}) noexcept { logsink::attach(std::move(file), path); }
};

// How console lines are coloured, decided once per process.
enum class ColourMode : std::uint8_t { none, escapeSequences };
ColourMode colourMode() noexcept;

// Writes bytes to standard error under the process-wide standard-error lock.
void writeStandardError(std::string_view bytes) noexcept;

}  // namespace keelo

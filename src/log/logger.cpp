#include "log/logger.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

namespace keelo {

namespace {

struct LogSink {
  platform::File file;
  std::string path;
  std::uint64_t offset = 0;
  char lineBuffer[logsink::kLineLimit] = {};
  bool active = false;
};

LogSink& sink() noexcept {
  static LogSink instance;
  return instance;
}

std::recursive_mutex& standardErrorLock() noexcept {
  static std::recursive_mutex lock;
  return lock;
}

ColourMode decideColourMode() noexcept {
  if (std::getenv("NO_COLOR") != nullptr) return ColourMode::none;
  if (::isatty(STDERR_FILENO) == 1) return ColourMode::escapeSequences;
  if (std::getenv("CLICOLOR_FORCE") != nullptr) return ColourMode::escapeSequences;
  return ColourMode::none;
}

// Streams text to standard error through a 64-byte buffer; the first failed
// write drops the rest of the line.
class ConsoleWriter {
 public:
  void put(std::string_view text) noexcept {
    while (!failed_ && !text.empty()) {
      std::size_t room = sizeof buffer_ - used_;
      std::size_t n = text.size() < room ? text.size() : room;
      for (std::size_t i = 0; i < n; ++i) buffer_[used_ + i] = text[i];
      used_ += n;
      text.remove_prefix(n);
      if (used_ == sizeof buffer_) flush();
    }
  }
  void flush() noexcept {
    std::size_t done = 0;
    while (!failed_ && done < used_) {
      ssize_t n = ::write(STDERR_FILENO, buffer_ + done, used_ - done);
      if (n <= 0) {
        failed_ = true;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

 private:
  char buffer_[64];
  std::size_t used_ = 0;
  bool failed_ = false;
};

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

std::string_view levelTag(LogLevel level) noexcept {
  switch (level) {
    case LogLevel::err: return "[err] ";
    case LogLevel::warn: return "[warn] ";
    case LogLevel::info: return "[info] ";
  }
  return "[err] ";
}

std::string_view levelWord(LogLevel level) noexcept {
  switch (level) {
    case LogLevel::err: return "error";
    case LogLevel::warn: return "warning";
    case LogLevel::info: return "info";
  }
  return "error";
}

std::string_view levelColour(LogLevel level) noexcept {
  switch (level) {
    case LogLevel::err: return kRed;
    case LogLevel::warn: return kYellow;
    case LogLevel::info: return kGreen;
  }
  return kRed;
}

void reportLogWriteFailure(const platform::SystemError& failure) noexcept {
  std::lock_guard guard(standardErrorLock());
  (void)colourMode();
  ConsoleWriter out;
  out.put("Couldn't write to log: error.");
  out.put(errorName(failure.error));
  if (!sink().path.empty()) {
    out.put(" ('");
    out.put(sink().path);
    out.put("': ");
    out.put(platform::systemReason(failure.code));
    out.put(")");
  }
  out.put("\n");
  out.flush();
}

void writeLogFileLine(LogLevel level, std::string_view message) noexcept {
  LogSink& s = sink();
  std::string_view tag = levelTag(level);
  std::string_view line;
  if (tag.size() + message.size() <= sizeof s.lineBuffer) {
    char* cursor = s.lineBuffer;
    for (char c : tag) *cursor++ = c;
    for (char c : message) *cursor++ = c;
    line = std::string_view(s.lineBuffer, tag.size() + message.size());
  } else {
    line = logsink::kNoSpaceText;
  }
  if (auto written = s.file.writeAllAt(line, s.offset); !written) reportLogWriteFailure(written.error());
  s.offset += line.size();
  if (auto written = s.file.writeAllAt("\n", s.offset); !written) reportLogWriteFailure(written.error());
  s.offset += 1;
}

void writeConsoleLine(LogLevel level, std::string_view scope, std::string_view message) noexcept {
  std::lock_guard guard(standardErrorLock());
  bool colour = colourMode() == ColourMode::escapeSequences;
  ConsoleWriter out;
  auto style = [&](std::string_view sequence) {
    if (colour) out.put(sequence);
  };
  style(levelColour(level));
  style(kBold);
  out.put(levelWord(level));
  style(kReset);
  style(kDim);
  style(kBold);
  if (!scope.empty()) {
    out.put("(");
    out.put(scope);
    out.put(")");
  }
  out.put(": ");
  style(kReset);
  out.put(message);
  out.put("\n");
  out.flush();
}

}  // namespace

ColourMode colourMode() noexcept {
  static const ColourMode mode = decideColourMode();
  return mode;
}

void logText(LogLevel level, std::string_view scope, std::string_view message) noexcept {
  if (sink().active) writeLogFileLine(level, message);
  writeConsoleLine(level, scope, message);
}

void writeStandardError(std::string_view bytes) noexcept {
  std::lock_guard guard(standardErrorLock());
  (void)colourMode();
  ConsoleWriter out;
  out.put(bytes);
  out.flush();
}

namespace logsink {

void attach(platform::File file, std::string_view path) noexcept {
  LogSink& s = sink();
  s.file = std::move(file);
  try {
    s.path.assign(path);
  } catch (const std::bad_alloc&) {
    s.path.clear();  // the failure notices then go without the path
  }
  s.offset = 0;
  s.active = true;
}

void detach() noexcept {
  LogSink& s = sink();
  s.file.close();
  s.path.clear();
  s.offset = 0;
  s.active = false;
  for (char& c : s.lineBuffer) c = 0;
}

bool active() noexcept { return sink().active; }
std::uint64_t offset() noexcept { return sink().offset; }

}  // namespace logsink

}  // namespace keelo

#include "log/logger.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

namespace keelo {

namespace {

struct LogSink {
  platform::File file;
  std::string path;
  std::uint64_t offset = 0;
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
// write drops the rest of the line and is kept for a caller that asks.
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
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        // A write that takes nothing and says no reason: the device's fault.
        failureCode_ = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }
  // The errno value of the first failed write, 0 while none failed.
  int failureCode() const noexcept { return failed_ ? failureCode_ : 0; }

 private:
  char buffer_[64];
  std::size_t used_ = 0;
  bool failed_ = false;
  int failureCode_ = 0;
};

// An output iterator over a writer's put(), for fmt::vformat_to: a message is
// formatted straight into its destination.
template <class Writer>
class PutIterator {
 public:
  using iterator_category = std::output_iterator_tag;
  using value_type = void;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = void;

  explicit PutIterator(Writer& writer) noexcept : writer_(&writer) {}
  PutIterator& operator*() noexcept { return *this; }
  PutIterator& operator++() noexcept { return *this; }
  PutIterator operator++(int) noexcept { return *this; }
  PutIterator& operator=(char c) noexcept {
    writer_->put(std::string_view(&c, 1));
    return *this;
  }

 private:
  Writer* writer_;
};

// Formats into the writer. A formatter that fails (out of memory in a
// number's conversion) ends the message where it stands.
template <class Writer>
void formatInto(Writer& writer, fmt::string_view format, fmt::format_args args) noexcept {
  try {
    fmt::vformat_to(PutIterator<Writer>(writer), format, args);
  } catch (...) {
  }
}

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
    forEachShownPiece(sink().path, [&out](std::string_view piece) noexcept { out.put(piece); });
    out.put("': ");
    out.put(platform::systemReason(failure.code));
    out.put(")");
  }
  out.put("\n");
  out.flush();
}

// One log-file line, written at the sink's offset through a fixed buffer, so
// that a line of any length reaches the file whole without memory of its
// own. The first failed write is reported once and the rest of the line is
// only counted: the offset advances by the line's length either way.
class LogFileLine {
 public:
  explicit LogFileLine(LogSink& sink) noexcept : sink_(sink) {}
  LogFileLine(const LogFileLine&) = delete;
  LogFileLine& operator=(const LogFileLine&) = delete;

  void put(std::string_view text) noexcept {
    if (text.empty()) return;
    if (text.size() > sizeof buffer_ - used_) {
      flush();
      if (text.size() >= sizeof buffer_) {
        write(text);
        return;
      }
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }

  // Writes what is left and moves the offset past the line.
  void finish() noexcept {
    flush();
    sink_.offset += length_;
  }

 private:
  void flush() noexcept {
    if (used_ == 0) return;
    write(std::string_view(buffer_, used_));
    used_ = 0;
  }
  void write(std::string_view bytes) noexcept {
    if (!failed_) {
      if (auto written = sink_.file.writeAllAt(bytes, sink_.offset + length_); !written) {
        failed_ = true;
        reportLogWriteFailure(written.error());
      }
    }
    length_ += bytes.size();
  }

  LogSink& sink_;
  char buffer_[4096];
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
  bool failed_ = false;
};

// The tag and the message as one line, then its line feed as a write of its
// own. `emit(writer)` writes the message.
template <class Emit>
void writeLogFileLine(LogLevel level, const Emit& emit) noexcept {
  LogSink& s = sink();
  LogFileLine line(s);
  line.put(levelTag(level));
  emit(line);
  line.finish();
  if (auto written = s.file.writeAllAt("\n", s.offset); !written) reportLogWriteFailure(written.error());
  s.offset += 1;
}

template <class Emit>
void writeConsoleLine(LogLevel level, std::string_view scope, const Emit& emit) noexcept {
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
  emit(out);
  out.put("\n");
  out.flush();
}

// The file first, then the console, each formatting the message anew.
template <class Emit>
void writeMessage(LogLevel level, std::string_view scope, const Emit& emit) noexcept {
  if (sink().active) writeLogFileLine(level, emit);
  writeConsoleLine(level, scope, emit);
}

}  // namespace

ColourMode colourMode() noexcept {
  static const ColourMode mode = decideColourMode();
  return mode;
}

void logText(LogLevel level, std::string_view scope, std::string_view message) noexcept {
  writeMessage(level, scope, [message](auto& writer) noexcept { writer.put(message); });
}

void logRelayedText(LogLevel level, std::string_view text) noexcept {
  writeMessage(level, {}, [text](auto& writer) noexcept {
    forEachShownPiece(
        text, [&writer](std::string_view piece) noexcept { writer.put(piece); }, ShownLayout::kept);
  });
}

void logFormatted(LogLevel level, fmt::string_view format, fmt::format_args args) noexcept {
  writeMessage(level, {}, [format, args](auto& writer) noexcept { formatInto(writer, format, args); });
}

platform::SystemResult<void> writeStandardError(std::string_view bytes) noexcept {
  std::lock_guard guard(standardErrorLock());
  (void)colourMode();
  ConsoleWriter out;
  out.put(bytes);
  out.flush();
  if (out.failureCode() != 0) return platform::failWithErrno(out.failureCode());
  return {};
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
}

bool active() noexcept { return sink().active; }
std::uint64_t offset() noexcept { return sink().offset; }

}  // namespace logsink

}  // namespace keelo

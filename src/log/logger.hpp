#pragma once
// The one entry for every message: standard error always, and the run's log
// file while one is open.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "error/error.hpp"
#include "log/library_text.hpp"
#include "platform/file.hpp"
#include "platform/utf8.hpp"

namespace keelo {

enum class LogLevel : std::uint8_t { err, warn, info };

// Writes one finished text of keelo's own (a usage text, the licence) as it
// is, line breaks included (no final line feed).
void logText(LogLevel level, std::string_view scope, std::string_view message) noexcept;

// Writes what another program wrote (a python block's output) as one
// message, shown as every quoted text is but with its own line breaks and
// tabs kept.
void logRelayedText(LogLevel level, std::string_view text) noexcept;

// Formats the message into each destination as it is written, so that a
// message of any length is written whole and no memory is taken for it.
void logFormatted(LogLevel level, fmt::string_view format, fmt::format_args args) noexcept;

// A name, path or text that a message quotes. It is written as it is shown
// (platform/utf8.hpp): a control byte in a name cannot recolour the
// console, move its cursor or start a line that looks like a message of
// its own, in the console or in the log file. Every text argument of
// logMessage is passed as one; the format string is the message's own text
// and stays as it is.
struct QuotedText {
  std::string_view text;
};

// The elements of fmt::join over texts, each quoted.
template <class It, class Sentinel>
struct QuotedJoin {
  It begin;
  Sentinel end;
  std::string_view separator;
};

namespace detail {

template <class T>
struct IsJoinView : std::false_type {};
template <class It, class Sentinel>
struct IsJoinView<fmt::join_view<It, Sentinel, char>> : std::true_type {};

// Arguments that print no text taken from a module, a file or the system's
// environment: numbers, the named enumerations and a library's error text.
template <class T>
inline constexpr bool kPrintsNoQuotedText = (std::is_arithmetic_v<T> && !std::is_same_v<T, char>) ||
                                            std::is_enum_v<T> || std::is_same_v<T, LibraryText>;

template <class T>
decltype(auto) quoted(const T& argument) noexcept {
  if constexpr (std::is_same_v<T, char>) {
    return QuotedText{std::string_view(&argument, 1)};
  } else if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, const char*>) {
    return QuotedText{argument != nullptr ? std::string_view(argument) : std::string_view()};
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return QuotedText{std::string_view(argument)};
  } else if constexpr (IsJoinView<T>::value) {
    return QuotedJoin<decltype(argument.begin), decltype(argument.end)>{
        argument.begin, argument.end, std::string_view(argument.sep.data(), argument.sep.size())};
  } else {
    static_assert(kPrintsNoQuotedText<T>, "a message argument of this type would print its text unescaped");
    return (argument);
  }
}

template <class... Quoted>
void logQuoted(LogLevel level, fmt::string_view format, const Quoted&... arguments) noexcept {
  logFormatted(level, format, fmt::make_format_args(arguments...));
}

}  // namespace detail

// Formats with fmt syntax and logs the result with the empty scope.
template <class... Args>
void logMessage(LogLevel level, fmt::format_string<Args...> format, Args&&... args) noexcept {
  detail::logQuoted(level, format, detail::quoted(args)...);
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
// A message's echo goes on when standard error fails; a caller whose output
// is standard error itself (the console listing) looks at the result.
platform::SystemResult<void> writeStandardError(std::string_view bytes) noexcept;

}  // namespace keelo

template <>
struct fmt::formatter<keelo::QuotedText> {
  // Messages quote with a plain "{}".
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Context>
  auto format(keelo::QuotedText quoted, Context& ctx) const {
    auto out = ctx.out();
    keelo::forEachShownPiece(
        quoted.text, [&out](std::string_view piece) { out = std::copy(piece.begin(), piece.end(), out); });
    return out;
  }
};

template <class It, class Sentinel>
struct fmt::formatter<keelo::QuotedJoin<It, Sentinel>> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Context>
  auto format(const keelo::QuotedJoin<It, Sentinel>& join, Context& ctx) const {
    auto out = ctx.out();
    for (It element = join.begin; element != join.end; ++element) {
      if (element != join.begin) out = std::copy(join.separator.begin(), join.separator.end(), out);
      out = fmt::format_to(out, "{}", keelo::detail::quoted(*element));
    }
    return out;
  }
};

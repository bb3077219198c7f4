#pragma once
// A library's own error text (lxw_strerror, strerror, a PCRE2 message ...)
// quoted as the end of one of our messages. Some libraries end their texts
// with a full stop and others do not; "{}" prints the text with exactly one,
// so a message never ends in "..":
//
//   logError("Could not add the worksheet '{}': {}", name, libraryText(lxw_strerror(valid)));

#include <string_view>

#include <fmt/format.h>

namespace keelo {

struct LibraryText {
  std::string_view text;
};

// A null or empty text prints as "unknown error.".
inline LibraryText libraryText(const char* text) noexcept {
  return LibraryText{text != nullptr ? std::string_view(text) : std::string_view()};
}

}  // namespace keelo

template <>
struct fmt::formatter<keelo::LibraryText> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(keelo::LibraryText quoted, Context& ctx) const {
    std::string_view text = quoted.text;
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (text.empty()) text = "unknown error";
    auto out = fmt::formatter<std::string_view>::format(text, ctx);
    *out++ = '.';
    return out;
  }
};

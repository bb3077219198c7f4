#pragma once
// UTF-8 as the text of cells and names meets it: strings are bytes and stay
// bytes, but a cut must not split a character, a workbook holds UTF-8 only,
// and people are shown control bytes and broken sequences escaped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keelo {

// One well-formed character: its code point and its length in bytes.
struct Utf8Char {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

// The character that starts at `at`, when the bytes there are a well-formed
// UTF-8 sequence (no overlong form, no surrogate, nothing above U+10FFFF).
std::optional<Utf8Char> decodeUtf8(std::string_view text, std::size_t at) noexcept;

// The length of the longest prefix of `text` of at most `limit` bytes that
// does not end inside a well-formed character. A cut through bytes that are
// no well-formed character anyway stays at `limit`.
inline std::size_t utf8CutLength(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text.size();
  // Only a continuation byte right after the cut can belong to a character
  // that started before it.
  if ((static_cast<unsigned char>(text[limit]) & 0xC0) != 0x80) return limit;
  std::size_t start = limit;
  while (start > 0 && limit - start < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
    --start;
  if (start == 0) return limit;
  --start;
  auto split = decodeUtf8(text, start);
  return split && start + split->length > limit ? start : limit;
}

// The position of the first byte that does not begin a well-formed
// character, or npos when all of `text` is well-formed UTF-8.
std::size_t invalidUtf8Position(std::string_view text) noexcept;

// Control bytes: below 0x20, and 0x7F.
inline bool isControlByte(unsigned char byte) noexcept { return byte < 0x20 || byte == 0x7F; }

// Writes "\xHH" for the byte into `out`, which has room for 4 characters.
void writeByteEscape(unsigned char byte, char* out) noexcept;
inline constexpr std::size_t kByteEscapeLength = 4;

// How a text is shown to people (messages, the console listing): control
// bytes and bytes that begin no well-formed character as \xHH, so that no
// name or text can move the cursor, recolour a terminal or forge a line;
// everything else as it is. Text relayed from another program keeps its own
// line breaks (LF, CR LF) and tabs.
enum class ShownLayout : std::uint8_t { escaped, kept };

// One step through a text as it is shown: the well-formed character of
// `length` bytes at `at`, shown as it is, or the one byte there, escaped.
struct ShownStep {
  std::size_t length = 1;
  bool escaped = false;
};

inline ShownStep shownStepAt(std::string_view text, std::size_t at,
                             ShownLayout layout = ShownLayout::escaped) noexcept {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    const bool kept = layout == ShownLayout::kept &&
                      (byte == '\n' || byte == '\t' || (byte == '\r' && text.substr(at + 1, 1) == "\n"));
    return ShownStep{1, isControlByte(byte) && !kept};
  }
  auto decoded = decodeUtf8(text, at);
  return decoded ? ShownStep{decoded->length, false} : ShownStep{1, true};
}

// Hands the text as it is shown to `put` (called with std::string_view
// pieces): runs of bytes shown as they are, and one escape per other byte.
template <class Put>
void forEachShownPiece(std::string_view text, Put&& put, ShownLayout layout = ShownLayout::escaped) {
  std::size_t from = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const ShownStep step = shownStepAt(text, at, layout);
    if (!step.escaped) {
      at += step.length;
      continue;
    }
    if (at > from) put(text.substr(from, at - from));
    char escape[kByteEscapeLength];
    writeByteEscape(static_cast<unsigned char>(text[at]), escape);
    put(std::string_view(escape, kByteEscapeLength));
    from = ++at;
  }
  if (at > from) put(text.substr(from, at - from));
}

// The text as it is shown, as a string of its own.
std::string escapedText(std::string_view text);

}  // namespace keelo

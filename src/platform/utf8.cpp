/*
 * Decodes UTF-8 strictly, one character at a time, and spells single bytes as escapes. decodeUtf8
 * decides what is well formed: invalidUtf8Position advances by the lengths it returns, and the
 * header's cutting and display helpers ask it too. escapedText collects the pieces that
 * forEachShownPiece hands out.
 */
#include "platform/utf8.hpp"

#include <cstring>

namespace keelo {

namespace {

bool isContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

std::optional<Utf8Char> decodeUtf8(std::string_view text, std::size_t at) noexcept {
  if (at >= text.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length = 0;
  char32_t codePoint = 0;
  // The second byte's range excludes overlong forms, surrogates and code
  // points above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 could begin only overlong forms of ASCII, so they fall through to the refusal,
  // as do stray continuation bytes and 0xF5 upwards.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  // Subtracting cannot wrap, as at is below the size here.
  if (text.size() - at < length) return std::nullopt;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return std::nullopt;
  // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
  codePoint = (codePoint << 6) | (second & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if (!isContinuation(next)) return std::nullopt;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return Utf8Char{codePoint, length};
}

std::size_t invalidUtf8Position(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of ASCII, the common case, eight bytes at a time.
    if (text.size() - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, 8);
      // Tests the top bit of all eight bytes at once, so byte order plays no part. If one is set,
      // a single character is decoded and the word test is tried again from there.
      if ((word & kHighBits) == 0) {
        at += 8;
        continue;
      }
    }
    auto decoded = decodeUtf8(text, at);
    if (!decoded) return at;
    at += decoded->length;
  }
  return std::string_view::npos;
}

void writeByteEscape(unsigned char byte, char* out) noexcept {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  // Exactly four characters and no NUL: 0x1B becomes \x1b.
  out[0] = '\\';
  out[1] = 'x';
  out[2] = kHexDigits[byte >> 4];
  out[3] = kHexDigits[byte & 0x0F];
}

std::string escapedText(std::string_view text) {
  std::string shown;
  // A first guess only: an escaped byte grows to four characters.
  shown.reserve(text.size());
  forEachShownPiece(text, [&shown](std::string_view piece) { shown.append(piece); });
  return shown;
}

}  // namespace keelo

#pragma once
// The fields of a CSV text, row by row. A field whose first byte is a double
// quote is quoted: it runs to its closing quote, and commas, line breaks
// and doubled quotes inside it are data. Anywhere else a quote is an
// ordinary byte. Rows end at LF or CR LF; a lone CR is an ordinary byte.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace keelo {

// The number of LF bytes in the text.
std::uint64_t countLineFeeds(std::string_view text) noexcept;

namespace csv_detail {

// Eight bytes at a time: the high bit of each byte of the result is set
// exactly where that byte of `word` equals the byte repeated in `pattern`.
inline std::uint64_t bytesEqual(std::uint64_t word, std::uint64_t pattern) noexcept {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  std::uint64_t x = word ^ pattern;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

static_assert(std::endian::native == std::endian::little, "findSeparator reads words lowest byte first");
inline constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0AULL;
inline constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2CULL;

// The first comma or LF at or after `cursor`, or `end`.
inline const char* findSeparator(const char* cursor, const char* end) noexcept {
  while (end - cursor >= 8) {
    std::uint64_t word;
    std::memcpy(&word, cursor, 8);
    std::uint64_t found = bytesEqual(word, kCommas) | bytesEqual(word, kLineFeeds);
    if (found != 0) return cursor + std::countr_zero(found) / 8;
    cursor += 8;
  }
  while (cursor < end && *cursor != ',' && *cursor != '\n') ++cursor;
  return cursor;
}

}  // namespace csv_detail

// One field as read.
struct CsvField {
  std::string_view value;  // without its quotes and with doubled quotes undone
  std::uint64_t line = 1;  // the line the field starts on, from 1
  bool quoted = false;
  bool endsRow = false;  // the last field of its row
};

// Walks the fields of a text. Every row has at least one field: an empty
// line is one empty field, and a text ending in a comma ends with an empty
// field.
class CsvFieldScanner {
 public:
  // `path` names the file in messages. The value of a field with doubled
  // quotes is made in `unquoted` and lasts until the next such field. A
  // copy goes on from where the original stands.
  CsvFieldScanner(std::string_view text, std::string_view path, std::string& unquoted) noexcept
      : cursor_(text.data()), end_(text.data() + text.size()), path_(path), unquoted_(&unquoted) {}

  // Whether every row has been read; asked between rows.
  bool atEnd() const noexcept { return cursor_ == end_; }
  // The line the next field starts on.
  std::uint64_t line() const noexcept { return line_; }
  // Where the next field starts.
  const char* position() const noexcept { return cursor_; }

  // The next field of any text. Errors, logged with the file and line:
  // a quoted field without its closing quote, and a closing quote followed
  // by anything but a comma, a line end or the end of the text
  // (InputFileCsvParsingFailed). OutOfMemory when doubled quotes cannot be
  // undone.
  Result<CsvField> next() noexcept {
    if (cursor_ < end_ && *cursor_ == '"') return nextQuoted();
    return nextUnquoted();
  }

 private:
  // A field that does not start with a quote runs to the next comma or
  // line end.
  CsvField nextUnquoted() noexcept {
    const char* start = cursor_;
    const char* separator = csv_detail::findSeparator(start, end_);
    CsvField field{{}, line_, false, true};
    const char* valueEnd = separator;
    if (separator == end_) {
      cursor_ = end_;
    } else if (*separator == ',') {
      field.endsRow = false;
      cursor_ = separator + 1;
    } else {
      if (valueEnd > start && valueEnd[-1] == '\r') --valueEnd;  // the CR of a CR LF
      ++line_;
      cursor_ = separator + 1;
    }
    field.value = std::string_view(start, static_cast<std::size_t>(valueEnd - start));
    return field;
  }

  Result<CsvField> nextQuoted() noexcept;

  const char* cursor_;
  const char* end_;
  std::uint64_t line_ = 1;
  std::string_view path_;
  std::string* unquoted_;
};

}  // namespace keelo

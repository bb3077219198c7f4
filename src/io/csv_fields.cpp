/*
 * Reads a quoted CSV field and keeps the scanner's cursor and line number in step with it.
 * nextQuoted finds the closing quote, consumes the separator after it and rebuilds the text only
 * when it holds doubled quotes; countLineFeeds supplies the line breaks inside the quotes.
 */
#include "io/csv_fields.hpp"

#include <new>

#include "log/logger.hpp"

namespace keelo {

std::uint64_t countLineFeeds(std::string_view text) noexcept {
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    // memcpy reads the word at any alignment; a text of 20 bytes takes two words and leaves 4
    // bytes to the loop below.
    std::memcpy(&word, text.data() + i, 8);
    // One bit per matching byte, summed by the multiplication into the top byte.
    count += ((csv_detail::bytesEqual(word, csv_detail::kLineFeeds) >> 7) * 0x0101010101010101ULL) >> 56;
  }
  for (; i < text.size(); ++i) count += text[i] == '\n' ? 1 : 0;
  return count;
}

Result<CsvField> CsvFieldScanner::nextQuoted() noexcept {
  const char* const open = cursor_;
  CsvField field{{}, line_, true, true};
  const char* close = open + 1;
  bool doubled = false;
  while (true) {
    const void* quote = std::memchr(close, '"', static_cast<std::size_t>(end_ - close));
    if (quote == nullptr) {
      logError("Quoted field without a closing quote in file '{}' at line {}.", path_, field.line);
      return fail(Error::InputFileCsvParsingFailed);
    }
    close = static_cast<const char*>(quote);
    // A doubled quote is content, so the search resumes after the pair: "a""b" closes at its last
    // quote.
    if (close + 1 < end_ && close[1] == '"') {
      doubled = true;
      close += 2;
      continue;
    }
    break;
  }
  std::string_view content(open + 1, static_cast<std::size_t>(close - (open + 1)));
  // Counted before the separator is checked, so the error below names the line of the closing
  // quote, not of the opening one.
  line_ += countLineFeeds(content);

  const char* after = close + 1;
  if (after == end_) {
    cursor_ = end_;
  } else if (*after == ',') {
    field.endsRow = false;
    cursor_ = after + 1;
  } else if (*after == '\n') {
    ++line_;
    cursor_ = after + 1;
  } else if (*after == '\r' && after + 1 < end_ && after[1] == '\n') {
    // A carriage return ends the row only together with a line feed; alone it is refused below.
    ++line_;
    cursor_ = after + 2;
  } else {
    logError("Unexpected text after the closing quote of a field in file '{}' at line {}.", path_, line_);
    return fail(Error::InputFileCsvParsingFailed);
  }

  if (!doubled) {
    field.value = content;
    return field;
  }
  try {
    unquoted_->clear();
    unquoted_->reserve(content.size());
    // Quotes occur in the content only in pairs, so skipping one after each kept quote turns a""b
    // into a"b.
    for (std::size_t i = 0; i < content.size(); ++i) {
      unquoted_->push_back(content[i]);
      if (content[i] == '"') ++i;  // the second quote of a pair
    }
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  field.value = *unquoted_;
  return field;
}

}  // namespace keelo

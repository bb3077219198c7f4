#include "io/terminal_listing.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "columns/hypertable.hpp"
#include "io/value_text.hpp"
#include "log/logger.hpp"
#include "platform/utf8.hpp"

namespace keelo {

namespace {

constexpr std::size_t kChunkColumns = 5;
// Names and strings show at most this many bytes, so one blank always
// separates them from the next cell.
constexpr std::size_t kShownTextBytes = 15;
constexpr std::string_view kCellOpen = "| ";
constexpr std::size_t kCellSpan = kCellOpen.size() + kListingCellWidth;

using Cell = char[kListingCellWidth];
using CellFormatter = void (*)(const void* elements, std::uint64_t i, Cell& cell);

void putText(std::string_view text, Cell& cell) noexcept {
  std::memcpy(cell, text.data(), std::min(text.size(), kListingCellWidth));
}

// Names and strings as they are shown: a control byte as \x1b, which counts
// four characters of the 15 a text may fill; an escape that would not fit
// whole is left out with everything after it. A NUL byte of a string's
// padding shows as a blank.
enum class NulByte { padding, escaped };

void putShownText(std::string_view text, Cell& cell, NulByte nul) noexcept {
  std::size_t used = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 && nul == NulByte::padding) {
      if (used + 1 > kShownTextBytes) break;
      cell[used++] = ' ';
    } else if (isControlByte(byte)) {
      if (used + kByteEscapeLength > kShownTextBytes) break;
      writeByteEscape(byte, cell + used);
      used += kByteEscapeLength;
    } else {
      if (used + 1 > kShownTextBytes) break;
      cell[used++] = c;
    }
  }
}

// Writes the text with its control bytes escaped, in pieces: no allocation.
void writeShownText(std::string_view text) noexcept {
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (!isControlByte(byte)) continue;
    writeStandardError(text.substr(from, at - from));
    char escape[kByteEscapeLength];
    writeByteEscape(byte, escape);
    writeStandardError(std::string_view(escape, kByteEscapeLength));
    from = at + 1;
  }
  writeStandardError(text.substr(from));
}

template <DataType D>
void formatElement(const void* elements, std::uint64_t i, Cell& cell) {
  const Element<D>& value = static_cast<const Element<D>*>(elements)[i];
  if constexpr (D == DataType::string) {
    putShownText(std::string_view(value.bytes.data(), kShownTextBytes), cell, NulByte::padding);
  } else if constexpr (D == DataType::boolean) {
    putText(value ? "true" : "false", cell);
  } else if constexpr (D == DataType::date) {
    char text[kDateTextCapacity];
    std::size_t length = formatLocalDate(value, text);
    putText(length == 0 ? std::string_view("invalid date") : std::string_view(text, length), cell);
  } else {
    char text[kNumberTextCapacity];
    std::size_t length = formatNumber(value, text);
    fitNumberToCell(std::string_view(text, length), cell);
  }
}

// One grid line: up to five cells and the closing bar.
class GridLine {
 public:
  void add(const Cell& cell) noexcept {
    std::memcpy(bytes_ + used_, kCellOpen.data(), kCellOpen.size());
    used_ += kCellOpen.size();
    for (char c : cell) bytes_[used_++] = c == '\0' ? ' ' : c;
  }
  void print() noexcept {
    bytes_[used_++] = '|';
    bytes_[used_++] = '\n';
    writeStandardError(std::string_view(bytes_, used_));
    used_ = 0;
  }

 private:
  char bytes_[kChunkColumns * kCellSpan + 2];
  std::size_t used_ = 0;
};

}  // namespace

Result<std::size_t> printTable(const Hypertable& hypertable, std::string_view name, std::size_t first,
                               std::size_t count) noexcept {
  const auto& columns = hypertable.columns();
  KEELO_CHECK(count <= kChunkColumns, "listing chunk wider than five columns");
  const std::size_t end = std::min(first + count, columns.size());
  KEELO_CHECK(first < end, "listing chunk without columns");
  const std::size_t printed = end - first;

  writeStandardError("\n");
  // The name goes out in pieces: it may be longer than any fixed buffer.
  char heading[64];
  auto formatted = fmt::format_to_n(heading, sizeof heading, " columns {} through {}\n", first, end - 1);
  writeShownText(name);
  writeStandardError(std::string_view(heading, std::min(formatted.size, sizeof heading)));

  GridLine line;
  Cell cell;
  for (std::size_t c = first; c < end; ++c) {
    std::memset(cell, ' ', sizeof cell);
    putShownText(columns.at(c).first, cell, NulByte::escaped);
    line.add(cell);
  }
  line.print();

  CellFormatter formatters[kChunkColumns];
  const void* elements[kChunkColumns];
  const std::uint64_t rows = hypertable.rowCount();
  for (std::size_t c = first; c < end; ++c) {
    const Column& column = columns.at(c).second;
    KEELO_CHECK(column.elementCount() >= rows, "listed column shorter than its rows");
    formatters[c - first] = dispatchDataType(
        column.type(), [](auto tag) -> CellFormatter { return &formatElement<decltype(tag)::value>; });
    elements[c - first] = column.visit([](const auto& array) -> const void* { return array.data(); });
  }
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::size_t k = 0; k < printed; ++k) {
      std::memset(cell, ' ', sizeof cell);
      formatters[k](elements[k], r, cell);
      line.add(cell);
    }
    line.print();
  }
  return printed;
}

Result<void> writeTableTerm(const Hypertable& hypertable, std::string_view name) noexcept {
  std::size_t first = 0;
  const std::size_t columnCount = hypertable.columns().size();
  while (first < columnCount) {
    auto printed = printTable(hypertable, name, first, kChunkColumns);
    if (!printed) return fail(printed.error());
    first += *printed;
  }
  return {};
}

}  // namespace keelo

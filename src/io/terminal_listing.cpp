#include "io/terminal_listing.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "columns/hypertable.hpp"
#include "io/value_text.hpp"
#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/utf8.hpp"

namespace keelo {

namespace {

constexpr std::size_t kChunkColumns = 5;
// Names and strings show at most this many characters, so one blank always
// separates them from the next cell.
constexpr std::size_t kShownTextColumns = 15;
constexpr std::string_view kCellOpen = "| ";
// A character takes one column of a cell and at most four bytes; an escape
// four of each.
constexpr std::size_t kCellCapacity = kListingCellWidth * 4;

// One cell's text and the columns it takes; the rest of the cell's 16
// columns is blank.
struct Cell {
  char bytes[kCellCapacity];
  std::size_t size = 0;
  std::size_t columns = 0;
};

using CellFormatter = void (*)(const void* elements, std::uint64_t i, Cell& cell);

// Numbers, dates and the bool words are ASCII: a byte is a column.
void putAscii(std::string_view text, Cell& cell) noexcept {
  const std::size_t n = std::min(text.size(), kListingCellWidth);
  std::memcpy(cell.bytes, text.data(), n);
  cell.size = cell.columns = n;
}

// Names and strings as they are shown: a character as it is, a control byte
// or a byte that begins no well-formed character as \x1b, which counts four
// columns of the 15 a text may fill. What would not fit whole (a character
// or an escape) is left out with everything after it. A NUL byte of a
// string's padding shows as a blank.
enum class NulByte { padding, escaped };

void putShownText(std::string_view text, Cell& cell, NulByte nul) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\0' && nul == NulByte::padding) {
      if (cell.columns + 1 > kShownTextColumns) break;
      cell.bytes[cell.size++] = ' ';
      ++cell.columns;
      ++at;
      continue;
    }
    const ShownStep step = shownStepAt(text, at);
    const std::size_t columns = step.escaped ? kByteEscapeLength : 1;
    if (cell.columns + columns > kShownTextColumns) break;
    if (step.escaped) {
      writeByteEscape(static_cast<unsigned char>(text[at]), cell.bytes + cell.size);
      cell.size += kByteEscapeLength;
    } else {
      std::memcpy(cell.bytes + cell.size, text.data() + at, step.length);
      cell.size += step.length;
    }
    cell.columns += columns;
    at += step.length;
  }
}

template <DataType D>
void formatElement(const void* elements, std::uint64_t i, Cell& cell) {
  const Element<D>& value = static_cast<const Element<D>*>(elements)[i];
  if constexpr (D == DataType::string) {
    putShownText(std::string_view(value.bytes.data(), value.bytes.size()), cell, NulByte::padding);
  } else if constexpr (D == DataType::boolean) {
    putAscii(value ? "true" : "false", cell);
  } else if constexpr (D == DataType::date) {
    char text[kDateTextCapacity];
    std::size_t length = formatLocalDate(value, text);
    putAscii(length == 0 ? std::string_view("invalid date") : std::string_view(text, length), cell);
  } else {
    char text[kNumberTextCapacity];
    std::size_t length = formatNumber(value, text);
    cell.size = cell.columns = fitNumberToCell(std::string_view(text, length), cell.bytes);
  }
}

// The listing goes to standard error piece by piece; the first piece that
// cannot be written ends it, and the run with it: the listing is the run's
// output.
class ListingWriter {
 public:
  explicit ListingWriter(std::string_view name) noexcept : name_(name) {}

  void write(std::string_view bytes) noexcept {
    if (failed_) return;
    if (auto written = writeStandardError(bytes); !written) {
      failed_ = true;
      failure_ = written.error();
    }
  }

  // The text with its control bytes escaped, in pieces: no allocation.
  void writeShown(std::string_view text) noexcept {
    forEachShownPiece(text, [this](std::string_view piece) noexcept { write(piece); });
  }

  Result<void> outcome() const noexcept {
    if (!failed_) return {};
    // Standard error may take a short line again (a non-blocking pipe that
    // was full), so the reason is still said.
    logError("Failed to write the listing of hypertable '{}' on standard error: {}", name_,
             LibraryText{platform::systemReason(failure_.code)});
    return fail(failure_.error);
  }

  bool failed() const noexcept { return failed_; }

 private:
  std::string_view name_;
  bool failed_ = false;
  platform::SystemError failure_{};
};

// One grid line: up to five cells and the closing bar.
class GridLine {
 public:
  void add(const Cell& cell) noexcept {
    std::memcpy(bytes_ + used_, kCellOpen.data(), kCellOpen.size());
    used_ += kCellOpen.size();
    std::memcpy(bytes_ + used_, cell.bytes, cell.size);
    used_ += cell.size;
    std::memset(bytes_ + used_, ' ', kListingCellWidth - cell.columns);
    used_ += kListingCellWidth - cell.columns;
  }
  void print(ListingWriter& out) noexcept {
    bytes_[used_++] = '|';
    bytes_[used_++] = '\n';
    out.write(std::string_view(bytes_, used_));
    used_ = 0;
  }

 private:
  char bytes_[kChunkColumns * (kCellOpen.size() + kCellCapacity) + 2];
  std::size_t used_ = 0;
};

}  // namespace

Result<std::size_t> printTable(const Hypertable& hypertable, std::string_view name, std::size_t first,
                               std::size_t count) noexcept {
  ListingWriter out(name);
  const auto& columns = hypertable.columns();
  KEELO_CHECK(count <= kChunkColumns, "listing chunk wider than five columns");
  const std::size_t end = std::min(first + count, columns.size());
  KEELO_CHECK(first < end, "listing chunk without columns");
  const std::size_t printed = end - first;

  out.write("\n");
  // The name goes out in pieces: it may be longer than any fixed buffer.
  char heading[64];
  auto formatted = fmt::format_to_n(heading, sizeof heading, " columns {} through {}\n", first, end - 1);
  out.writeShown(name);
  out.write(std::string_view(heading, std::min(formatted.size, sizeof heading)));

  GridLine line;
  for (std::size_t c = first; c < end; ++c) {
    Cell cell;
    putShownText(columns.at(c).first, cell, NulByte::escaped);
    line.add(cell);
  }
  line.print(out);

  CellFormatter formatters[kChunkColumns];
  const void* elements[kChunkColumns];
  // The rows where every enclosing index is 0: the first ones of each
  // column, and none where an enclosing level has no rows.
  const std::uint64_t rows = hypertable.elementCount() == 0 ? 0 : hypertable.rowCount();
  for (std::size_t c = first; c < end; ++c) {
    const Column& column = columns.at(c).second;
    KEELO_CHECK(column.elementCount() >= rows, "listed column shorter than its rows");
    formatters[c - first] = dispatchDataType(
        column.type(), [](auto tag) -> CellFormatter { return &formatElement<decltype(tag)::value>; });
    elements[c - first] = column.visit([](const auto& array) -> const void* { return array.data(); });
  }
  for (std::uint64_t r = 0; r < rows && !out.failed(); ++r) {
    for (std::size_t k = 0; k < printed; ++k) {
      Cell cell;
      formatters[k](elements[k], r, cell);
      line.add(cell);
    }
    line.print(out);
  }
  if (auto written = out.outcome(); !written) return fail(written.error());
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

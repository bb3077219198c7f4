#include "io/csv_reader.hpp"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "columns/hypertable.hpp"
#include "io/cell_parsing.hpp"
#include "io/read_file.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"
#include "project/definitions.hpp"

namespace keelo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Longest cell text quoted in a message.
constexpr std::size_t kQuotedCellLimit = 64;

// Where the cells under one header name go.
struct FieldTarget {
  TypedCellParser parse = nullptr;  // null: the field is not read
  void* elements = nullptr;
  const char* informat = nullptr;
  std::string_view columnName;
  DataType type = DataType::f64;
};

// Line ends are LF or CR LF; a CR before an LF belongs to the line end.
bool isLineEndCr(std::string_view text, std::size_t at) noexcept {
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
}

// The header names: the fields of the first line, each without the CR bytes
// at its end.
std::vector<std::string_view> readHeader(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = line.find(',', start);
    std::string_view name = line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
    while (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    names.push_back(name);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

// Eight bytes at a time: the high bit of each byte of the result is set
// exactly where that byte of `word` equals the byte repeated in `pattern`.
inline std::uint64_t bytesEqual(std::uint64_t word, std::uint64_t pattern) noexcept {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  std::uint64_t x = word ^ pattern;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

static_assert(std::endian::native == std::endian::little, "findSeparator reads words lowest byte first");
constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0AULL;
constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2CULL;

std::uint64_t countLineFeeds(std::string_view text) noexcept {
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // One bit per matching byte, summed by the multiplication into the top byte.
    count += ((bytesEqual(word, kLineFeeds) >> 7) * 0x0101010101010101ULL) >> 56;
  }
  for (; i < text.size(); ++i) count += text[i] == '\n' ? 1 : 0;
  return count;
}

// The first comma or LF at or after `cursor`, or `end`.
const char* findSeparator(const char* cursor, const char* end) noexcept {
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

// Data rows: every line after the header up to the last line holding a byte
// other than its line end; blank lines in between count, blank lines after
// it do not.
std::uint64_t countDataRows(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || isLineEndCr(text, end - 1))) --end;
  return countLineFeeds(text.substr(0, end));
}

std::string_view quotedCell(std::string_view cell) noexcept {
  return cell.size() > kQuotedCellLimit ? cell.substr(0, kQuotedCellLimit) : cell;
}

void logCellError(Error error, const FieldTarget& target, std::string_view cell, std::string_view path,
                  std::uint64_t row) noexcept {
  // The header is line 1, so data row r (from 0) is line r + 2.
  std::uint64_t line = row + 2;
  std::string_view ellipsis = cell.size() > kQuotedCellLimit ? "..." : "";
  switch (error) {
    case Error::InvalidDateFormat:
      logError("Invalid date '{}{}' for format '{}' in file '{}' at line {}, column '{}'.", quotedCell(cell), ellipsis,
               target.informat != nullptr ? std::string_view(target.informat) : kDefaultDateInformat, path, line, target.columnName);
      break;
    case Error::Overflow:
      logError("Value '{}{}' is out of range for {} in file '{}' at line {}, column '{}'.", quotedCell(cell), ellipsis,
               target.type, path, line, target.columnName);
      break;
    case Error::InvalidCharacter:
      logError("Invalid {} value '{}{}' in file '{}' at line {}, column '{}'.", target.type, quotedCell(cell), ellipsis,
               path, line, target.columnName);
      break;
    default:
      break;  // memory: nothing about the cell to report
  }
}

Result<void> readText(Hypertable& hypertable, const InputDefinition& definition, std::string_view text,
                      std::string_view path) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  std::vector<std::string_view> header = readHeader(text);
  std::vector<std::string_view> missing;
  for (const auto& [name, column] : definition.columns) {
    bool found = false;
    for (std::string_view headerName : header) found = found || headerName == name;
    if (!found) missing.push_back(name);
  }
  if (!missing.empty()) {
    logError("Missing columns from input '{}'': {}", path, fmt::join(missing, ", "));
    return fail(Error::InputFileColumnNotFound);
  }

  std::uint64_t rows = countDataRows(text);
  if (auto reshaped = hypertable.reshape({rows}); !reshaped) return reshaped;

  // One target per header name, resolved before the cells: no name lookup
  // and no type switch per cell.
  std::vector<FieldTarget> targets(header.size());
  for (std::size_t field = 0; field < header.size(); ++field) {
    Column* column = hypertable.findColumn(header[field]);
    if (column == nullptr) continue;
    const InputColumn* declared = definition.columns.find(header[field]);
    KEELO_CHECK(declared != nullptr, "input column without a declaration");
    FieldTarget& target = targets[field];
    target.parse = cellParserFor(column->type());
    target.elements = column->visit([](auto& array) -> void* { return array.data(); });
    target.informat = declared->informat ? declared->informat->c_str() : nullptr;
    target.columnName = header[field];
    target.type = column->type();
  }

  std::size_t headerEnd = text.find('\n');
  if (headerEnd == std::string_view::npos) return {};
  DateCellParser dates;
  const char* const begin = text.data();
  const char* const end = text.data() + text.size();
  const char* cellStart = begin + headerEnd + 1;
  std::size_t field = 0;
  std::uint64_t row = 0;
  auto takeCell = [&](const char* cellEnd) -> Result<void> {
    if (field >= targets.size() || cellEnd == cellStart) return {};
    const FieldTarget& target = targets[field];
    if (target.parse == nullptr) return {};
    std::string_view cell(cellStart, static_cast<std::size_t>(cellEnd - cellStart));
    KEELO_CHECK(row < rows, "CSV cell below the counted rows");
    if (auto parsed = target.parse(target.elements, row, cell, target.informat, dates); !parsed) {
      logCellError(parsed.error(), target, cell, path, row);
      return parsed;
    }
    return {};
  };
  for (const char* cursor = findSeparator(cellStart, end); cursor < end; cursor = findSeparator(cellStart, end)) {
    const char* cellEnd = cursor;
    if (*cursor == '\n' && cellEnd > cellStart && cellEnd[-1] == '\r') --cellEnd;
    if (auto taken = takeCell(cellEnd); !taken) return taken;
    if (*cursor == ',') {
      ++field;
    } else {
      field = 0;
      ++row;
    }
    cellStart = cursor + 1;
  }
  // A last line without a line end.
  return takeCell(end);
}

}  // namespace

Result<void> readCsvInput(Hypertable& hypertable, const InputDefinition& definition, std::string_view path) noexcept {
  logInfo("Reading file '{}'.", path);
  auto content = readFileAlloc(path);
  if (!content) return fail(content.error());
  return guardAllocation([&] { return readText(hypertable, definition, content->text(), path); });
}

}  // namespace keelo

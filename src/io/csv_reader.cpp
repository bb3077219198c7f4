#include "io/csv_reader.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "columns/hypertable.hpp"
#include "io/cell_parsing.hpp"
#include "io/csv_fields.hpp"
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

struct HeaderName {
  std::string text;
  std::uint64_t line;  // where the field starts
};

// The header names: the fields of the first row; an unquoted one loses the
// CR bytes at its end.
Result<std::vector<HeaderName>> readHeader(CsvFieldScanner& scanner) {
  std::vector<HeaderName> names;
  while (true) {
    auto field = scanner.next();
    if (!field) return fail(field.error());
    std::string_view name = field->value;
    if (!field->quoted) {
      while (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    }
    names.push_back(HeaderName{std::string(name), field->line});
    if (field->endsRow) return names;
  }
}

// Every declared column under exactly one header name. Missing columns are
// reported before a column named twice, whose cells would otherwise mix
// row by row; a repeated name that no column declares is not read at all.
Result<void> checkHeader(const InputDefinition& definition, std::span<const HeaderName> header,
                         std::string_view path) {
  std::vector<std::string_view> missing;
  std::string_view twice;
  std::size_t firstField = 0;
  std::size_t secondField = 0;
  for (const auto& [name, column] : definition.columns) {
    std::optional<std::size_t> found;
    for (std::size_t field = 0; field < header.size(); ++field) {
      if (header[field].text != name) continue;
      if (!found) {
        found = field;
      } else if (secondField == 0) {  // the first repeat only; a repeat is never field 0
        twice = name;
        firstField = *found;
        secondField = field;
      }
    }
    if (!found) missing.push_back(name);
  }
  if (!missing.empty()) {
    logError("Missing columns from input '{}'': {}", path, fmt::join(missing, ", "));
    return fail(Error::InputFileColumnNotFound);
  }
  if (secondField != 0) {
    logError("Column '{}' is named twice in the header of file '{}' at line {}, fields {} and {}.", twice,
             path, header[secondField].line, firstField + 1, secondField + 1);
    return fail(Error::InputProblemWithHeaders);
  }
  return {};
}

// Data rows of a text without quotes, from `dataStart` on: every line up to
// the last line holding a byte other than commas and its line end. Blank
// lines and lines of commas alone in between count; after it they do not.
std::uint64_t countUnquotedRows(std::string_view text, std::size_t dataStart) noexcept {
  std::size_t end = text.size();
  while (end > dataStart) {
    char last = text[end - 1];
    bool lineEndCr = last == '\r' && end < text.size() && text[end] == '\n';
    if (last != '\n' && last != ',' && !lineEndCr) break;
    --end;
  }
  if (end == dataStart) return 0;
  return countLineFeeds(text.substr(dataStart, end - dataStart)) + 1;
}

// The same count for any text, walking its fields. Quoting faults are
// found (and logged) here, before any cell is stored.
Result<std::uint64_t> countRows(CsvFieldScanner scanner) {
  std::uint64_t rows = 0;
  std::uint64_t counted = 0;
  while (!scanner.atEnd()) {
    bool holdsData = false;
    while (true) {
      auto field = scanner.next();
      if (!field) return fail(field.error());
      holdsData = holdsData || field->quoted || !field->value.empty();
      if (field->endsRow) break;
    }
    ++rows;
    if (holdsData) counted = rows;
  }
  return counted;
}

// Hands every non-empty cell of a declared column to its parser. A
// non-empty field beyond the header's last name is refused; empty ones are
// ignored. Taken by value by the loops below: a copy that no call can reach
// keeps its fields in registers.
class CellSink {
 public:
  CellSink(std::span<const FieldTarget> targets, std::uint64_t rows, std::string_view path,
           DateCellParser& dates) noexcept
      : targets_(targets), rows_(rows), path_(path), dates_(&dates) {}

  // Stores the cell of field `index` of data row `row`; logs nothing.
  Result<void> take(std::string_view cell, std::size_t index, std::uint64_t row) const {
    if (index >= targets_.size()) return fail(Error::InputFileCsvParsingFailed);
    const FieldTarget& target = targets_[index];
    if (target.parse == nullptr) return {};
    KEELO_CHECK(row < rows_, "CSV cell below the counted rows");
    return target.parse(target.elements, row, cell, target.informat, *dates_);
  }

  // Logs the error that take() returned for the cell, which starts on
  // `line`; kept out of the loops.
  [[gnu::cold, gnu::noinline]] void report(Error error, std::string_view cell, std::size_t index,
                                           std::uint64_t line) const noexcept {
    std::string_view ellipsis = cell.size() > kQuotedCellLimit ? "..." : "";
    std::string_view quoted = cell.substr(0, kQuotedCellLimit);
    if (index >= targets_.size()) {
      logError("Value '{}{}' beyond the {} header names in file '{}' at line {}.", quoted, ellipsis, targets_.size(),
               path_, line);
      return;
    }
    const FieldTarget& target = targets_[index];
    switch (error) {
      case Error::InvalidDateFormat:
        logError("Invalid date '{}{}' for format '{}' in file '{}' at line {}, column '{}'.", quoted, ellipsis,
                 target.informat != nullptr ? std::string_view(target.informat) : kDefaultDateInformat, path_, line,
                 target.columnName);
        break;
      case Error::Overflow:
        logError("Value '{}{}' is out of range for {} in file '{}' at line {}, column '{}'.", quoted, ellipsis,
                 target.type, path_, line, target.columnName);
        break;
      case Error::InvalidCharacter:
        logError("Invalid {} value '{}{}' in file '{}' at line {}, column '{}'.", target.type, quoted, ellipsis, path_,
                 line, target.columnName);
        break;
      default:
        break;  // memory: nothing about the cell to report
    }
  }

 private:
  std::span<const FieldTarget> targets_;
  std::uint64_t rows_;
  std::string_view path_;
  DateCellParser* dates_;
};

// The cells of a text without any quote byte: its fields split at every
// comma and line feed, and data row r is line `firstLine` + r.
[[gnu::noinline]] Result<void> readUnquotedCells(std::string_view data, std::uint64_t firstLine, const CellSink cells) {
  const char* const end = data.data() + data.size();
  const char* cellStart = data.data();
  std::size_t field = 0;
  std::uint64_t row = 0;
  for (const char* cursor = csv_detail::findSeparator(cellStart, end); cursor < end;
       cursor = csv_detail::findSeparator(cellStart, end)) {
    const char* cellEnd = cursor;
    if (*cursor == '\n' && cellEnd > cellStart && cellEnd[-1] == '\r') --cellEnd;
    if (cellEnd != cellStart) {
      std::string_view cell(cellStart, static_cast<std::size_t>(cellEnd - cellStart));
      if (auto taken = cells.take(cell, field, row); !taken) [[unlikely]] {
        cells.report(taken.error(), cell, field, firstLine + row);
        return taken;
      }
    }
    if (*cursor == ',') {
      ++field;
    } else {
      field = 0;
      ++row;
    }
    cellStart = cursor + 1;
  }
  // A last line without a line end.
  if (cellStart == end) return {};
  std::string_view cell(cellStart, static_cast<std::size_t>(end - cellStart));
  auto taken = cells.take(cell, field, row);
  if (!taken) cells.report(taken.error(), cell, field, firstLine + row);
  return taken;
}

// The cells of any text, field by field.
Result<void> readCells(CsvFieldScanner scanner, const CellSink cells) {
  for (std::uint64_t row = 0; !scanner.atEnd(); ++row) {
    for (std::size_t index = 0;; ++index) {
      auto field = scanner.next();
      if (!field) return fail(field.error());
      if (!field->value.empty()) {
        if (auto taken = cells.take(field->value, index, row); !taken) {
          cells.report(taken.error(), field->value, index, field->line);
          return taken;
        }
      }
      if (field->endsRow) break;
    }
  }
  return {};
}

Result<void> readText(Hypertable& hypertable, const InputDefinition& definition, std::string_view text,
                      std::string_view path) {
  std::string unquoted;
  CsvFieldScanner scanner(text, path, unquoted);
  auto header = readHeader(scanner);
  if (!header) return fail(header.error());
  if (auto checked = checkHeader(definition, *header, path); !checked) return checked;

  // Data rows start where the header row ends; a text without quotes is
  // counted by its line feeds alone.
  const auto dataStart = static_cast<std::size_t>(scanner.position() - text.data());
  const CsvFieldScanner data = scanner;
  const bool mayQuote = text.find('"') != std::string_view::npos;
  std::uint64_t rows = 0;
  if (mayQuote) {
    auto counted = countRows(data);
    if (!counted) return fail(counted.error());
    rows = *counted;
  } else {
    rows = countUnquotedRows(text, dataStart);
  }
  if (auto reshaped = hypertable.reshape({rows}); !reshaped) return reshaped;

  // One target per header name, resolved before the cells: no name lookup
  // and no type switch per cell.
  std::vector<FieldTarget> targets(header->size());
  for (std::size_t field = 0; field < header->size(); ++field) {
    const std::string& name = (*header)[field].text;
    Column* column = hypertable.findColumn(name);
    if (column == nullptr) continue;
    const InputColumn* declared = definition.columns.find(name);
    KEELO_CHECK(declared != nullptr, "input column without a declaration");
    FieldTarget& target = targets[field];
    target.parse = cellParserFor(column->type());
    target.elements = column->visit([](auto& array) -> void* { return array.data(); });
    target.informat = declared->informat ? declared->informat->c_str() : nullptr;
    target.columnName = name;
    target.type = column->type();
  }
  DateCellParser dates;
  const CellSink cells(targets, rows, path, dates);
  if (mayQuote) return readCells(data, cells);
  return readUnquotedCells(text.substr(dataStart), data.line(), cells);
}

}  // namespace

Result<void> readCsvInput(Hypertable& hypertable, const InputDefinition& definition, std::string_view path) noexcept {
  logInfo("Reading file '{}'.", path);
  auto content = readFileAlloc(path);
  if (!content) return fail(content.error());
  std::string_view text = content->text();
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return guardAllocation([&] { return readText(hypertable, definition, text, path); });
}

}  // namespace keelo

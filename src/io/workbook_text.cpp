/*
 * Decides whether a hypertable's names, string cells and audit formulas can go into an xlsx
 * workbook, and escapes text that a spreadsheet would otherwise misread. Both checks scan with
 * findFault and end at the first fault in refuse, which logs one message and returns the error.
 * Checking and escaping are separate steps: workbookText looks for no faults, so text has to pass
 * a check as well before it is written.
 */
#include "io/workbook_text.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "columns/hypertable.hpp"
#include "log/logger.hpp"
#include "platform/utf8.hpp"

namespace keelo {

namespace {

// How much of a refused cell the message shows.
constexpr std::size_t kShownCellBytes = 64;

enum class FaultKind { notUtf8, controlCharacter, nonCharacter };

struct TextFault {
  FaultKind kind;
  char32_t value;  // the control byte or the code point
};

enum class TextRole { cell, name, formula };

// The first fault of the text, or none. Cells may hold control characters:
// the library escapes them.
std::optional<TextFault> findFault(std::string_view text, TextRole role) noexcept {
  // Cells skip eight bytes at a time when none has its high bit set, since ASCII needs no
  // decoding. Names and formulas go byte by byte, because the mask would also pass over control
  // characters. The test gives the same answer in either byte order.
  std::size_t at = 0;
  while (at < text.size()) {
    if (role == TextRole::cell && text.size() - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        at += 8;
        continue;
      }
    }
    // Without the cast, a signed char would turn 0xC3 into a negative number, which is below 0x80
    // and would pass as ASCII.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (role != TextRole::cell && byte < 0x20) return TextFault{FaultKind::controlCharacter, byte};
      ++at;
      continue;
    }
    auto decoded = decodeUtf8(text, at);
    if (!decoded) return TextFault{FaultKind::notUtf8, byte};
    if (decoded->codePoint == 0xFFFE || decoded->codePoint == 0xFFFF) {
      return TextFault{FaultKind::nonCharacter, decoded->codePoint};
    }
    at += decoded->length;
  }
  return std::nullopt;
}

std::string problemText(const TextFault& fault) {
  switch (fault.kind) {
    case FaultKind::notUtf8: return "is not valid UTF-8, and an xlsx workbook holds UTF-8 only";
    case FaultKind::controlCharacter:
      return fmt::format("holds the control character {}, which an xlsx workbook cannot hold",
                         std::string(1, static_cast<char>(fault.value)));
    case FaultKind::nonCharacter:
      return fmt::format("holds the character U+{:04X}, which an xlsx workbook cannot hold",
                         static_cast<std::uint32_t>(fault.value));
  }
  return {};
}

std::string_view otherwise(WorkbookKind kind) noexcept {
  return kind == WorkbookKind::output ? "use --out-ft csv" : "run without --audit";
}

std::string adviceText(const TextFault& fault, TextRole role, WorkbookKind kind) {
  // Tested before the role, because renaming or rewording does not cure a source saved in another
  // encoding. Cells point to the input, names and formulas to the module.
  if (fault.kind == FaultKind::notUtf8) {
    return fmt::format("Save the {} as UTF-8 or {}.", role == TextRole::cell ? "input" : "module",
                       otherwise(kind));
  }
  switch (role) {
    case TextRole::cell: return fmt::format("Change the text or {}.", otherwise(kind));
    case TextRole::name: return fmt::format("Rename it or {}.", otherwise(kind));
    case TextRole::formula: return fmt::format("Change the text in the module or {}.", otherwise(kind));
  }
  return {};
}

std::string shownCell(std::string_view text) {
  // A text of exactly 64 bytes is shown whole; one of 65 is cut and gets the dots. A plain cut at
  // 64 bytes could split a character, so utf8CutLength picks the place.
  if (text.size() <= kShownCellBytes) return std::string(text);
  return std::string(text.substr(0, utf8CutLength(text, kShownCellBytes))) + "...";
}

Result<void> refuse(const std::string& subject, const TextFault& fault, TextRole role, WorkbookKind kind) {
  logError("{} {}. {}", subject, problemText(fault), adviceText(fault, role, kind));
  return fail(Error::OutputTextInvalid);
}

Result<void> checkCells(std::string_view name, std::string_view columnName, const NdArray<StringCell>& cells,
                        WorkbookKind kind) {
  const StringCell* values = cells.data();
  const std::uint64_t count = cells.elementCount();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string_view text = values[i].text();
    auto fault = findFault(text, TextRole::cell);
    if (!fault) [[likely]]
      continue;
    // Only the first bad cell is reported, and the rest of the column stays unread.
    return refuse(fmt::format("The text '{}' of hypertable '{}', column '{}', row {}", shownCell(text), name,
                              columnName, i + 1),
                  *fault, TextRole::cell, kind);
  }
  return {};
}

Result<void> checkText(std::string_view name, const Hypertable& hypertable, WorkbookKind kind) {
  if (auto fault = findFault(name, TextRole::name)) {
    return refuse(fmt::format("The name of hypertable '{}'", name), *fault, TextRole::name, kind);
  }
  for (const auto& [columnName, column] : hypertable.columns()) {
    if (auto fault = findFault(columnName, TextRole::name)) {
      return refuse(fmt::format("The name of column '{}' of hypertable '{}'", columnName, name), *fault,
                    TextRole::name, kind);
    }
  }
  // Cells come after all names: checkCells quotes the names in its message, and by then they have
  // passed. Columns of other types are skipped.
  for (const auto& [columnName, column] : hypertable.columns()) {
    if (column.type() != DataType::string) continue;
    if (auto checked = checkCells(name, columnName, column.as<StringCell>(), kind); !checked) return checked;
  }
  return {};
}

bool isHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether "_xHHHH_" begins at `at`.
bool escapeSequenceAt(std::string_view text, std::size_t at) noexcept {
  // The length test comes first, since it keeps the indexes up to at + 6 inside the text. It needs
  // `at` to be no larger than the size, or the subtraction would wrap.
  if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
  return isHexDigit(text[at + 2]) && isHexDigit(text[at + 3]) && isHexDigit(text[at + 4]) &&
         isHexDigit(text[at + 5]);
}

}  // namespace

// The inserted "_x005F" has no closing underscore of its own: the original one, still at `from`,
// closes it. So "_x0041_" becomes "_x005F_x0041_", and "_x0041_x0042_" becomes
// "_x005F_x0041_x005F_x0042_". `text` must not view `out`, which is cleared first.
void workbookText(std::string_view text, std::string& out) {
  out.clear();
  std::size_t from = 0;
  // Every '_' that begins a sequence, also one that ends the sequence before
  // it ("_x0041_x0042_"): the reader goes on after each escaped '_'.
  for (std::size_t at = text.find("_x"); at != std::string_view::npos; at = text.find("_x", at + 1)) {
    if (!escapeSequenceAt(text, at)) continue;
    out.append(text.substr(from, at - from));
    out.append("_x005F");
    from = at;
  }
  out.append(text.substr(from));
}

std::string workbookText(std::string_view text) {
  std::string out;
  workbookText(text, out);
  return out;
}

Result<void> checkWorkbookText(std::string_view name, const Hypertable& hypertable,
                               WorkbookKind kind) noexcept {
  // The messages are built in strings, and an allocation failure leaving this noexcept function
  // would end the program; hence the guard.
  return guardAllocation([&] { return checkText(name, hypertable, kind); });
}

Result<void> checkFormulaText(std::string_view path, std::string_view column,
                              std::string_view formula) noexcept {
  auto fault = findFault(formula, TextRole::formula);
  if (!fault) return {};
  return guardAllocation([&] {
    return refuse(fmt::format("The audit formula of column '{}' of hypertable '{}'", column, path), *fault,
                  TextRole::formula, WorkbookKind::audit);
  });
}

}  // namespace keelo

#include "io/excel_column_names.hpp"

#include <unordered_set>

#include "io/excel_table_name.hpp"
#include "log/logger.hpp"
#include "platform/utf8.hpp"
#include "project/project.hpp"

namespace keelo {

namespace {

// Excel counts a name's characters in UTF-16 units.
constexpr std::size_t kColumnNameLimit = 255;

std::size_t utf16Units(char32_t c) noexcept { return c >= 0x10000 ? 2 : 1; }

// The length in bytes of the longest prefix of `name` of at most `limit`
// UTF-16 units that ends at a character boundary. A byte that begins no
// well-formed character counts as one unit.
std::size_t cutLength(std::string_view name, std::size_t limit) noexcept {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < name.size()) {
    auto decoded = decodeUtf8(name, at);
    const std::size_t width = decoded ? utf16Units(decoded->codePoint) : 1;
    if (units + width > limit) break;
    units += width;
    at += decoded ? decoded->length : 1;
  }
  return at;
}

bool isExcelColumnName(std::string_view name) noexcept {
  return !name.empty() && cutLength(name, kColumnNameLimit) == name.size();
}

// A name for the column at `position` that no other column has: its own cut
// to the limit, else with "_2", "_3" ... (an empty name starts from Excel's
// own "Column<n>").
std::string derivedName(std::string_view name, std::size_t position,
                        std::unordered_set<std::u32string>& taken) {
  const std::string base = name.empty() ? fmt::format("Column{}", position + 1)
                                        : std::string(name.substr(0, cutLength(name, kColumnNameLimit)));
  if (taken.insert(foldedExcelName(base)).second) return base;
  for (std::uint64_t n = 2;; ++n) {
    const std::string suffix = fmt::format("_{}", n);
    std::string candidate = base.substr(0, cutLength(base, kColumnNameLimit - suffix.size())) + suffix;
    if (taken.insert(foldedExcelName(candidate)).second) return candidate;
  }
}

}  // namespace

std::vector<std::string> excelColumnNames(const Hypertable& hypertable) {
  const auto& columns = hypertable.columns();
  std::vector<std::string> names(columns.size());
  std::vector<bool> kept(columns.size(), false);
  std::unordered_set<std::u32string> taken;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string_view name = columns.at(c).first;
    if (isExcelColumnName(name) && taken.insert(foldedExcelName(name)).second) {
      names[c] = std::string(name);
      kept[c] = true;
    }
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (!kept[c]) names[c] = derivedName(columns.at(c).first, c, taken);
  }
  return names;
}

std::string excelColumnName(const Hypertable& hypertable, std::string_view column) {
  const auto position = hypertable.columns().position(column);
  if (!position) return std::string(column);
  return std::move(excelColumnNames(hypertable)[*position]);
}

void warnOfExcelColumnNames(Project& project, std::string_view path, const Hypertable& hypertable) {
  const std::vector<std::string> names = excelColumnNames(hypertable);
  std::vector<std::string> renamed;
  const auto& columns = hypertable.columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (names[c] == columns.at(c).first) continue;
    renamed.push_back(fmt::format("column '{}' is named '{}'", columns.at(c).first, names[c]));
  }
  if (renamed.empty() || !project.renamedExcelColumns.add(path)) return;
  // "a, b and c"
  std::string listed = renamed.front();
  for (std::size_t i = 1; i < renamed.size(); ++i) {
    listed += i + 1 < renamed.size() ? ", " : " and ";
    listed += renamed[i];
  }
  logWarning(
      "Excel table column names must differ in more than letter case and have at most 255 characters; in the "
      "Excel table of hypertable '{}', {}.",
      path, listed);
}

}  // namespace keelo

/*
 * Turns hypertable paths into table names that Excel accepts and that stay distinct when letter
 * case is ignored. A path that already qualifies keeps its spelling; the others get a name derived
 * from theirs, numbered where it clashes. Validity is judged character by character on the name
 * itself, while clashes are found by comparing folded keys. Names are worked out again from the
 * paths and their order on each call, so the same hypertables in the same order give the same
 * names.
 */
#include "io/excel_table_name.hpp"

#include <locale.h>

#include <algorithm>
#include <cwctype>
#include <unordered_set>
#include <vector>

#include "log/logger.hpp"
#include "platform/panic.hpp"
#include "platform/utf8.hpp"
#include "project/project.hpp"

namespace keelo {

namespace {

// Compared with lengths in bytes, so a name with characters beyond ASCII reaches it with fewer
// characters.
constexpr std::size_t kTableNameLimit = 255;
// Excel's last column, XFD.
constexpr std::uint64_t kLastColumnNumber = 16'384;

// Letters and digits beyond ASCII, as Unicode classes them; without the
// locale every character beyond ASCII counts as one Excel refuses.
locale_t unicodeCharacterClasses() noexcept {
  // Created on the first call and kept for the life of the process. A failed creation is kept as
  // null too, so callers must test for it.
  static const locale_t classes = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return classes;
}

// A letter may stand anywhere in a name, a digitOrDot anywhere but first, a refused character
// nowhere.
enum class CharacterKind { letter, digitOrDot, refused };

CharacterKind kindOf(char32_t c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return CharacterKind::letter;
  if ((c >= '0' && c <= '9') || c == '.') return CharacterKind::digitOrDot;
  if (c < 0x80) return CharacterKind::refused;
  locale_t classes = unicodeCharacterClasses();
  if (classes == static_cast<locale_t>(nullptr)) return CharacterKind::refused;
  const auto wide = static_cast<wint_t>(c);
  if (::iswalpha_l(wide, classes)) return CharacterKind::letter;
  if (::iswalnum_l(wide, classes)) return CharacterKind::digitOrDot;
  return CharacterKind::refused;
}

bool isAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }
char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A1 (one to three letters up to XFD, then a row number) or R1C1 (R, C, RC,
// R2, C3, R2C3 ...) in any letter case.
bool isCellReference(std::string_view name) noexcept {
  std::size_t letters = 0;
  while (letters < name.size() && isAsciiLetter(name[letters])) ++letters;
  const std::string_view digits = name.substr(letters);
  const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), isAsciiDigit);
  if (letters >= 1 && letters <= 3 && allDigits) {
    std::uint64_t column = 0;
    // Reads the letters as a base-26 number with A as 1: XFD gives 24 * 676 + 6 * 26 + 4 = 16384
    // and is a column, while XFE gives 16385, so XFE1 is no cell reference.
    for (std::size_t i = 0; i < letters; ++i)
      column = column * 26 + static_cast<std::uint64_t>(lowerAscii(name[i]) - 'a' + 1);
    if (column <= kLastColumnNumber) return true;
  }
  auto skipDigits = [&](std::size_t at) {
    while (at < name.size() && isAsciiDigit(name[at])) ++at;
    return at;
  };
  // Both parts are optional, but together they must use up the name: R2C3 moves `at` to 2 and then
  // to 4, its size, while Rate stops at 1. A lone R or C matches too.
  std::size_t at = 0;
  if (at < name.size() && lowerAscii(name[at]) == 'r') at = skipDigits(at + 1);
  if (at < name.size() && lowerAscii(name[at]) == 'c') at = skipDigits(at + 1);
  return at > 0 && at == name.size();
}

// The character at `at`, or the single byte there when it begins no
// well-formed character (a kind Excel refuses).
struct NameCharacter {
  CharacterKind kind;
  std::size_t length;
};

NameCharacter characterAt(std::string_view name, std::size_t at) noexcept {
  auto decoded = decodeUtf8(name, at);
  // The length of 1 keeps the callers' loops moving past a malformed byte.
  if (!decoded) return {CharacterKind::refused, 1};
  return {kindOf(decoded->codePoint), decoded->length};
}

}  // namespace

// The result is a key for comparing, not a name to show. Without the locale, letters beyond ASCII
// keep their case and so differ by it.
std::u32string foldedExcelName(std::string_view name) {
  std::u32string folded;
  folded.reserve(name.size());
  locale_t classes = unicodeCharacterClasses();
  for (std::size_t at = 0; at < name.size();) {
    auto decoded = decodeUtf8(name, at);
    if (!decoded) {
      // Kept apart from every character.
      folded.push_back(0x110000 + static_cast<unsigned char>(name[at]));
      ++at;
      continue;
    }
    char32_t c = decoded->codePoint;
    if (c < 0x80) {
      c = static_cast<char32_t>(lowerAscii(static_cast<char>(c)));
    } else if (classes != static_cast<locale_t>(nullptr)) {
      c = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), classes));
    }
    folded.push_back(c);
    at += decoded->length;
  }
  return folded;
}

namespace {

bool isAscii(std::string_view name) noexcept {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool sameFoldedName(std::string_view a, std::string_view b) {
  // Compares without building keys; it must agree with foldedExcelName, which lowers ASCII through
  // the same lowerAscii.
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
  }
  return foldedExcelName(a) == foldedExcelName(b);
}

// The name with every character Excel refuses replaced by '_', a '_' in
// front where it must not begin as it does, cut to the limit.
std::string derivedName(std::string_view path) {
  std::string replaced;
  replaced.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    NameCharacter character = characterAt(path, at);
    if (character.kind == CharacterKind::refused) {
      replaced.push_back('_');
    } else {
      replaced.append(path.substr(at, character.length));
    }
    at += character.length;
  }
  // Tested after the replacement, because '_' counts as a letter: "-x" is already "_x" and gets no
  // second one, while "2024 sales" becomes "_2024_sales" and "Q1" becomes "_Q1".
  const bool prefixed =
      replaced.empty() || characterAt(replaced, 0).kind != CharacterKind::letter || isCellReference(replaced);
  std::string name = prefixed ? std::string("_") : std::string();
  name.append(replaced);
  name.resize(utf8CutLength(name, kTableNameLimit));
  return name;
}

// Table names for all the paths, in their order.
std::vector<std::string> assignNames(const std::vector<std::string_view>& paths) {
  std::unordered_set<std::u32string> taken;
  std::vector<std::string> names(paths.size());
  std::vector<std::size_t> derived;
  // Accepted paths claim their names first, so a derived name cannot take one from a later path:
  // for "my table" and "my_table", the second keeps its name and the first becomes "my_table_2".
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (isExcelTableName(paths[i]) && taken.insert(foldedExcelName(paths[i])).second) {
      names[i] = std::string(paths[i]);
    } else {
      derived.push_back(i);
    }
  }
  for (std::size_t i : derived) {
    const std::string base = derivedName(paths[i]);
    std::string candidate = base;
    // The insert both tests and claims the name. Each try starts from `base` again, giving "_2"
    // then "_3" rather than "_2_3", and the base is shortened to leave room for the suffix.
    for (std::uint64_t n = 2; !taken.insert(foldedExcelName(candidate)).second; ++n) {
      const std::string suffix = fmt::format("_{}", n);
      candidate = base.substr(0, utf8CutLength(base, kTableNameLimit - suffix.size())) + suffix;
    }
    names[i] = std::move(candidate);
  }
  return names;
}

}  // namespace

bool isExcelTableName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kTableNameLimit) return false;
  for (std::size_t at = 0; at < name.size();) {
    NameCharacter character = characterAt(name, at);
    if (character.kind == CharacterKind::refused) return false;
    if (at == 0 && character.kind != CharacterKind::letter) return false;
    at += character.length;
  }
  return !isCellReference(name);
}

std::string excelTableName(const OrderedMap<Hypertable>& hypertables, std::string_view path) {
  if (isExcelTableName(path)) {
    // Kept unless an earlier path that Excel accepts differs only in case.
    bool repeated = false;
    // Applies the same rule as the first pass of assignNames, so both routes give the same answer.
    // A path not among the hypertables is compared with all of them, as if it came last.
    for (const auto& [name, hypertable] : hypertables) {
      if (name == path) break;
      if (sameFoldedName(name, path) && isExcelTableName(name)) {
        repeated = true;
        break;
      }
    }
    if (!repeated) return std::string(path);
  }
  std::vector<std::string_view> paths;
  paths.reserve(hypertables.size() + 1);
  // The size stands for "not found"; it is also the index the path gets when it is appended below.
  std::size_t position = hypertables.size();
  for (const auto& [name, hypertable] : hypertables) {
    if (name == path) position = paths.size();
    paths.push_back(name);
  }
  if (position == hypertables.size()) paths.push_back(path);
  return std::move(assignNames(paths)[position]);
}

std::string addedExcelTableName(Project& project, std::string_view path) {
  std::string name = excelTableName(project.hypertables, path);
  // An unchanged name returns before add(), so only renamed paths are recorded.
  if (name == path || !project.renamedExcelTables.add(path)) return name;
  if (!isExcelTableName(path)) {
    logWarning(
        "Excel does not accept '{}' as a table name; the Excel table of hypertable '{}' is named '{}'.", path,
        path, name);
    return name;
  }
  // An earlier path that Excel accepts took the name in another letter case.
  std::string_view holder;
  for (const auto& [other, hypertable] : project.hypertables) {
    if (other == path) break;
    if (isExcelTableName(other) && sameFoldedName(other, path)) {
      holder = other;
      break;
    }
  }
  // An accepted path is renamed only when an earlier accepted one has the same folded name, so the
  // search above must agree with excelTableName.
  KEELO_CHECK(!holder.empty(), "an Excel table renamed without a reason");
  logWarning(
      "Excel table names ignore letter case, and '{}' is taken; the Excel table of hypertable '{}' is named "
      "'{}'.",
      holder, path, name);
  return name;
}

}  // namespace keelo

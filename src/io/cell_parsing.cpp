#include "io/cell_parsing.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <new>
#include <type_traits>

#include "columns/column.hpp"
#include "platform/calendar.hpp"
#include "platform/local_time.hpp"
#include "platform/panic.hpp"
#include "project/definitions.hpp"

namespace keelo {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) noexcept {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord) noexcept {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lowerAscii(text[i]) != lowerWord[i]) return false;
  }
  return true;
}

// Digits of one kind with underscores allowed only between two of them,
// starting at `at`. Returns the number of digits; advances `at`.
template <bool (*IsDigitOf)(char)>
std::size_t scanDigits(std::string_view text, std::size_t& at, bool& sawUnderscore) noexcept {
  std::size_t digits = 0;
  while (at < text.size()) {
    char c = text[at];
    if (IsDigitOf(c)) {
      ++digits;
      ++at;
    } else if (c == '_' && digits > 0 && at + 1 < text.size() && IsDigitOf(text[at + 1])) {
      sawUnderscore = true;
      ++at;
    } else {
      break;
    }
  }
  return digits;
}

// Checks the unsigned float syntax after the sign (and after "0x" when hex).
bool validFloatBody(std::string_view body, bool hex, bool& sawUnderscore) noexcept {
  std::size_t at = 0;
  std::size_t mantissaDigits = hex ? scanDigits<isHexDigit>(body, at, sawUnderscore)
                                   : scanDigits<isDigit>(body, at, sawUnderscore);
  if (at < body.size() && body[at] == '.') {
    ++at;
    mantissaDigits += hex ? scanDigits<isHexDigit>(body, at, sawUnderscore)
                          : scanDigits<isDigit>(body, at, sawUnderscore);
  }
  if (mantissaDigits == 0) return false;
  if (at == body.size()) return true;
  char mark = lowerAscii(body[at]);
  if (mark != (hex ? 'p' : 'e')) return false;
  ++at;
  if (at < body.size() && (body[at] == '+' || body[at] == '-')) ++at;
  if (scanDigits<isDigit>(body, at, sawUnderscore) == 0) return false;
  return at == body.size();
}

// The rare path of a magnitude outside the type's range: strtod and strtof
// give infinity above it and zero (or a subnormal) below it.
template <class T>
Result<T> parseOutOfRange(std::string_view body, bool hex) noexcept {
  std::string text;
  try {
    text.reserve(body.size() + 2);
    if (hex) text.append("0x");
    text.append(body);
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  if constexpr (std::is_same_v<T, float>) {
    return std::strtof(text.c_str(), nullptr);
  } else {
    return std::strtod(text.c_str(), nullptr);
  }
}

// strptime checks each field against its own range only: it takes
// 2024-02-30 and the seconds 60 and 61, which the conversion would quietly
// move to another day or minute. A day of 0 is what an informat without a
// day leaves; the conversion reads it as the last day of the month before.
bool existsInCalendar(const std::tm& fields) noexcept {
  constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (fields.tm_mon < 0 || fields.tm_mon > 11) return false;
  if (fields.tm_hour < 0 || fields.tm_hour > 23 || fields.tm_min < 0 || fields.tm_min > 59 || fields.tm_sec < 0 ||
      fields.tm_sec > 59) {
    return false;
  }
  if (fields.tm_mday == 0) return true;
  const std::int64_t year = std::int64_t{fields.tm_year} + 1900;
  const int days = kDaysInMonth[fields.tm_mon] + (fields.tm_mon == 1 && platform::isLeapYear(year) ? 1 : 0);
  return fields.tm_mday >= 1 && fields.tm_mday <= days;
}

constexpr std::size_t kConvertedSlots = 32768;
// No packed key has all bits set: the year takes bits 26 to 57.
constexpr std::uint64_t kNoKey = ~std::uint64_t{0};

// The fields of a time that exists in the calendar, packed without loss:
// month 0 to 11, day 0 to 31, hour 0 to 23, minute and second 0 to 59.
std::uint64_t wallTimeKey(const std::tm& fields) noexcept {
  return std::uint64_t{static_cast<std::uint32_t>(fields.tm_year)} << 26 |
         static_cast<std::uint64_t>(fields.tm_mon) << 22 | static_cast<std::uint64_t>(fields.tm_mday) << 17 |
         static_cast<std::uint64_t>(fields.tm_hour) << 12 | static_cast<std::uint64_t>(fields.tm_min) << 6 |
         static_cast<std::uint64_t>(fields.tm_sec);
}

// Midnights of neighbouring days take neighbouring slots; times within a
// day spread over the rest.
std::size_t convertedSlot(const std::tm& fields) noexcept {
  const std::uint64_t day = std::uint64_t{static_cast<std::uint32_t>(fields.tm_year)} * 372 +
                            static_cast<std::uint64_t>(fields.tm_mon) * 31 +
                            static_cast<std::uint64_t>(fields.tm_mday);
  const auto second = static_cast<std::uint64_t>(fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec);
  return static_cast<std::size_t>((day + second * 0x9E3779B1u) & (kConvertedSlots - 1));
}

// Where a date format states its cell's instant rather than a local wall
// time: by its last %s (the seconds since 1970 UTC, whatever the other
// fields say) or by a %z (the wall time less the offset). strptime skips
// strftime's flags and a width after a '%', then an E or O modifier.
struct StatedInstant {
  std::size_t secondsAt = 0;   // the '%' of the last %s
  std::size_t secondsEnd = 0;  // just after that %s; 0 without one
  bool offset = false;         // a %z
};

StatedInstant scanInformat(const char* informat) noexcept {
  StatedInstant stated;
  for (std::size_t at = 0; informat[at] != '\0'; ++at) {
    if (informat[at] != '%') continue;
    const std::size_t percent = at++;
    while (informat[at] == '-' || informat[at] == '_' || informat[at] == '0' || informat[at] == '^' ||
           informat[at] == '#') {
      ++at;
    }
    while (isDigit(informat[at])) ++at;
    if (informat[at] == 'E' || informat[at] == 'O') ++at;
    if (informat[at] == '\0') break;
    if (informat[at] == 's') {
      stated.secondsAt = percent;
      stated.secondsEnd = at + 1;
    } else if (informat[at] == 'z') {
      stated.offset = true;
    }
  }
  return stated;
}

// The digits a %s reads (strptime takes digits only: no sign, no blank).
// Null past what 64 bits hold, where strptime's own reading would wrap
// around to another instant without a word.
const char* readSeconds(const char* at, std::int64_t& seconds) noexcept {
  if (!isDigit(*at)) return nullptr;
  seconds = 0;
  for (; isDigit(*at); ++at) {
    if (__builtin_mul_overflow(seconds, std::int64_t{10}, &seconds) ||
        __builtin_add_overflow(seconds, std::int64_t{*at - '0'}, &seconds)) {
      return nullptr;
    }
  }
  return at;
}

}  // namespace

template <class T>
Result<T> parseIntegerCell(std::string_view cell) noexcept {
  static_assert(std::is_integral_v<T>);
  std::size_t at = 0;
  bool negative = false;
  if (at < cell.size() && (cell[at] == '+' || cell[at] == '-')) {
    negative = cell[at] == '-';
    ++at;
  }
  if (at == cell.size()) return fail(Error::InvalidCharacter);
  std::uint64_t magnitude = 0;
  bool overflow = false;
  bool previousDigit = false;
  for (; at < cell.size(); ++at) {
    char c = cell[at];
    if (isDigit(c)) {
      auto digit = static_cast<std::uint64_t>(c - '0');
      if (__builtin_mul_overflow(magnitude, std::uint64_t{10}, &magnitude) ||
          __builtin_add_overflow(magnitude, digit, &magnitude)) {
        overflow = true;
      }
      previousDigit = true;
    } else if (c == '_' && previousDigit && at + 1 < cell.size() && isDigit(cell[at + 1])) {
      previousDigit = false;
    } else {
      return fail(Error::InvalidCharacter);
    }
  }
  if (overflow) return fail(Error::Overflow);
  if constexpr (std::is_unsigned_v<T>) {
    if (negative && magnitude != 0) return fail(Error::Overflow);
    if (magnitude > std::numeric_limits<T>::max()) return fail(Error::Overflow);
    return static_cast<T>(magnitude);
  } else {
    using Unsigned = std::make_unsigned_t<T>;
    constexpr auto maxMagnitude = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (negative) {
      if (magnitude > maxMagnitude + 1) return fail(Error::Overflow);
      // Two's complement negation in the unsigned type, then back.
      return static_cast<T>(static_cast<Unsigned>(Unsigned{0} - static_cast<Unsigned>(magnitude)));
    }
    if (magnitude > maxMagnitude) return fail(Error::Overflow);
    return static_cast<T>(magnitude);
  }
}

template <class T>
Result<T> parseFloatCell(std::string_view cell) noexcept {
  static_assert(std::is_floating_point_v<T>);
  std::string_view body = cell;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return fail(Error::InvalidCharacter);
  if (equalsIgnoringCase(body, "inf") || equalsIgnoringCase(body, "infinity")) {
    return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
  }
  if (equalsIgnoringCase(body, "nan")) return std::numeric_limits<T>::quiet_NaN();

  // Plain decimal numbers, by far the most common, go straight through: the
  // number grammar of from_chars is this one's without underscores and hex.
  if (isDigit(body.front()) || body.front() == '.') {
    T value{};
    auto parsed = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (parsed.ec == std::errc{} && parsed.ptr == body.data() + body.size()) return negative ? -value : value;
  }

  bool hex = body.size() >= 2 && body[0] == '0' && lowerAscii(body[1]) == 'x';
  if (hex) body.remove_prefix(2);
  bool sawUnderscore = false;
  if (!validFloatBody(body, hex, sawUnderscore)) return fail(Error::InvalidCharacter);

  std::string withoutUnderscores;
  if (sawUnderscore) {
    try {
      withoutUnderscores.reserve(body.size());
      for (char c : body) {
        if (c != '_') withoutUnderscores.push_back(c);
      }
    } catch (const std::bad_alloc&) {
      return fail(Error::OutOfMemory);
    }
    body = withoutUnderscores;
  }
  T value{};
  auto parsed = std::from_chars(body.data(), body.data() + body.size(), value,
                                hex ? std::chars_format::hex : std::chars_format::general);
  if (parsed.ec == std::errc::result_out_of_range) {
    auto outside = parseOutOfRange<T>(body, hex);
    if (!outside) return outside;
    value = *outside;
  } else if (parsed.ec != std::errc{} || parsed.ptr != body.data() + body.size()) {
    return fail(Error::InvalidCharacter);
  }
  return negative ? -value : value;
}

bool parseBoolCell(std::string_view cell) noexcept {
  return equalsIgnoringCase(cell, "true") || equalsIgnoringCase(cell, "yes") || equalsIgnoringCase(cell, "y") ||
         cell == "1";
}

Result<std::optional<Date>> DateCellParser::parse(std::string_view cell, const char* informat) noexcept {
  const StatedInstant stated = scanInformat(informat);
  try {
    buffer_.assign(cell);
    if (stated.secondsEnd != 0) formatBefore_.assign(informat, stated.secondsAt);
    if (converted_.empty()) converted_.assign(kConvertedSlots, Converted{kNoKey, 0});
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  // The informat has to read the whole cell: a date with more after it
  // (2024-01-15abc, or a time of day the format does not read) is refused
  // rather than cut. strptime stops at a NUL byte, which no date holds.
  const char* const cellEnd = buffer_.c_str() + buffer_.size();
  std::tm fields{};
  if (stated.secondsEnd != 0) {
    // strptime would turn the seconds into a local wall time; they are read
    // here, and the parts of the format around them only have to match.
    const char* secondsText = ::strptime(buffer_.c_str(), formatBefore_.c_str(), &fields);
    if (secondsText == nullptr) return std::optional<Date>{};
    std::int64_t seconds = 0;
    const char* after = readSeconds(secondsText, seconds);
    if (after == nullptr || ::strptime(after, informat + stated.secondsEnd, &fields) != cellEnd) {
      return std::optional<Date>{};
    }
    const auto time = static_cast<std::time_t>(seconds);
    if (::localtime_r(&time, &fields) == nullptr) return std::optional<Date>{};
    return std::optional<Date>{static_cast<Date>(seconds)};
  }
  if (::strptime(buffer_.c_str(), informat, &fields) != cellEnd) return std::optional<Date>{};
  if (!existsInCalendar(fields)) return std::optional<Date>{};
  // The offset %z read (into tm_gmtoff) says which instant the clock showed.
  if (stated.offset) return std::optional<Date>{static_cast<Date>(platform::instantAtOffset(fields, fields.tm_gmtoff))};
  // The instant is a function of the fields alone: a slot only saves the
  // conversion, it never changes its answer.
  Converted& slot = converted_[convertedSlot(fields)];
  const std::uint64_t key = wallTimeKey(fields);
  if (slot.key != key) {
    const std::optional<std::int64_t> instant = platform::firstInstantOfLocalTime(fields);
    if (!instant) return std::optional<Date>{};
    slot = Converted{key, *instant};
  }
  return std::optional<Date>{static_cast<Date>(slot.instant)};
}

namespace {

template <DataType D>
Result<void> parseTypedCell(void* elements, std::uint64_t row, std::string_view cell, const char* informat,
                            DateCellParser& dates) noexcept {
  if (cell.empty()) return {};
  using T = Element<D>;
  T& slot = static_cast<T*>(elements)[row];
  if constexpr (D == DataType::f32 || D == DataType::f64) {
    auto value = parseFloatCell<T>(cell);
    if (!value) return fail(value.error());
    slot = *value;
  } else if constexpr (D == DataType::i32 || D == DataType::i64 || D == DataType::usize) {
    auto value = parseIntegerCell<T>(cell);
    if (!value) return fail(value.error());
    slot = *value;
  } else if constexpr (D == DataType::boolean) {
    slot = parseBoolCell(cell);
  } else if constexpr (D == DataType::string) {
    // A string cell's text ends at its first NUL byte: the cell would be
    // read cut short there.
    if (cell.find('\0') != std::string_view::npos) return fail(Error::InvalidCharacter);
    slot = StringCell::fromText(cell);
  } else {
    static_assert(D == DataType::date);
    auto value = dates.parse(cell, informat != nullptr ? informat : kDefaultDateInformat.data());
    if (!value) return fail(value.error());
    if (!*value) return fail(Error::InvalidDateFormat);
    slot = **value;
  }
  return {};
}

}  // namespace

TypedCellParser cellParserFor(DataType type) noexcept {
  return dispatchDataType(type, [](auto tag) -> TypedCellParser { return &parseTypedCell<decltype(tag)::value>; });
}

Result<void> parseCell(Column& column, const char* informat, std::uint64_t row, std::string_view cell,
                       DateCellParser& dates) noexcept {
  return column.visit([&](auto& array) -> Result<void> {
    KEELO_CHECK(row < array.elementCount(), "cell row outside its column");
    using T = typename std::remove_reference_t<decltype(array)>::Element;
    return parseTypedCell<dataTypeOf<T>>(array.data(), row, cell, informat, dates);
  });
}

template Result<std::int32_t> parseIntegerCell<std::int32_t>(std::string_view) noexcept;
template Result<std::int64_t> parseIntegerCell<std::int64_t>(std::string_view) noexcept;
template Result<std::uint64_t> parseIntegerCell<std::uint64_t>(std::string_view) noexcept;
template Result<float> parseFloatCell<float>(std::string_view) noexcept;
template Result<double> parseFloatCell<double>(std::string_view) noexcept;

}  // namespace keelo

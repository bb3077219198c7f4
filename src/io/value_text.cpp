#include "io/value_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/panic.hpp"

namespace keelo {

namespace {

template <class T>
std::size_t formatInteger(T value, char* out) noexcept {
  auto written = std::to_chars(out, out + kNumberTextCapacity, value);
  KEELO_CHECK(written.ec == std::errc{}, "number text does not fit its buffer");
  return static_cast<std::size_t>(written.ptr - out);
}

// The fewest significant digits that read back as the same value of the
// float's own type, laid out in positional notation: the digits come from
// the shortest exponent form and are then shifted by its exponent, padding
// with zeros on either side (2147483520.0f has the digits 21474835 and
// exponent 9, so it reads 2147483500). Printing positionally with std's
// fixed format instead would write every exact digit of large values.
template <class F>
std::size_t formatFloat(F value, char* out) noexcept {
  char* cursor = out;
  if (std::signbit(value)) *cursor++ = '-';
  if (std::isnan(value) || std::isinf(value)) {
    std::memcpy(cursor, std::isnan(value) ? "nan" : "inf", 3);
    return static_cast<std::size_t>(cursor + 3 - out);
  }

  // [-]d[.ddd]e(+|-)xx
  char shortest[64];
  auto written = std::to_chars(shortest, shortest + sizeof shortest, std::fabs(value), std::chars_format::scientific);
  KEELO_CHECK(written.ec == std::errc{}, "shortest float text does not fit its buffer");
  std::string_view form(shortest, static_cast<std::size_t>(written.ptr - shortest));
  const std::size_t e = form.find('e');
  KEELO_CHECK(e != std::string_view::npos, "shortest float text without exponent");

  char digits[std::numeric_limits<double>::max_digits10 + 1];
  std::size_t digitCount = 0;
  for (char c : form.substr(0, e)) {
    if (c == '.') continue;
    KEELO_CHECK(digitCount < sizeof digits, "shortest float text with too many digits");
    digits[digitCount++] = c;
  }
  int exponent = 0;
  std::string_view exponentText = form.substr(e + 1);
  if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
  auto parsed = std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  KEELO_CHECK(parsed.ec == std::errc{}, "shortest float text with a bad exponent");

  // Digits before the decimal point; zero or less for values below 1.
  const long integerDigits = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digitCount);
  auto fill = [&](char c, long n) {
    KEELO_CHECK(n <= out + kNumberTextCapacity - cursor, "float text does not fit its buffer");
    std::memset(cursor, c, static_cast<std::size_t>(n));
    cursor += n;
  };
  auto copy = [&](const char* from, long n) {
    KEELO_CHECK(n <= out + kNumberTextCapacity - cursor, "float text does not fit its buffer");
    std::memcpy(cursor, from, static_cast<std::size_t>(n));
    cursor += n;
  };
  if (integerDigits <= 0) {
    copy("0.", 2);
    fill('0', -integerDigits);
    copy(digits, count);
  } else if (integerDigits >= count) {
    copy(digits, count);
    fill('0', integerDigits - count);
  } else {
    copy(digits, integerDigits);
    copy(".", 1);
    copy(digits + integerDigits, count - integerDigits);
  }
  return static_cast<std::size_t>(cursor - out);
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Significant digits among the characters of a positional text.
std::size_t significantDigits(std::string_view text) noexcept {
  std::size_t count = 0;
  bool started = false;
  for (char c : text) {
    if (!isDigit(c)) continue;
    if (c != '0') started = true;
    if (started) ++count;
  }
  return count;
}

std::size_t decimalLength(unsigned value) noexcept {
  std::size_t length = 1;
  while (value >= 10) {
    value /= 10;
    ++length;
  }
  return length;
}

// Exponent notation of a positional text with as many significant digits as
// fit in the cell; the digits are rounded half up.
std::size_t writeExponentForm(std::string_view text, char* out) noexcept {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // All digits without the point, and where the point stood among them.
  char digits[kNumberTextCapacity];
  std::size_t digitCount = 0;
  std::size_t pointAt = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      pointAt = digitCount;
    } else if (isDigit(text[i]) && digitCount < sizeof digits) {
      digits[digitCount++] = text[i];
    }
  }
  if (pointAt > digitCount) pointAt = digitCount;
  std::size_t first = 0;
  while (first < digitCount && digits[first] == '0') ++first;
  if (first == digitCount) {  // zero; never longer than a cell in practice
    out[0] = '0';
    return 1;
  }
  const char* significant = digits + first;
  std::size_t significantCount = digitCount - first;
  long exponent = static_cast<long>(pointAt) - static_cast<long>(first) - 1;

  for (std::size_t precision = significantCount < kListingCellWidth ? significantCount : kListingCellWidth;
       precision >= 1; --precision) {
    char mantissa[kListingCellWidth + 1];
    std::memcpy(mantissa, significant, precision);
    long roundedExponent = exponent;
    if (significantCount > precision && significant[precision] >= '5') {
      std::size_t i = precision;
      while (i > 0 && mantissa[i - 1] == '9') mantissa[--i] = '0';
      if (i == 0) {
        mantissa[0] = '1';  // 9.99... rounds up to 10
        ++roundedExponent;
      } else {
        ++mantissa[i - 1];
      }
    }
    std::size_t kept = precision;
    while (kept > 1 && mantissa[kept - 1] == '0') --kept;
    unsigned magnitude = static_cast<unsigned>(roundedExponent < 0 ? -roundedExponent : roundedExponent);
    std::size_t exponentDigits = decimalLength(magnitude);
    if (exponentDigits < 2) exponentDigits = 2;
    std::size_t length = (negative ? 1 : 0) + 1 + (kept > 1 ? kept : 0) + 2 + exponentDigits;
    if (length > kListingCellWidth) continue;
    char* cursor = out;
    if (negative) *cursor++ = '-';
    *cursor++ = mantissa[0];
    if (kept > 1) {
      *cursor++ = '.';
      std::memcpy(cursor, mantissa + 1, kept - 1);
      cursor += kept - 1;
    }
    *cursor++ = 'e';
    *cursor++ = roundedExponent < 0 ? '-' : '+';
    char exponentText[8];
    auto written = std::to_chars(exponentText, exponentText + sizeof exponentText, magnitude);
    std::size_t writtenLength = static_cast<std::size_t>(written.ptr - exponentText);
    for (std::size_t pad = writtenLength; pad < 2; ++pad) *cursor++ = '0';
    std::memcpy(cursor, exponentText, writtenLength);
    cursor += writtenLength;
    return static_cast<std::size_t>(cursor - out);
  }
  panic("a number does not fit a listing cell");
}

}  // namespace

std::size_t formatNumber(double value, char* out) noexcept { return formatFloat(value, out); }
std::size_t formatNumber(float value, char* out) noexcept { return formatFloat(value, out); }
std::size_t formatNumber(std::int32_t value, char* out) noexcept { return formatInteger(value, out); }
std::size_t formatNumber(std::int64_t value, char* out) noexcept { return formatInteger(value, out); }
std::size_t formatNumber(std::uint64_t value, char* out) noexcept { return formatInteger(value, out); }

std::size_t formatLocalDate(Date value, char* out) noexcept {
  auto seconds = static_cast<std::int64_t>(value);
  if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max()) return 0;
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return 0;
  return std::strftime(out, kDateTextCapacity, "%Y-%m-%d", &local);
}

std::size_t fitNumberToCell(std::string_view text, char* out) noexcept {
  if (text.size() <= kListingCellWidth) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  std::size_t point = text.find('.');
  std::size_t integerEnd = point == std::string_view::npos ? text.size() : point;
  std::string_view cut = text.substr(0, kListingCellWidth);
  // A plain cut only drops fraction digits; it must not hide the magnitude
  // nor leave too few digits to read.
  if (integerEnd <= kListingCellWidth && significantDigits(cut) >= 6) {
    std::memcpy(out, cut.data(), cut.size());
    return cut.size();
  }
  return writeExponentForm(text, out);
}

}  // namespace keelo

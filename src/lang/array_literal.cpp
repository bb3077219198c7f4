/*
 * Fills a column from a bracketed list of values, one element per row. The entry function creates
 * the storage, attaches it to the column and visits its typed array, so the reading loop is
 * instantiated for that element type and writes straight into the attached storage. The loop
 * alternates between taking an element and taking a separator through the caller's cursor. The
 * number parsers return an error code and leave the message to their caller, while the string
 * conversion logs its own failures.
 */
#include "lang/array_literal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "columns/conversions.hpp"
#include "lang/parse_support.hpp"
#include "lang/token_cursor.hpp"
#include "lang/whole_text.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"
#include "project/project.hpp"

namespace keelo {

// The limit counts the bytes of the whole token, while the cell gets captures[1], the text inside
// it. A token of 256 bytes passes and one of 257 is refused before its contents are looked at.
Result<StringCell> stringLiteralCell(const Token& token) {
  if (token.text.size() > kStringLiteralTokenLimit) {
    logError("String literal is too long at line {}:{}. Max: {}, Got: {}.", token.line, token.column,
             kStringLiteralTokenLimit, token.text.size());
    return fail(Error::TableColumnStringTooLong);
  }
  const std::string_view text = token.captures[1];
  auto whole = checkNoNulByte(text, token, "String literal '{}'", text);
  if (!whole) return fail(whole.error());
  return StringCell::fromText(text);
}

void logInvalidIntegerFormat(std::uint64_t line, std::uint64_t column, std::string_view text) {
  logError("Invalid integer format at line {}:{}. Got '{}'.", line, column, text);
}

void logInvalidFloatFormat(std::uint64_t line, std::uint64_t column, std::string_view text) {
  logError("Invalid float format at line {}:{}. Got '{}'.", line, column, text);
}

Result<std::int64_t> parseIntegerText(std::string_view text) noexcept {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars would take a leading minus; an Integer is digits only.
  if (text.empty() || text.front() == '-') return fail(Error::InvalidCharacter);
  auto [end, ec] = std::from_chars(first, last, value);
  // from_chars runs through all the digits even when the value is too large, so
  // "9223372036854775808" gives Overflow, and so does an oversized run of digits with a letter
  // after it. "12a" stops at the letter and fails the end test below.
  if (ec == std::errc::result_out_of_range) return fail(Error::Overflow);
  if (ec != std::errc{} || end != last) return fail(Error::InvalidCharacter);
  return value;
}

// The fixed format takes no exponent: "1e5" stops at the "e", so end differs from last and the
// text is an InvalidCharacter. Unlike the integer parser this one may allocate, hence no noexcept.
Result<double> parseFloatText(std::string_view text) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (text.empty() || text.front() == '-') return fail(Error::InvalidCharacter);
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec == std::errc{} && end == last) return value;
  if (ec != std::errc::result_out_of_range || end != last) return fail(Error::InvalidCharacter);
  // Out of range: strtod gives the nearest value of a text too close to zero
  // (a subnormal or zero) and infinity for one too large.
  std::string copy(text);
  // strtod needs a terminating NUL, which the view does not promise and the copy supplies. A 1
  // after 400 decimal zeros comes back as 0 and is accepted; a 1 followed by 400 integer zeros
  // comes back as infinity and becomes Overflow.
  double nearest = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(nearest)) return fail(Error::Overflow);
  return nearest;
}

namespace {

using parse::take;

std::string_view valueKindName(TokenKind kind) noexcept {
  switch (kind) {
    case TokenKind::Integer: return "integer";
    case TokenKind::Float: return "float";
    default: return "boolean";
  }
}

// Stores one number or Boolean element, refusing it in a string column or
// where the column's type cannot hold its value.
template <class T, class V>
Result<void> storeElement(NdArray<T>& array, std::uint64_t index, V value, const Token& token,
                          DataType type) {
  // The branch is chosen at compile time, so castFits and castValue are not instantiated for
  // StringCell.
  if constexpr (std::is_same_v<T, StringCell>) {
    logError("Array literal got {} at line {}:{}, but column data type is {}.", valueKindName(token.kind),
             token.line, token.column, type);
    return fail(Error::ArrayLiteralWrongType);
  } else {
    // The test must precede the cast: castValue then sees just the values that castFits accepted
    // for T.
    if (!castFits<T>(value)) {
      logError("Array literal value '{}' at line {}:{} does not fit column data type {}.", token.text,
               token.line, token.column, type);
      return fail(Error::Overflow);
    }
    array[index] = castValue<T>(value);
    return {};
  }
}

template <class T>
Result<void> readElements(const Project& project, std::uint64_t nrows, NdArray<T>& array, DataType type,
                          std::span<const Token> tokens, std::size_t& cursor) {
  KEELO_CHECK(cursor >= 1 && cursor <= tokens.size(), "an array literal must follow its '['");
  // The last token read: the "[" at first, then each separator.
  Token last = tokens[cursor - 1];
  for (std::uint64_t i = 0;; ++i) {
    // Tested before the element is taken, so array[i] stays in range and the message can point at
    // the separator that asked for one more. With nrows 2, "[1, 2, 3]" fails at the second comma,
    // and so does "[1, 2,]". With nrows 0 the first pass fails at the "[".
    if (i >= nrows) {
      logError("Array literal got too many elements at line {}:{}. Number of elements must equal nrows: {}.",
               last.line, last.column, nrows);
      return fail(Error::ArrayLiteralWrongType);
    }
    auto element = take(project, tokens, cursor);
    if (!element) return fail(element.error());
    switch (element->kind) {
      case TokenKind::String:
        if constexpr (std::is_same_v<T, StringCell>) {
          auto cell = stringLiteralCell(*element);
          if (!cell) return fail(cell.error());
          array[i] = *cell;
        } else {
          logError("Array literal got string at line {}:{}, but column data type is {}.", element->line,
                   element->column, type);
          return fail(Error::ArrayLiteralWrongType);
        }
        break;
      case TokenKind::Integer: {
        auto value = parseIntegerText(element->text);
        if (!value) {
          logInvalidIntegerFormat(element->line, element->column, element->text);
          return fail(value.error());
        }
        if (auto stored = storeElement(array, i, *value, *element, type); !stored) return stored;
        break;
      }
      case TokenKind::Float: {
        auto value = parseFloatText(element->text);
        if (!value) {
          logInvalidFloatFormat(element->line, element->column, element->text);
          return fail(value.error());
        }
        if (auto stored = storeElement(array, i, *value, *element, type); !stored) return stored;
        break;
      }
      case TokenKind::Boolean:
        if (auto stored = storeElement(array, i, element->text == "true", *element, type); !stored)
          return stored;
        break;
      default:
        // A "]" where an element is due also ends here: "[]" with one or more rows, or a comma
        // just before the bracket while rows are still missing.
        logError("Array literal got an unexpected token '{}' at line {}:{}.", element->text, element->line,
                 element->column);
        return fail(Error::UnexpectedToken);
    }

    auto separator = take(project, tokens, cursor);
    if (!separator) return fail(separator.error());
    if (separator->kind == TokenKind::Comma) {
      last = *separator;
      continue;
    }
    if (separator->kind != TokenKind::Rbracket) {
      logError("Array literal got an unexpected token '{}' at line {}:{}.", separator->text, separator->line,
               separator->column);
      return fail(Error::UnexpectedToken);
    }
    // The semicolon is demanded before the count is compared, so a literal that is both short and
    // unterminated is reported for its missing semicolon.
    if (auto semicolon = TokenCursor::expect(project, tokens, cursor, TokenKind::Semicolon); !semicolon) {
      return fail(semicolon.error());
    }
    // i is the index of the last stored element, so i + 1 is the count: "[1, 2]" with nrows 3 ends
    // at i = 1 and reports 2 elements.
    if (i + 1 < nrows) {
      logError(
          "Array literal got too few elements at line {}:{}. Number of elements '{}' must equal nrows: {}.",
          separator->line, separator->column, i + 1, nrows);
      return fail(Error::ArrayLiteralWrongType);
    }
    return {};
  }
}

}  // namespace

Result<void> initColumnFromArrayLiteral(const Project& project, std::uint64_t nrows, TableColumn& column,
                                        std::span<const Token> tokens, std::size_t& cursor) {
  try {
    auto literal = Column::create(column.type, {nrows});
    if (!literal) return fail(literal.error());
    column.literal = std::move(*literal);
    return column.literal->visit(
        [&](auto& array) { return readElements(project, nrows, array, column.type, tokens, cursor); });
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

}  // namespace keelo

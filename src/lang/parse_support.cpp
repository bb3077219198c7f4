/*
 * Logs the column type diagnostics and turns an informat token into an owned string, refusing
 * contents that are too long or hold a NUL byte.
 */
#include "lang/parse_support.hpp"

#include "lang/whole_text.hpp"
#include "log/logger.hpp"

namespace keelo::parse {

void logColumnTypeInvalid(const Token& typeWord) {
  logError("Invalid column data type at line {}:{}. Got '{}'.", typeWord.line, typeWord.column,
           typeWord.text);
}

void logColumnTypeGtExpected(std::string_view columnName, const Token& got) {
  logError("Expected a greater than '>' after column {} type at line {}:{}. Got '{}'.", columnName, got.line,
           got.column, got.text);
}

Result<std::string> informatFrom(std::string_view columnName, const Token& informat) {
  // Capture 0 is the quote character and capture 1 the text between the quotes, so '%Y-%m' yields
  // the five bytes %Y-%m.
  std::string_view contents = informat.captures[1];
  // Exactly kInformatCapacity bytes still pass. An informat that is both too long and holds a NUL
  // byte gets the length error.
  if (contents.size() > kInformatCapacity) {
    logError("Informat of column '{}' at line {}:{} is too long. Max: {}, Got: {}.", columnName,
             informat.line, informat.column, kInformatCapacity, contents.size());
    return fail(Error::ColumnInformatTooLong);
  }
  // strptime reads the format up to its first NUL byte.
  auto whole = checkNoNulByte(contents, informat, "Informat '{}' of column '{}'", contents, columnName);
  if (!whole) return fail(whole.error());
  return std::string(contents);
}

}  // namespace keelo::parse

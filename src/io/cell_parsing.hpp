#pragma once
// The text of one CSV input cell read as a value of its column's type.
// Every reader here takes a non-empty cell: empty cells store nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "columns/value_types.hpp"
#include "error/error.hpp"

namespace keelo {

class Column;

// An optional sign, then decimal digits; underscores between digits are
// ignored. InvalidCharacter for anything else, Overflow outside the type's
// range (a negative number other than zero in an unsigned type).
template <class T>
Result<T> parseIntegerCell(std::string_view cell) noexcept;

// An optional sign, then a decimal number with optional point, fraction and
// exponent, a hexadecimal number ("0x", optional point, "p" exponent), or the
// words inf, infinity and nan in any letter case; underscores between digits
// are ignored. Too large a magnitude reads as infinity, too small as zero.
template <class T>
Result<T> parseFloatCell(std::string_view cell) noexcept;

// True for true, yes, y and 1 in any ASCII letter case; false otherwise.
bool parseBoolCell(std::string_view cell) noexcept;

// Reads date cells with strptime and converts the local time they name as
// $date does (platform::firstInstantOfLocalTime), so a date read from a file
// and $date of its fields are one instant whatever was read before. An
// informat holding %s or %z states the instant instead. Keeps one buffer for
// the NUL-terminated copy of the cell and the instants of the wall times
// converted so far.
class DateCellParser {
 public:
  // The instant the informat reads from the whole cell:
  // - with %s, the seconds since 1970-01-01 00:00 UTC of the last %s (digits
  //   only); the rest of the informat has to match and says nothing more;
  // - else with %z, the wall time less the offset it reads (+0900, -05:00,
  //   +09, Z);
  // - else the local time's, the earlier one where the clock shows that
  //   time twice.
  // Nothing when the informat does not match the whole cell (bytes left
  // after what it reads, a NUL byte), or the cell names a date or
  // time that does not exist (2023-02-29, 31/04, 23:59:60), seconds beyond
  // 64 bits, or a time the C library cannot represent. OutOfMemory when the
  // cell cannot be copied.
  Result<std::optional<Date>> parse(std::string_view cell, const char* informat) noexcept;

 private:
  // One converted wall time; the key packs its calendar fields.
  struct Converted {
    std::uint64_t key = 0;
    std::int64_t instant = 0;
  };
  std::string buffer_;
  std::string formatBefore_;  // an informat up to its last %s
  // Direct-mapped by the wall time: a column of dates repeats its days, and
  // the conversion costs several times the parsing.
  std::vector<Converted> converted_;
};

// Stores a cell's value at `row` of a column's elements (of the parser's
// type); an empty cell stores nothing. Errors as parseCell. The informat is
// read by date columns only; a null one means kDefaultDateInformat.
using TypedCellParser = Result<void> (*)(void* elements, std::uint64_t row, std::string_view cell,
                                         const char* informat, DateCellParser& dates) noexcept;
// The parser for one column type, chosen once per column.
TypedCellParser cellParserFor(DataType type) noexcept;

// Stores the cell's value at `row` of the column; an empty cell stores
// nothing. Errors: InvalidCharacter for a number that does not parse and
// for a string cell holding a NUL byte, Overflow for numbers,
// InvalidDateFormat for a date cell that does not match the informat or
// names a date or time that does not exist. Logs nothing: the caller knows
// the file, row and column to name.
Result<void> parseCell(Column& column, const char* informat, std::uint64_t row, std::string_view cell,
                       DateCellParser& dates) noexcept;

}  // namespace keelo

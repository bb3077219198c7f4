#pragma once
// Columns written as array literals: `[v0, v1, ...];`, one value per row.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "error/error.hpp"
#include "lang/token.hpp"
#include "project/definitions.hpp"

namespace keelo {

class Project;

// Reads the literal whose "[" stands just before the cursor into a column of
// `column.type` with shape [nrows], which is attached to `column.literal`
// before the first element is read (after a failure it keeps the elements
// stored so far). On success the cursor stands after the closing ";".
// Errors (logged here): ArrayLiteralWrongType (element count, a value of the
// wrong kind), UnexpectedToken, TableColumnStringTooLong, TextHoldsNulByte,
// Overflow and
// InvalidCharacter (a number that does not parse, or does not fit the
// column's type), ModuleEofUnexpected; OutOfMemory/Overflow from the column.
Result<void> initColumnFromArrayLiteral(const Project& project, std::uint64_t nrows, TableColumn& column,
                                        std::span<const Token> tokens, std::size_t& cursor);

// The cell of a String token written as a value, here and in column
// expressions: TableColumnStringTooLong past kStringLiteralTokenLimit,
// TextHoldsNulByte for a text holding a NUL byte (logged here).
Result<StringCell> stringLiteralCell(const Token& token);

// The messages shared with the single literals of column expressions.
void logInvalidIntegerFormat(std::uint64_t line, std::uint64_t column, std::string_view text);
void logInvalidFloatFormat(std::uint64_t line, std::uint64_t column, std::string_view text);

// The number texts of Integer and Float tokens. Integer: base-10 i64,
// Overflow above 9223372036854775807, InvalidCharacter for anything but
// digits. Float: the nearest f64; Overflow when it lies beyond the largest
// finite value, InvalidCharacter when the text is no decimal number.
Result<std::int64_t> parseIntegerText(std::string_view text) noexcept;
Result<double> parseFloatText(std::string_view text);

// A literal's token may be this long, its quotes included.
inline constexpr std::size_t kStringLiteralTokenLimit = 256;

}  // namespace keelo

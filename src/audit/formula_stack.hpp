#pragma once
// The frame every audit formula is built on: a column's postfix code is
// walked over a stack of formula texts. Value items push their texts,
// operator items pop their operands' texts and push the text of the
// operation, and the one text left at the end is the column's formula.
//
// Conventions of every audit formula:
// - no leading "=" (libxlsxwriter takes the text without one);
// - cells are reached only through structured references on the Excel
//   tables, which are named after the hypertable paths; the current row of
//   the sheet being written is "<path>[[#This Row], [<column>]]";
// - the model's row indexes count from 0, INDEX positions from 1;
// - no text is longer than the 8192 bytes a spreadsheet cell formula holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "columns/value_types.hpp"
#include "error/error.hpp"

namespace keelo {

// The longest formula text; one byte more fails with NoSpaceLeft.
inline constexpr std::size_t kFormulaCapacity = 8192;

// Binding strength of the outermost construct of a text: an enclosing
// operator puts a weaker operand in parentheses.
inline constexpr std::uint64_t kComparisonPrecedence = 1;
inline constexpr std::uint64_t kAdditivePrecedence = 2;
inline constexpr std::uint64_t kMultiplicativePrecedence = 3;
inline constexpr std::uint64_t kPowerPrecedence = 4;
inline constexpr std::uint64_t kNegationPrecedence = 5;
// A literal, a name, a reference, a function call.
inline constexpr std::uint64_t kAtomPrecedence = 99;

// How the text of a date value computes it. keelo holds a date as a count
// of seconds since 1970-01-01 00:00 UTC; the sheet's date cells hold the
// serial of its local date-time (days since 1899-12-30, a fraction for the
// time of day).
enum class DateForm : std::uint8_t {
  // A serial as the date cells hold it: a date cell, DATE( ... ), or one of
  // them chosen by a function. Two of them compare exactly.
  cellSerial,
  // A serial computed from whole seconds (a date moved by seconds).
  serial,
  // keelo's count of seconds itself (the difference of two dates).
  seconds,
};

struct FormulaPiece {
  std::string text;
  std::uint64_t precedence = 0;
  // The piece of a Range item: the axis it stands for is taken whole.
  bool rangeMarker = false;
  // A one-element string value: its content as stored (`text` holds it as a
  // quoted spreadsheet text), which a self reference takes as the name.
  std::optional<std::string> stringContent;
  // Elements of the range the text computes over (a reference over a range
  // and what is computed from it), 0 for a single value. A spreadsheet
  // reads a one-element range as a single value, not as an array.
  std::uint64_t rangeLength = 0;
  // The type of keelo's value of the text; none for a name, a range bound
  // or the range marker.
  std::optional<DataType> type = std::nullopt;
  // For a date value, what its text computes.
  DateForm dateForm = DateForm::cellSerial;
  // A range over a hypertable without elements, or a value computed from
  // one: there is no Excel table to name, so it has no text, and what takes
  // it restates keelo's result over no rows instead.
  bool emptyRange = false;
  // The text reads the row's place under the tables above (t1, t2 ..., a
  // self reference in a vtable): under another parent row the same text
  // has another value.
  bool dependsOnParent = false;
  // The value is t + tOffset (t itself, t - 1 ...), or at most t + tBound
  // at every step ($max(t - 1, 0), a literal): which rows of the table
  // being computed an index reads can be known without a formula.
  std::optional<std::int64_t> tOffset = std::nullopt;
  std::optional<std::int64_t> tBound = std::nullopt;
  // The value of an integer literal.
  std::optional<std::int64_t> integerLiteral = std::nullopt;
};

class FormulaStack {
 public:
  void push(FormulaPiece piece) { pieces_.push_back(std::move(piece)); }
  // The top piece, or nothing when the stack is empty.
  std::optional<FormulaPiece> pop() noexcept;
  // The top piece; an empty stack is an internal invariant violation (the
  // type checker makes sure every operator finds its operands).
  FormulaPiece take() noexcept;
  std::size_t size() const noexcept { return pieces_.size(); }
  // The piece at `index` from the bottom.
  const FormulaPiece& at(std::size_t index) const noexcept { return pieces_[index]; }

 private:
  std::vector<FormulaPiece> pieces_;
};

// Formats a template into a text of at most kFormulaCapacity bytes.
// Error: NoSpaceLeft, not logged here: formulaForColumn names the column.
template <class... Args>
Result<std::string> formatFormula(fmt::format_string<Args...> format, Args&&... args) {
  char buffer[kFormulaCapacity];
  auto written = fmt::format_to_n(buffer, sizeof buffer, format, std::forward<Args>(args)...);
  if (written.size > sizeof buffer) return fail(Error::NoSpaceLeft);
  return std::string(buffer, written.size);
}

// A column or table name as it goes between the brackets of a structured
// reference: the characters that have a meaning there ([ ] # ' @) each get
// a leading apostrophe.
std::string escapeStructuredName(std::string_view name);

// A text as a spreadsheet string constant: in double quotes, each inner
// double quote doubled.
std::string quoteFormulaText(std::string_view text);

}  // namespace keelo

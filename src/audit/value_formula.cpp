/*
 * Turns one constant of the program into pieces on the formula stack, which the reference
 * translators later pop as indexes, column names or range bounds. The element count picks the
 * form: none gives an empty piece, one gives a typed literal, and several are accepted only as
 * strings, one piece per name.
 */
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "audit/formula_translators.hpp"
#include "io/value_text.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace {

template <class T>
std::string numberText(T value) {
  char text[kNumberTextCapacity];
  std::size_t length = formatNumber(value, text);
  return std::string(text, length);
}

// The piece of the one element of a value.
template <class T>
FormulaPiece elementPiece(const T& element) {
  FormulaPiece piece;
  piece.precedence = kAtomPrecedence;
  if constexpr (std::is_same_v<T, bool>) {
    piece.text = element ? "TRUE" : "FALSE";
  } else if constexpr (std::is_same_v<T, StringCell>) {
    // Kept unquoted because selfReferenceFormula looks its column up by this, not by the quoted
    // text.
    piece.stringContent = std::string(element.text());
    piece.text = quoteFormulaText(element.text());
  } else if constexpr (std::is_same_v<T, Date>) {
    panic("audit formula: a value item of type date");  // the language has no date literal
  } else {
    piece.text = numberText(element);
    if constexpr (std::is_integral_v<T>) {
      // An unsigned value above the int64 maximum keeps its text but gets no literal or bound, so
      // knownFinal cannot decide and the row is compared in the sheet.
      if (std::in_range<std::int64_t>(element)) {
        piece.integerLiteral = static_cast<std::int64_t>(element);
        // t is never negative.
        piece.tBound = piece.integerLiteral;
      }
    }
  }
  return piece;
}

}  // namespace

Result<void> formulaForValueItem(const Column& value, FormulaStack& stack) {
  const std::uint64_t count = value.elementCount();
  if (count == 0) {
    // An open range bound.
    stack.push(FormulaPiece{.text = {}, .precedence = kAtomPrecedence, .rangeMarker = false, .stringContent = {}});
    return {};
  }
  if (count == 1) {
    value.visit([&](const auto& array) {
      FormulaPiece piece = elementPiece(array.data()[0]);
      piece.type = value.type();
      stack.push(std::move(piece));
    });
    return {};
  }
  if (value.type() != DataType::string) {
    logError("Inline arrays, e.g. **my_column: [0, 1, 7];** are not supported yet.");
    return fail(Error::NotImplemented);
  }
  // The names of a table reference's path, the first deepest.
  const auto& names = value.as<StringCell>();
  // Names a, b, c leave c on top: tableReferenceFormula pops it as the column, then fills the path
  // a.b from its end.
  for (std::uint64_t i = 0; i < count; ++i) {
    stack.push(FormulaPiece{.text = std::string(names.data()[i].text()),
                            .precedence = kAtomPrecedence,
                            .rangeMarker = false,
                            .stringContent = {}});
  }
  return {};
}

}  // namespace keelo

/*
 * Takes operand pieces off the stack and turns raw names and texts into forms that fit inside a
 * formula.
 */
#include "audit/formula_stack.hpp"

#include "platform/panic.hpp"

namespace keelo {

std::optional<FormulaPiece> FormulaStack::pop() noexcept {
  if (pieces_.empty()) return std::nullopt;
  FormulaPiece top = std::move(pieces_.back());
  pieces_.pop_back();
  return top;
}

FormulaPiece FormulaStack::take() noexcept {
  // Must come before back(), which is undefined on an empty vector; pop() returns nullopt there
  // instead.
  KEELO_CHECK(!pieces_.empty(), "audit formula: an operator found no operand on the stack");
  FormulaPiece top = std::move(pieces_.back());
  pieces_.pop_back();
  return top;
}

std::string escapeStructuredName(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (char c : name) {
    // For example, a#b becomes a'#b, and an apostrophe comes out doubled.
    if (c == '[' || c == ']' || c == '#' || c == '\'' || c == '@') escaped.push_back('\'');
    escaped.push_back(c);
  }
  return escaped;
}

std::string quoteFormulaText(std::string_view text) {
  std::string quoted;
  // The 2 covers the outer quotes only; a"b becomes "a""b", one byte more.
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace keelo

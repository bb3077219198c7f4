/*
 * Maps operator kinds and item kinds to fixed names, the first by table index, the second by a
 * switch. Both return views of string literals, which stay valid for the whole program.
 */
#include "columns/rpn_item.hpp"

#include <array>

namespace keelo {

std::string_view nodeKindTagName(NodeKind kind) noexcept {
  // Entry i must name the NodeKind numbered i: SpecialFunctionLookup = 29 reads index 29. The size
  // comes from kNodeKindCount, so a forgotten entry still compiles, shifts the names after it and
  // leaves the last one empty.
  static constexpr std::array<std::string_view, kNodeKindCount> kNames = {
      "Unreachable",
      "Plus",
      "Minus",
      "UnaryMinus",
      "Times",
      "Div",
      "Pow",
      "Lparen",
      "Lbracket",
      "T",
      "Tn",
      "SelfRef",
      "HypertableRef",
      "ArrayRef",
      "Gt",
      "Lt",
      "Eq",
      "Gte",
      "Lte",
      "Neq",
      "Colon",
      "Range",
      "SpecialFunctionStartPlaceholder",
      "SpecialFunctionYear",
      "SpecialFunctionMonth",
      "SpecialFunctionDay",
      "SpecialFunctionFloor",
      "SpecialFunctionDate",
      "SpecialFunctionIf",
      "SpecialFunctionLookup",
      "SpecialFunctionSum",
      "SpecialFunctionDays360",
      "SpecialFunctionCeiling",
      "SpecialFunctionMod",
      "SpecialFunctionOr",
      "SpecialFunctionMin",
      "SpecialFunctionMax",
      "SpecialFunctionMinRange",
      "SpecialFunctionMaxRange",
      "SpecialFunctionRows",
      "SpecialFunctionSumifs",
      "SpecialFunctionAnd",
      "SpecialFunctionNot",
      "SpecialFunctionEndPlaceholder",
  };
  const auto index = static_cast<std::size_t>(kind);
  KEELO_CHECK(index < kNames.size(), "NodeKind value out of range");
  return kNames[index];
}

std::string_view rpnItemKindTagName(RpnItemKind kind) noexcept {
  switch (kind) {
    case RpnItemKind::value: return "value";
    case RpnItemKind::operator_: return "operator";
  }
  // Reached only by a number that names no enumerator, such as one cast from 2.
  panic("RpnItemKind value out of range");
}

}  // namespace keelo

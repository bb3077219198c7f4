#pragma once
// One item of a compiled column expression: a value (a Column) or an operator
// record. Data only, so that the table definitions can hold a column's
// postfix code; expr/rpn.hpp adds the operator table and the constant
// records, expr/ writes the items and eval/ runs them.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "columns/column.hpp"
#include "columns/value_types.hpp"
#include "platform/panic.hpp"

namespace keelo {

// What an operator does. The numbers are fixed: the special functions are
// exactly the kinds strictly between the two placeholders.
enum class NodeKind : std::uint8_t {
  Unreachable = 0,
  Plus = 1,
  Minus = 2,
  UnaryMinus = 3,
  Times = 4,
  Div = 5,
  Pow = 6,
  Lparen = 7,
  Lbracket = 8,
  T = 9,
  Tn = 10,
  SelfRef = 11,
  HypertableRef = 12,
  ArrayRef = 13,
  Gt = 14,
  Lt = 15,
  Eq = 16,
  Gte = 17,
  Lte = 18,
  Neq = 19,
  Colon = 20,
  Range = 21,
  SpecialFunctionStartPlaceholder = 22,
  SpecialFunctionYear = 23,
  SpecialFunctionMonth = 24,
  SpecialFunctionDay = 25,
  SpecialFunctionFloor = 26,
  SpecialFunctionDate = 27,
  SpecialFunctionIf = 28,
  SpecialFunctionLookup = 29,
  SpecialFunctionSum = 30,
  SpecialFunctionDays360 = 31,
  SpecialFunctionCeiling = 32,
  SpecialFunctionMod = 33,
  SpecialFunctionOr = 34,
  SpecialFunctionMin = 35,
  SpecialFunctionMax = 36,
  SpecialFunctionMinRange = 37,
  SpecialFunctionMaxRange = 38,
  SpecialFunctionRows = 39,
  SpecialFunctionSumifs = 40,
  SpecialFunctionAnd = 41,
  SpecialFunctionNot = 42,
  SpecialFunctionEndPlaceholder = 43,
};
inline constexpr std::size_t kNodeKindCount = 44;

// The member's own name ("Plus", "SpecialFunctionLookup" ...).
std::string_view nodeKindTagName(NodeKind kind) noexcept;

constexpr bool isSpecialFunction(NodeKind kind) noexcept {
  return kind > NodeKind::SpecialFunctionStartPlaceholder && kind < NodeKind::SpecialFunctionEndPlaceholder;
}

enum class RpnItemKind : std::uint8_t { value = 0, operator_ = 1 };
// "value" or "operator".
std::string_view rpnItemKindTagName(RpnItemKind kind) noexcept;

// The record of one operator item. The parser fills every field; the type
// checker then writes `slot` (except for T and Tn, whose slot names their
// index work column from the start); everything later only reads it.
struct Operator {
  // Operands as written: 2 for a binary operator and for Range, 1 for a
  // prefix minus, the argument count of a call, the path length of a table
  // reference, 2 for a self reference; 0 for T, 1 for Tn.
  std::uint64_t operandCount = 0;
  std::optional<std::uint64_t> minArgs;  // special functions only
  std::optional<std::uint64_t> maxArgs;  // special functions only; empty: no limit
  // The work column (TableDefinition.workColumns) that receives the result.
  std::uint64_t slot = 0;
  // Elements of the result for one step.
  std::uint64_t resultLength = 1;
  NodeKind kind = NodeKind::Unreachable;
  // Fixed by the operator itself; empty when the type rules decide.
  std::optional<DataType> resultType;

  friend bool operator==(const Operator&, const Operator&) = default;
};

// A postfix item: a value (a literal, a name a reference needs, an open range
// bound) or an operator. Move-only: a value owns its array.
class RpnItem {
 public:
  explicit RpnItem(Column value) noexcept : payload_(std::in_place_index<0>, std::move(value)) {}
  explicit RpnItem(const Operator& op) noexcept : payload_(std::in_place_index<1>, op) {}
  RpnItem(RpnItem&&) noexcept = default;
  RpnItem& operator=(RpnItem&&) noexcept = default;
  RpnItem(const RpnItem&) = delete;
  RpnItem& operator=(const RpnItem&) = delete;

  RpnItemKind kind() const noexcept { return static_cast<RpnItemKind>(payload_.index()); }
  bool isValue() const noexcept { return payload_.index() == 0; }
  bool isOperator() const noexcept { return payload_.index() == 1; }

  const Column& value() const noexcept {
    KEELO_CHECK(isValue(), "operator item read as a value");
    return *std::get_if<0>(&payload_);
  }
  Column& value() noexcept {
    KEELO_CHECK(isValue(), "operator item read as a value");
    return *std::get_if<0>(&payload_);
  }
  const Operator& op() const noexcept {
    KEELO_CHECK(isOperator(), "value item read as an operator");
    return *std::get_if<1>(&payload_);
  }
  Operator& op() noexcept {
    KEELO_CHECK(isOperator(), "value item read as an operator");
    return *std::get_if<1>(&payload_);
  }

 private:
  std::variant<Column, Operator> payload_;
};

// An omitted range bound: an i32 column without shape, so without elements
// and without storage; making one allocates nothing.
inline Column openRangeBound() noexcept { return Column::unsized(DataType::i32); }

}  // namespace keelo

// "{}" prints a NodeKind as the enumeration value: ".SpecialFunctionLookup".
template <>
struct fmt::formatter<keelo::NodeKind> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(keelo::NodeKind kind, Context& ctx) const {
    return fmt::format_to(ctx.out(), ".{}", keelo::nodeKindTagName(kind));
  }
};

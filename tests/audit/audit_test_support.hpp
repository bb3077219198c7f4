#pragma once
// Column code written by hand for the audit formula tests: the postfix items
// the expression compiler leaves, appended in evaluation order.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "columns/hypertable.hpp"
#include "columns/ordered_map.hpp"
#include "expr/rpn.hpp"
#include "project/definitions.hpp"

namespace keelo::test {

class CodeBuilder {
 public:
  explicit CodeBuilder(DataType type = DataType::f64) { column_.type = type; }

  CodeBuilder& integer(std::int64_t value) { return check(emitIntLiteral(column_, value)); }
  CodeBuilder& real(double value) { return check(emitFloatLiteral(column_, value)); }
  CodeBuilder& text(std::string_view value) { return check(emitStringLiteral(column_, StringCell::fromText(value))); }
  CodeBuilder& boolean(bool value) { return check(emitBoolLiteral(column_, value)); }
  // The names of a table reference's path, the column's name last.
  CodeBuilder& names(std::initializer_list<std::string_view> names) {
    auto value = Column::create(DataType::string, {names.size()});
    EXPECT_TRUE(value.has_value());
    std::size_t i = 0;
    for (std::string_view name : names) value->as<StringCell>()[i++] = StringCell::fromText(name);
    return check(emitColumnValue(column_, std::move(*value)));
  }
  // An open range [:]: its two empty bounds and the Range item.
  CodeBuilder& range() {
    check(emitColumnValue(column_, openRangeBound()));
    check(emitColumnValue(column_, openRangeBound()));
    return op(rangeOperator);
  }
  CodeBuilder& t() { return op(tOperator); }
  CodeBuilder& tn(std::uint64_t level) { return op(indexOperator(level)); }
  CodeBuilder& binary(NodeKind kind) { return op(binaryOperator(kind)); }
  CodeBuilder& negate() { return op(unaryMinusOperator); }
  // The index items come first: self.<name>[index].
  CodeBuilder& self(std::string_view name) {
    text(name);
    return op(Operator{2, std::nullopt, std::nullopt, 0, 1, NodeKind::SelfRef, std::nullopt});
  }
  // The index items come first; `names` is the path and the column.
  CodeBuilder& ref(std::initializer_list<std::string_view> path, std::uint64_t resultLength = 1) {
    names(path);
    return op(Operator{path.size(), std::nullopt, std::nullopt, 0, resultLength, NodeKind::HypertableRef,
                       std::nullopt});
  }
  CodeBuilder& call(NodeKind kind, std::uint64_t arguments) {
    return op(Operator{arguments, std::nullopt, std::nullopt, 0, 1, kind, std::nullopt});
  }
  CodeBuilder& op(const Operator& record) { return check(emitOperator(column_, record)); }
  // Gives the last operator the work column `slot` of the definition.
  CodeBuilder& resultIn(std::uint64_t slot) {
    column_.code.back().op().slot = slot;
    return *this;
  }

  TableColumn& column() { return column_; }

 private:
  CodeBuilder& check(Result<void> appended) {
    EXPECT_TRUE(appended.has_value());
    return *this;
  }
  TableColumn column_;
};

// A map holding sized hypertables of the given paths and shapes (no columns
// needed: the formulas read only their shapes).
inline OrderedMap<Hypertable> hypertablesOfShapes(
    std::initializer_list<std::pair<std::string_view, std::initializer_list<std::uint64_t>>> entries) {
  OrderedMap<Hypertable> map;
  for (const auto& [path, shape] : entries) {
    Hypertable hypertable = Hypertable::init(HypertableKind::table);
    EXPECT_TRUE(hypertable.addColumn("t", DataType::usize).has_value());
    EXPECT_TRUE(hypertable.reshape(shape).has_value());
    map.put(path, std::move(hypertable));
  }
  return map;
}

// The first `count` bytes of `unit` repeated: the long column names of
// models/column_names.morl.
inline std::string repeatedTo(const std::string& unit, std::size_t count) {
  std::string text;
  while (text.size() < count) text += unit;
  return text.substr(0, count);
}

}  // namespace keelo::test

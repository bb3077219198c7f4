// The special-function table and the literal items.

#include "expr/rpn.hpp"

#include <gtest/gtest.h>

#include <string>

namespace keelo {
namespace {

// Names that must be found carry a kind, the others nullopt. The lookup is case-sensitive and
// takes the whole name: if is found, If and IF are not, and max_ranges does not match max_range.
// The second half walks the table itself, so a new entry is checked without a new case here,
// though the expected count has to follow.
TEST(ExprSpecialFunctionTable, FindsExactNamesOnly) {
  struct Case {
    std::string name;
    std::optional<NodeKind> kind;
  };
  const Case cases[] = {
      {"if", NodeKind::SpecialFunctionIf},
      {"If", std::nullopt},
      {"IF", std::nullopt},
      {"and", std::nullopt},
      {"not", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
      {"min_range", NodeKind::SpecialFunctionMinRange},
      {"max_range", NodeKind::SpecialFunctionMaxRange},
      {"max_ranges", std::nullopt},
      {"sumifs", NodeKind::SpecialFunctionSumifs},
      {"days360", NodeKind::SpecialFunctionDays360},
      {"rows", NodeKind::SpecialFunctionRows},
  };
  for (const Case& c : cases) {
    const Operator* record = findSpecialFunction(c.name);
    // Stops on a mismatch either way, so a found record below has an expected kind to dereference.
    ASSERT_EQ(record != nullptr, c.kind.has_value()) << c.name;
    if (record) {
      EXPECT_EQ(record->kind, *c.kind) << c.name;
    }
  }
  // Every entry is found under its own name and is a special function.
  EXPECT_EQ(specialFunctions().size(), 18U);
  for (const SpecialFunctionEntry& entry : specialFunctions()) {
    // Compares addresses, not contents: the lookup hands out the table's own record, and two
    // entries of one name could not both pass.
    EXPECT_EQ(findSpecialFunction(entry.name), &entry.record) << entry.name;
    EXPECT_TRUE(isSpecialFunction(entry.record.kind)) << entry.name;
    EXPECT_EQ(entry.record.operandCount, 0U);
    EXPECT_EQ(entry.record.resultLength, 1U);
  }
  const Operator* lookup = findSpecialFunction("lookup");
  EXPECT_EQ(lookup->minArgs, 2U);
  EXPECT_FALSE(lookup->maxArgs.has_value());
  EXPECT_EQ(findSpecialFunction("date")->resultType, DataType::date);
  // The placeholders are not functions themselves. Not is one by its kind, although the name not
  // has no entry in the table.
  EXPECT_FALSE(isSpecialFunction(NodeKind::SpecialFunctionStartPlaceholder));
  EXPECT_FALSE(isSpecialFunction(NodeKind::SpecialFunctionEndPlaceholder));
  EXPECT_TRUE(isSpecialFunction(NodeKind::SpecialFunctionNot));
}

TEST(ExprRpnItems, LiteralsAreOneElementValues) {
  TableColumn column;
  ASSERT_TRUE(emitIntLiteral(column, 5));
  ASSERT_TRUE(emitFloatLiteral(column, 0.5));
  ASSERT_TRUE(emitBoolLiteral(column, true));
  ASSERT_TRUE(emitStringLiteral(column, StringCell::fromText("ab")));
  // An open bound is a value item too, but an empty one: type i32 and count 0, where the literals
  // before it have count 1.
  ASSERT_TRUE(emitColumnValue(column, openRangeBound()));
  ASSERT_TRUE(emitOperator(column, rangeOperator));
  // The indexing below needs all six items, one from each emit call, in call order.
  ASSERT_EQ(column.code.size(), 6U);
  EXPECT_EQ(column.code[0].value().as<std::int64_t>()[0], 5);
  EXPECT_EQ(column.code[1].value().as<double>()[0], 0.5);
  EXPECT_TRUE(column.code[2].value().as<bool>()[0]);
  const StringCell& cell = column.code[3].value().as<StringCell>()[0];
  EXPECT_EQ(cell.text(), "ab");
  EXPECT_EQ(cell, StringCell::fromText("ab"));  // NUL-padded
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(column.code[i].value().elementCount(), 1U);
  EXPECT_EQ(column.code[4].value().type(), DataType::i32);
  EXPECT_EQ(column.code[4].value().elementCount(), 0U);
  EXPECT_EQ(column.code[5].kind(), RpnItemKind::operator_);
  EXPECT_EQ(column.code[5].op().kind, NodeKind::Range);
  // The formatter puts a dot before the tag name and nodeKindTagName leaves it out.
  EXPECT_EQ(fmt::format("{}", NodeKind::SpecialFunctionLookup), ".SpecialFunctionLookup");
  EXPECT_EQ(nodeKindTagName(NodeKind::SpecialFunctionEndPlaceholder), "SpecialFunctionEndPlaceholder");
}

}  // namespace
}  // namespace keelo

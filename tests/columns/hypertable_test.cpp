/*
 * Checks how hypertables and their columns are registered, sized, filled and released. Columns are
 * added first and hold no elements; reshape then gives every column one element per cell of the
 * shape, and fillIndexColumns, which needs that size, writes the coordinates. Most tests start
 * from indexedTable, and those about replacing, failing and teardown run under the memory probe to
 * show that no storage stays behind.
 */
#include "columns/hypertable.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "columns/column.hpp"
#include "memory_probe.hpp"

namespace keelo {
namespace {

using Values = std::vector<std::uint64_t>;

// Copies the elements out. The column must be of type usize; an absent one gives an empty list.
Values usizeValues(const Hypertable& table, std::string_view name) {
  const Column* column = table.findColumn(name);
  if (column == nullptr) return {};
  auto elements = column->as<std::uint64_t>().elements();
  return Values(elements.begin(), elements.end());
}

std::vector<std::string> columnNames(const Hypertable& table) {
  std::vector<std::string> names;
  for (const auto& entry : table.columns()) names.push_back(entry.first);
  return names;
}

TEST(Column, CreationAndTypes) {
  for (std::size_t t = 0; t < kDataTypeCount; ++t) {
    const auto type = static_cast<DataType>(t);
    Column unsized = Column::unsized(type);
    EXPECT_EQ(unsized.type(), type);
    EXPECT_TRUE(unsized.isUnsized());
    EXPECT_EQ(unsized.elementCount(), 0u);

    auto column = Column::create(type, {2, 3});
    ASSERT_TRUE(column);
    EXPECT_EQ(column->type(), type);
    EXPECT_EQ(column->elementCount(), 6u);
    // Gives up the elements but keeps the type, so the column is back in the state that unsized()
    // creates.
    column->release();
    EXPECT_TRUE(column->isUnsized());
    EXPECT_EQ(column->type(), type);
  }
  // 2^32 * 2^32 is 2^64, one more than 64 bits can hold; an unchecked product would wrap to 0
  // elements.
  auto overflow = Column::create(DataType::i64, {4294967296u, 4294967296u});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), Error::Overflow);
  EXPECT_EQ(dataTypeName(DataType::boolean), "bool");
  EXPECT_EQ(fmt::format("{}", DataType::f64), ".f64");
}

// Names are case-sensitive, so "rate" and "Rate" are two columns. The second "rate" takes over the
// place of the first, between "t" and "Rate", and brings its own type.
TEST(Hypertable, RegistrationKeepsOrderAndReplacesRepeatedNames) {
  Hypertable table = Hypertable::init(HypertableKind::vtable);
  EXPECT_EQ(table.kind(), HypertableKind::vtable);
  EXPECT_FALSE(table.shape().has_value());
  EXPECT_EQ(table.elementCount(), 0u);
  ASSERT_TRUE(table.addColumn("t", DataType::usize));
  ASSERT_TRUE(table.addColumn("rate", DataType::f64));
  ASSERT_TRUE(table.addColumn("Rate", DataType::i32));
  ASSERT_TRUE(table.addColumn("rate", DataType::string));
  EXPECT_EQ(columnNames(table), (std::vector<std::string>{"t", "rate", "Rate"}));
  EXPECT_EQ(table.findColumn("rate")->type(), DataType::string);
  EXPECT_TRUE(table.findColumn("rate")->isUnsized());
  EXPECT_EQ(table.findColumn("x"), nullptr);
  EXPECT_EQ(table.elementCount(), 0u);  // registered, not sized
}

TEST(Hypertable, IndexColumnNames) {
  EXPECT_EQ(indexColumnName(0), "t");
  EXPECT_EQ(indexColumnName(1), "t1");
  EXPECT_EQ(indexColumnName(10), "t10");
}

// A table-shaped hypertable: index columns for every axis, then "rate".
Hypertable indexedTable(std::size_t axes) {
  Hypertable table = Hypertable::init(axes > 1 ? HypertableKind::vtable : HypertableKind::table);
  for (std::size_t k = 0; k < axes; ++k) EXPECT_TRUE(table.addColumn(indexColumnName(k), DataType::usize));
  EXPECT_TRUE(table.addColumn("rate", DataType::f64));
  return table;
}

// Axis 0 varies fastest. In shape {2, 3, 2}, element 9 has t = 9 % 2 = 1, t1 = (9 / 2) % 3 = 1 and
// t2 = 9 / 6 = 1. An axis of length 0 leaves no elements at all, whatever the other axes are.
TEST(Hypertable, IndexColumnsHoldEveryCellsCoordinates) {
  struct Case {
    std::vector<std::uint64_t> shape;
    std::vector<Values> expected;  // per axis
  };
  const Case cases[] = {
      {{3}, {{0, 1, 2}}},
      {{3, 2}, {{0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1}}},
      {{2, 3, 2},
       {{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
        {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2},
        {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}}},
      {{0}, {{}}},
      {{4, 0}, {{}, {}}},
      {{0, 3}, {{}, {}}},
  };
  for (const Case& c : cases) {
    Hypertable table = indexedTable(c.shape.size());
    ASSERT_TRUE(table.reshape(c.shape));
    ASSERT_TRUE(table.shape());
    EXPECT_EQ(*table.shape(), c.shape);
    ASSERT_TRUE(table.fillIndexColumns());
    for (std::size_t k = 0; k < c.shape.size(); ++k) {
      EXPECT_EQ(usizeValues(table, indexColumnName(k)), c.expected[k]) << "axis " << k;
    }
    const auto& rate = table.findColumn("rate")->as<double>();
    EXPECT_EQ(rate.elementCount(), c.expected[0].size());
    EXPECT_EQ(table.elementCount(), c.expected[0].size());
    // Rows follow axis 0 alone: {3, 2} has 3 rows and 6 elements, {4, 0} has 4 rows and none.
    EXPECT_EQ(table.rowCount(), c.shape[0]);
    for (double v : rate.elements()) EXPECT_EQ(v, 0.0);
  }
}

TEST(Hypertable, ReshapeReplacesEveryArrayAndLeavesNothingBehind) {
  Hypertable table = indexedTable(2);
  ASSERT_TRUE(table.addColumn("name", DataType::string));
  ASSERT_TRUE(table.reshape({3, 2}));
  // A value other than 0, so that the check after the reshape to the same shape would notice old
  // elements being kept.
  table.findColumn("rate")->as<double>().fill(4.0);
  EXPECT_TRUE(test::leavesNothingBehind([&] { ASSERT_TRUE(table.reshape({3, 2})); }));
  for (double v : table.findColumn("rate")->as<double>().elements()) EXPECT_EQ(v, 0.0);

  ASSERT_TRUE(table.reshape({5, 4}));
  EXPECT_EQ(table.elementCount(), 20u);
  EXPECT_EQ(table.findColumn("name")->elementCount(), 20u);
}

TEST(Hypertable, FailedReshapeLeavesTheHypertableAsItWas) {
  Hypertable table = indexedTable(1);
  ASSERT_TRUE(table.reshape({4}));
  table.findColumn("rate")->as<double>().fill(1.5);
  // No axes at all, a cell count that overflows 64 bits, and a count that fits but needs 2^47 * 8
  // = 2^50 bytes for one column. The first two must report Overflow, the last OutOfMemory, which
  // is what the test on shape.size() tells apart.
  const std::vector<std::vector<std::uint64_t>> bad = {{}, {4294967296u, 4294967296u}, {std::uint64_t{1} << 47}};
  for (const auto& shape : bad) {
    EXPECT_TRUE(test::leavesNothingBehind([&] {
      auto result = table.reshape(shape);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), shape.size() == 1 ? Error::OutOfMemory : Error::Overflow);
    }));
    EXPECT_EQ(*table.shape(), (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(table.findColumn("rate")->as<double>()[3], 1.5);
  }
  // Here the overflow must be found without any column to size, and the shape must stay unset.
  Hypertable empty = Hypertable::init(HypertableKind::input);
  auto overflow = empty.reshape({4294967296u, 4294967296u});
  ASSERT_FALSE(overflow);
  EXPECT_FALSE(empty.shape().has_value());
}

// The run's map of hypertables, filled the way a run fills it (a repeated
// name replacing a sized hypertable, one never sized), gives everything
// back when it goes.
TEST(Hypertable, TeardownReleasesEverything) {
  EXPECT_TRUE(test::leavesNothingBehind([] {
    // Declared inside the lambda, so the map is destroyed before the probe takes its final
    // measure.
    OrderedMap<Hypertable> hypertables;
    Hypertable& loans = hypertables.put("loans", indexedTable(1));
    ASSERT_TRUE(loans.addColumn("name", DataType::string));
    ASSERT_TRUE(loans.reshape({4}));
    ASSERT_TRUE(loans.fillIndexColumns());
    Hypertable& paths = hypertables.put("loans.paths", indexedTable(2));
    ASSERT_TRUE(paths.reshape({3, 4}));
    hypertables.put("rates", Hypertable::init(HypertableKind::input));
    ASSERT_TRUE(hypertables.find("rates")->addColumn("r", DataType::f64));
    // The name is already there, so the map stays at 3 entries, and the new, unsized hypertable
    // reports 0 elements.
    hypertables.put("loans", indexedTable(1));  // replaces the sized one
    EXPECT_EQ(hypertables.size(), 3u);
    EXPECT_EQ(hypertables.find("loans")->elementCount(), 0u);
  }));
}

TEST(HypertableDeathTest, IndexColumnsNeedASizedHypertableWithAColumnPerAxis) {
  Hypertable unsized = indexedTable(1);
  EXPECT_EXIT((void)unsized.fillIndexColumns(), testing::ExitedWithCode(3), "before the hypertable is sized");
  Hypertable missing = indexedTable(1);
  // Sizing to two axes succeeds with only "t" registered; the absent "t1" is noticed when the
  // index columns are filled.
  ASSERT_TRUE(missing.reshape({2, 2}));
  EXPECT_EXIT((void)missing.fillIndexColumns(), testing::ExitedWithCode(3), "lacks an index column");
}

}  // namespace
}  // namespace keelo

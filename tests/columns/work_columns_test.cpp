/*
 * Checks how a list of specs and a shape become a set of columns. A spec gives a column's own
 * first-axis length and its type, while the entries of the shape after the first give the
 * enclosing axes that the columns share. The last argument is the number of enclosing axes, and
 * that many columns after the first are filled with coordinates.
 */
#include "columns/work_columns.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keelo {
namespace {

using Shape = std::vector<std::uint64_t>;

Shape shapeOf(const Column& column) { return Shape(column.shape().begin(), column.shape().end()); }
Shape usizeValues(const Column& column) {
  auto e = column.as<std::uint64_t>().elements();
  return Shape(e.begin(), e.end());
}

TEST(WorkColumns, VtableWithTwoEnclosingTables) {
  const WorkColumnSpec specs[] = {
      {1, DataType::usize}, {1, DataType::usize}, {1, DataType::usize}, {1, DataType::f64}, {4, DataType::i64}};
  Shape shape{1, 3, 2};
  auto columns = allocateWorkColumns(specs, shape, 2);
  ASSERT_TRUE(columns);
  ASSERT_EQ(columns->size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(shapeOf((*columns)[i]), (Shape{1, 3, 2})) << i;
  EXPECT_EQ(shapeOf((*columns)[4]), (Shape{4, 3, 2}));
  EXPECT_EQ((*columns)[3].type(), DataType::f64);
  EXPECT_EQ((*columns)[4].type(), DataType::i64);
  EXPECT_EQ(usizeValues((*columns)[0]), (Shape{0, 0, 0, 0, 0, 0}));
  // The first enclosing axis, of length 3, runs fastest, so its coordinate repeats 0, 1, 2. The
  // second changes once every three elements, giving 0, 0, 0, 1, 1, 1.
  EXPECT_EQ(usizeValues((*columns)[1]), (Shape{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(usizeValues((*columns)[2]), (Shape{0, 0, 0, 1, 1, 1}));
  // The caller's shape is changed by the call: its first entry now holds the last spec's length.
  EXPECT_EQ(shape, (Shape{4, 3, 2}));
}

TEST(WorkColumns, PlainTableWritesNoCoordinates) {
  const WorkColumnSpec specs[] = {{1, DataType::usize}};
  Shape shape{1};
  auto columns = allocateWorkColumns(specs, shape, 0);
  ASSERT_TRUE(columns);
  ASSERT_EQ(columns->size(), 1u);
  EXPECT_EQ(shapeOf((*columns)[0]), (Shape{1}));
  EXPECT_EQ(usizeValues((*columns)[0]), (Shape{0}));
}

TEST(WorkColumns, EmptyEnclosingAxisGivesEmptyColumns) {
  const WorkColumnSpec specs[] = {{1, DataType::usize}, {1, DataType::usize}, {2, DataType::string}};
  Shape shape{1, 0};
  auto columns = allocateWorkColumns(specs, shape, 1);
  ASSERT_TRUE(columns);
  for (const Column& column : *columns) EXPECT_EQ(column.elementCount(), 0u);
}

TEST(WorkColumns, CreationErrorsPassUnchanged) {
  // The first spec can be created, but 2^63 * 3 elements overflow, so the whole call must fail.
  const WorkColumnSpec specs[] = {{1, DataType::usize}, {std::uint64_t{1} << 63, DataType::f64}};
  Shape shape{1, 3};
  auto columns = allocateWorkColumns(specs, shape, 1);
  ASSERT_FALSE(columns);
  EXPECT_EQ(columns.error(), Error::Overflow);
}

}  // namespace
}  // namespace keelo

// Self and table reference reads: positions, bounds checks and their
// messages, aliasing between the result and an index.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "columns/column.hpp"
#include "eval/gathers.hpp"

namespace keelo {
namespace {

// The view borrows the column's storage and copies none of it, so the column has to outlive every
// gather bound to the view. The element pointer loses its type here, which makes the type field
// the only record of how to read it.
ValueView viewOf(const Column& column) {
  ValueView view;
  view.type = column.type();
  view.data = column.visit([](const auto& a) -> const void* { return a.data(); });
  view.count = column.elementCount();
  // A column without axes has no first extent to read, so its row count is given as 0.
  view.rows = column.shape().empty() ? 0 : column.shape()[0];
  return view;
}

// Writable counterpart of viewOf. It reads the first extent unconditionally, so the column needs
// at least one axis.
ResultView resultOf(Column& column) {
  ResultView view;
  view.type = column.type();
  view.data = column.visit([](auto& a) -> void* { return a.data(); });
  view.count = column.elementCount();
  view.rows = column.shape()[0];
  return view;
}

template <class T>
Column columnOf(std::vector<std::uint64_t> shape, std::vector<T> values) {
  auto array = NdArray<T>::create(shape);
  EXPECT_TRUE(array.has_value());
  // Values go in flat storage order, where the first axis varies fastest. There must be no more of
  // them than the shape has elements.
  for (std::size_t i = 0; i < values.size(); ++i) (*array)[i] = values[i];
  return Column(std::move(*array));
}

template <class T>
std::vector<T> elementsOf(const Column& column) {
  auto span = column.as<T>().elements();
  return {span.begin(), span.end()};
}

// Captures standard error, where the logger writes, from construction to text().
class CapturedLog {
 public:
  // GoogleTest allows one stderr capture at a time, and text() ends it. A test that loops must
  // therefore call text() before the next CapturedLog is built.
  CapturedLog() { testing::internal::CaptureStderr(); }
  std::string text() { return testing::internal::GetCapturedStderr(); }
};

// The two names appear in messages as plan.reserve and the step as the number after t=.
EvalCursor cursorAt(std::uint64_t step) { return EvalCursor{step, "plan", "reserve"}; }

// A source of 5 rows under 2 parent rows: cell (r, e) holds 10 * e + r.
Column selfSource() {
  std::vector<std::int64_t> cells;
  // Parents form the outer loop because rows are adjacent in storage: cell (r, e) sits at r + 5 *
  // e, so (4, 1) is element 9 and holds 14.
  for (int e = 0; e < 2; ++e)
    for (int r = 0; r < 5; ++r) cells.push_back(10 * e + r);
  return columnOf<std::int64_t>({5, 2}, cells);
}

TEST(SelfGather, ReadsTheIndexedRowOfEachParentCombination) {
  Column source = selfSource();
  struct Case {
    Column index;
    std::vector<std::int64_t> expected;
  };
  std::vector<Case> cases;
  cases.push_back({columnOf<std::int64_t>({1}, {4}), {4, 14}});             // a literal serves every parent
  // Parent 0 reads row 1 of its own column, giving 1, and parent 1 reads row 3 of the next, giving
  // 13.
  cases.push_back({columnOf<std::uint64_t>({1, 2}, {1, 3}), {1, 13}});      // one index per parent
  cases.push_back({columnOf<double>({1}, {2.9}), {2, 12}});                 // floats truncate
  cases.push_back({columnOf<double>({1}, {-0.0}), {0, 10}});                // -0.0 is row 0
  cases.push_back({columnOf<bool>({1, 2}, {true, false}), {1, 10}});        // bool reads as 0 or 1
  for (Case& c : cases) {
    // No source cell holds -7, so a result element that was never written shows up in the
    // comparison.
    Column result = columnOf<std::int64_t>({1, 2}, {-7, -7});
    auto read = SelfGather::bind(source, "x", viewOf(c.index), resultOf(result)).run(cursorAt(0));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(elementsOf<std::int64_t>(result), c.expected);
  }
}

TEST(SelfGather, ReportsTheFirstIndexOutsideTheTable) {
  Column source = selfSource();
  struct Case {
    Column index;
    std::string message;
    std::vector<std::int64_t> kept;  // parents before the failing one are written
  };
  const std::string head = "error: Self Reference to 'x' by column plan.reserve got out-of-bounds index '";
  std::vector<Case> cases;
  // Parent 0 reads row 2 and stores 2 before parent 1 fails on -1, so the result is left partly
  // written.
  cases.push_back({columnOf<std::int64_t>({1, 2}, {2, -1}), head + "-1' at  t=3.\n", {2, -7}});
  // With 5 rows, 5 is the first index past the end. Parent 0 fails on it, and parent 1 is not read
  // although its index 0 is valid.
  cases.push_back({columnOf<std::int64_t>({1, 2}, {5, 0}), head + "5' at  t=3.\n", {-7, -7}});
  // Truncation would turn -0.5 into row 0, so the sign has to be tested on the untruncated value.
  // The message shows that value too, while 7.9 below is reported as 7.
  cases.push_back({columnOf<double>({1}, {-0.5}), head + "-0.5' at  t=3.\n", {-7, -7}});
  cases.push_back({columnOf<double>({1}, {7.9}), head + "7' at  t=3.\n", {-7, -7}});
  // NaN has no integer value. It must still be refused, and it is reported as 2 to the power 63.
  cases.push_back({columnOf<float>({1}, {std::numeric_limits<float>::quiet_NaN()}),
                   head + "9223372036854775808' at  t=3.\n", {-7, -7}});
  cases.push_back({columnOf<Date>({1}, {Date{-1}}), head + "-1' at  t=3.\n", {-7, -7}});
  for (Case& c : cases) {
    Column result = columnOf<std::int64_t>({1, 2}, {-7, -7});
    CapturedLog log;
    auto read = SelfGather::bind(source, "x", viewOf(c.index), resultOf(result)).run(cursorAt(3));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), Error::ReferenceOutOfBounds);
    EXPECT_EQ(log.text(), c.message);
    EXPECT_EQ(elementsOf<std::int64_t>(result), c.kept);
  }
}

// One column is both index and result, so storing a parent's value overwrites that parent's index.
// This works because each index is read before its own slot is written and no slot is needed
// again: slot 1 holds 0, reads row 0 of parent 1 and becomes 10.
TEST(SelfGather, ResultSharingItsIndexStorageReadsEachIndexFirst) {
  Column source = columnOf<std::int64_t>({3, 3}, {0, 1, 2, 10, 11, 12, 20, 21, 22});
  Column indexAndResult = columnOf<std::int64_t>({1, 3}, {2, 0, 1});
  auto read =
      SelfGather::bind(source, "x", viewOf(indexAndResult), resultOf(indexAndResult)).run(cursorAt(0));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(elementsOf<std::int64_t>(indexAndResult), (std::vector<std::int64_t>{2, 10, 21}));
}

// A source of shape [4, 3]: cell (r, c) holds 100 * c + r.
Column tableSource() {
  std::vector<double> cells;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) cells.push_back(100 * c + r);
  return columnOf<double>({4, 3}, cells);
}

// The axis holds a view into the index column, so that column must stay alive until the gather has
// run.
GatherAxis indexAxis(const Column& index) { return GatherAxis{false, viewOf(index)}; }
GatherAxis rangeAxis() { return GatherAxis{true, {}}; }

TEST(TableGather, IndexesAndRangesAddressCellsInStorageOrder) {
  Column source = tableSource();
  Column two = columnOf<std::int64_t>({1}, {2});
  Column one = columnOf<std::uint64_t>({1}, {1});
  Column perParent = columnOf<std::int32_t>({1, 2}, {3, 0});
  struct Case {
    std::vector<GatherAxis> axes;
    std::vector<std::uint64_t> resultShape;
    std::vector<double> expected;
  };
  // A range adds its extent to the result and an index adds none. Row 1 with a range over the 3
  // columns gives 1, 101, 201, a stride of 4 elements in the source.
  std::vector<Case> cases = {
      {{indexAxis(one), indexAxis(two)}, {1}, {201}},
      {{indexAxis(one), rangeAxis()}, {3}, {1, 101, 201}},
      {{rangeAxis(), indexAxis(two)}, {4}, {200, 201, 202, 203}},
      {{rangeAxis(), rangeAxis()}, {12}, {0, 1, 2, 3, 100, 101, 102, 103, 200, 201, 202, 203}},
      // one index per parent combination of the table being computed
      {{indexAxis(perParent), indexAxis(one)}, {1, 2}, {103, 100}},
      {{rangeAxis(), indexAxis(perParent)}, {4, 2}, {0, 1, 2, 3, 300, 301, 302, 303}},
  };
  // The last case reads axis 1 at 3: out of bounds (3 rows).
  cases.back().expected.clear();
  for (Case& c : cases) {
    auto created = Column::create(DataType::f64, c.resultShape);
    ASSERT_TRUE(created.has_value());
    Column result = std::move(*created);
    auto gather = TableGather::bind(source, c.axes, "rates", "q", resultOf(result));
    ASSERT_TRUE(gather.has_value());
    CapturedLog log;
    auto read = gather->run(cursorAt(0));
    // Taken before the branch below so that the capture has ended on both paths, including the one
    // that continues the loop.
    const std::string logged = log.text();
    // An empty expectation marks the case that must fail. Parent 0 supplies the reported index 3,
    // while parent 1's index 0 would have been valid.
    if (c.expected.empty()) {
      EXPECT_EQ(read.error(), Error::ReferenceOutOfBounds);
      EXPECT_EQ(logged, "error: Reference to 'rates.q' by column plan.reserve got out-of-bounds index '3' at  t=0.\n");
      continue;
    }
    ASSERT_TRUE(read.has_value()) << logged;
    EXPECT_EQ(elementsOf<double>(result), c.expected);
  }
}

// With every axis ranged, the 2 * 3 * 2 cells come out flattened in storage order, so the result
// equals the source element for element.
TEST(TableGather, ThreeRangedAxesCopyTheWholeColumn) {
  std::vector<std::int32_t> cells(12);
  for (int i = 0; i < 12; ++i) cells[i] = i * 7;
  Column source = columnOf<std::int32_t>({2, 3, 2}, cells);
  auto created = Column::create(DataType::i32, {12});
  Column result = std::move(*created);
  auto gather = TableGather::bind(source, {rangeAxis(), rangeAxis(), rangeAxis()}, "a.b.c", "x", resultOf(result));
  ASSERT_TRUE(gather->run(cursorAt(0)).has_value());
  EXPECT_EQ(elementsOf<std::int32_t>(result), cells);
}

TEST(TableGather, RangesAfterAnIndexFollowTheirAxes) {
  // [2, 3, 2]: index on axis 0, ranges on axes 1 and 2.
  std::vector<std::int64_t> cells(12);
  // Each cell holds its own storage offset, so the expected values are the offsets read: 1 + 2 * j
  // + 6 * k, with j below 3 running faster than k below 2.
  for (int i = 0; i < 12; ++i) cells[i] = i;
  Column source = columnOf<std::int64_t>({2, 3, 2}, cells);
  Column one = columnOf<std::int64_t>({1}, {1});
  auto created = Column::create(DataType::i64, {6});
  Column result = std::move(*created);
  auto gather = TableGather::bind(source, {indexAxis(one), rangeAxis(), rangeAxis()}, "a", "x", resultOf(result));
  ASSERT_TRUE(gather->run(cursorAt(0)).has_value());
  EXPECT_EQ(elementsOf<std::int64_t>(result), (std::vector<std::int64_t>{1, 3, 5, 7, 9, 11}));
}

// Unlike SelfGather, which keeps the parents stored before a failure, a failing TableGather leaves
// the whole result untouched. Its messages also show floats untruncated, 10.5 rather than 10, and
// NaN as nan.
TEST(TableGather, FailureReportsTheValueAsReadAndWritesNothing) {
  Column source = tableSource();
  struct Case {
    Column first;
    Column second;
    std::string shown;
  };
  std::vector<Case> cases;
  cases.push_back({columnOf<double>({1}, {10.5}), columnOf<std::int64_t>({1}, {0}), "10.5"});
  cases.push_back({columnOf<double>({1}, {-0.5}), columnOf<std::int64_t>({1}, {0}), "-0.5"});
  cases.push_back({columnOf<std::int64_t>({1}, {4}), columnOf<std::int64_t>({1}, {0}), "4"});
  // the first parent combination decides before the first axis does
  cases.push_back({columnOf<std::int64_t>({1, 2}, {0, 9}), columnOf<std::int64_t>({1, 2}, {5, 0}), "5"});
  cases.push_back({columnOf<double>({1}, {std::numeric_limits<double>::quiet_NaN()}),
                   columnOf<std::int64_t>({1}, {0}), "nan"});
  for (Case& c : cases) {
    // Two parents share the single-element indexes of the other cases. The fill of -1 matches no
    // source cell, so any write would be seen.
    Column result = columnOf<double>({1, 2}, {-1, -1});
    auto gather = TableGather::bind(source, {indexAxis(c.first), indexAxis(c.second)}, "plan.paths", "q",
                                    resultOf(result));
    CapturedLog log;
    auto read = gather->run(cursorAt(120));
    EXPECT_EQ(read.error(), Error::ReferenceOutOfBounds);
    EXPECT_EQ(log.text(), "error: Reference to 'plan.paths.q' by column plan.reserve got out-of-bounds index '" +
                              c.shown + "' at  t=120.\n");
    EXPECT_EQ(elementsOf<double>(result), (std::vector<double>{-1, -1}));
  }
}

TEST(TableGather, NoParentCombinationOrAnEmptyRangeReadsNothing) {
  auto empty = Column::create(DataType::f64, {0, 3});
  // 99 is far outside axis 1, which has 3 columns, yet the run must succeed: the range over axis 0
  // has no rows, so there is no cell to address.
  Column bad = columnOf<std::int64_t>({1}, {99});
  auto created = Column::create(DataType::f64, {0});
  Column result = std::move(*created);
  auto gather = TableGather::bind(*empty, {rangeAxis(), indexAxis(bad)}, "a", "x", resultOf(result));
  ASSERT_TRUE(gather.has_value());
  EXPECT_TRUE(gather->run(cursorAt(0)).has_value());
}

}  // namespace
}  // namespace keelo

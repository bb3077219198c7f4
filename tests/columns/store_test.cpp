/*
 * Checks how a value is written into one step of a column. The first axis of a destination counts
 * steps, so a step's slice is spread through the storage at intervals of that axis's length. The
 * tests build a destination with a known fill and a one-axis value, store at a step, then inspect
 * both the written positions and the ones that must keep their fill. Further tests cover
 * conversion to the destination type, the refusal of values that do not fit, and preconditions
 * whose breach ends the process.
 */
#include "columns/store.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "columns/column.hpp"

namespace keelo {
namespace {

using Shape = std::vector<std::uint64_t>;
// No case below writes a negative number, so a cell still holding -1 was surely not written.
constexpr double kUntouched = -1.0;

// Builds a column of the given shape with the fill in every element. It returns a value, so it can
// use EXPECT but not ASSERT, which returns without one.
template <class T>
Column columnOf(const Shape& shape, T fill) {
  auto array = NdArray<T>::create(shape, fill);
  EXPECT_TRUE(array);
  return Column(std::move(*array));
}

// Builds a value with a single axis as long as the list. An empty list gives a zero-length axis,
// not an unsized array, which is what the case without elements relies on.
template <class T>
Column valueOf(const std::vector<T>& elements) {
  auto array = NdArray<T>::create({elements.size()});
  EXPECT_TRUE(array);
  for (std::size_t i = 0; i < elements.size(); ++i) (*array)[i] = elements[i];
  return Column(std::move(*array));
}

TEST(StoreColumn, SliceOfAStep) {
  struct Case {
    const char* what;
    Shape shape;
    std::uint64_t step;
    std::vector<double> value;
    std::map<std::uint64_t, double> written;  // position -> value; the rest untouched
  };
  // Slice element k lies at step + k * shape[0] and takes value element k mod the value's count.
  // For {4, 3} at step 2 the positions are 2, 6 and 10; the two values {1, 2} therefore land as 1,
  // 2, 1. Surplus value elements are ignored, and a value without elements succeeds and writes
  // nothing.
  const Case cases[] = {
      {"broadcast", {4, 3}, 2, {7}, {{2, 7}, {6, 7}, {10, 7}}},
      {"one to one", {4, 3}, 2, {1, 2, 3}, {{2, 1}, {6, 2}, {10, 3}}},
      {"cyclic", {4, 3}, 2, {1, 2}, {{2, 1}, {6, 2}, {10, 1}}},
      {"more than the slice", {4, 3}, 0, {1, 2, 3, 4, 5}, {{0, 1}, {4, 2}, {8, 3}}},
      {"three axes", {4, 3, 2}, 1, {0, 1, 2, 3, 4, 5}, {{1, 0}, {5, 1}, {9, 2}, {13, 3}, {17, 4}, {21, 5}}},
      {"three axes cyclic", {4, 3, 2}, 1, {10, 11, 12, 13},
       {{1, 10}, {5, 11}, {9, 12}, {13, 13}, {17, 10}, {21, 11}}},
      {"table", {5}, 3, {9, 8, 7}, {{3, 9}}},
      {"one row broadcast", {1, 4}, 0, {6}, {{0, 6}, {1, 6}, {2, 6}, {3, 6}}},
      {"one row cyclic", {1, 5}, 0, {1, 2}, {{0, 1}, {1, 2}, {2, 1}, {3, 2}, {4, 1}}},
      {"empty enclosing axis", {5, 0}, 2, {1}, {}},
      {"value without elements", {4, 3}, 1, {}, {}},
  };
  for (const Case& c : cases) {
    Column destination = columnOf<double>(c.shape, kUntouched);
    ASSERT_TRUE(storeColumn(destination, c.step, valueOf(c.value))) << c.what;
    const auto& cells = destination.as<double>();
    for (std::uint64_t p = 0; p < cells.elementCount(); ++p) {
      auto it = c.written.find(p);
      EXPECT_EQ(cells[p], it == c.written.end() ? kUntouched : it->second) << c.what << ", position " << p;
    }
  }
}

TEST(StoreColumn, ConvertsToTheColumnsType) {
  Column integers = columnOf<std::int64_t>({2, 3}, 0);
  // Conversion truncates toward zero, so -2.9 becomes -2 and not -3. With two rows, step 1 covers
  // positions 1, 3 and 5.
  ASSERT_TRUE(storeColumn(integers, 1, valueOf<double>({2.9, -2.9, 0.5})));
  EXPECT_EQ(integers.as<std::int64_t>()[1], 2);
  EXPECT_EQ(integers.as<std::int64_t>()[3], -2);
  EXPECT_EQ(integers.as<std::int64_t>()[5], 0);

  Column cyclic = columnOf<std::int64_t>({2, 5}, -1);
  ASSERT_TRUE(storeColumn(cyclic, 1, valueOf<double>({1.5, 2.5})));
  const auto cells = cyclic.as<std::int64_t>().elements();
  EXPECT_EQ(std::vector<std::int64_t>(cells.begin(), cells.end()),
            (std::vector<std::int64_t>{-1, 1, -1, 2, -1, 1, -1, 2, -1, 1}));

  Column flags = columnOf<bool>({1}, true);
  ASSERT_TRUE(storeColumn(flags, 0, valueOf<double>({-0.0})));
  EXPECT_FALSE(flags.as<bool>()[0]);

  Column reals = columnOf<double>({3, 2}, 0.0);
  ASSERT_TRUE(storeColumn(reals, 2, valueOf<std::uint64_t>({7})));
  EXPECT_EQ(reals.as<double>()[2], 7.0);
  EXPECT_EQ(reals.as<double>()[5], 7.0);

  Column singles = columnOf<float>({2}, 0.0f);
  // 16777217 is 2^24 + 1, which a float cannot hold; it is rounded to 16777216 and not refused,
  // unlike an integer out of range.
  ASSERT_TRUE(storeColumn(singles, 1, valueOf<std::int64_t>({16777217})));
  EXPECT_EQ(singles.as<float>()[1], 16777216.0f);

  Column dates = columnOf<Date>({2}, Date{0});
  ASSERT_TRUE(storeColumn(dates, 0, valueOf<std::int32_t>({-1})));
  EXPECT_EQ(dates.as<Date>()[0], Date{-1});

  StringCell full;
  full.bytes.fill('q');
  Column texts = columnOf<StringCell>({2, 2}, StringCell::fromText("old"));
  ASSERT_TRUE(storeColumn(texts, 1, valueOf<StringCell>({full})));
  EXPECT_EQ(texts.as<StringCell>()[1], full);
  EXPECT_EQ(texts.as<StringCell>()[3], full);
  EXPECT_EQ(texts.as<StringCell>()[0].text(), "old");
}

// A value element the column's type cannot hold is refused, silently: the
// table runner names the table, column and step.
TEST(StoreColumn, ValueOutsideTheColumnsRangeIsOverflow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Expects an Overflow error with nothing printed. The capture is closed before the ASSERT, so
  // that an early return cannot leave stderr redirected for later calls.
  auto refuse = [](Column& destination, const Column& value) {
    testing::internal::CaptureStderr();
    auto result = storeColumn(destination, 0, value);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::Overflow);
  };
  Column integers = columnOf<std::int64_t>({2, 2}, 5);
  // Step 0 of a {2, 2} column has two elements, so the second value, 1e20, does reach the slice
  // and is checked.
  refuse(integers, valueOf<double>({1.0, 1e20}));
  refuse(integers, valueOf<double>({-1e300}));

  Column narrow = columnOf<std::int32_t>({1, 3}, 5);
  refuse(narrow, valueOf<double>({nan}));
  // The offending element is the last of three: 2^31 is one above the largest i32. The next call
  // tries one below the smallest.
  refuse(narrow, valueOf<std::uint64_t>({1, 2, std::uint64_t{1} << 31}));
  refuse(narrow, valueOf<std::int64_t>({-2147483649}));

  Column positions = columnOf<std::uint64_t>({1}, 5);
  refuse(positions, valueOf<std::int64_t>({-1}));
  refuse(positions, valueOf<double>({-1.0}));
  refuse(positions, valueOf<float>({std::numeric_limits<float>::infinity()}));

  // The range ends themselves fit.
  ASSERT_TRUE(storeColumn(narrow, 0, valueOf<double>({2147483647.9, -2147483648.9, -0.5})));
  // The fraction is dropped before the range counts: 2147483647.9 becomes 2147483647 and
  // -2147483648.9 becomes -2147483648, both of which i32 holds.
  const auto ends = narrow.as<std::int32_t>().elements();
  EXPECT_EQ(std::vector<std::int32_t>(ends.begin(), ends.end()),
            (std::vector<std::int32_t>{2147483647, -2147483648, 0}));

  // Only the elements that reach the slice are checked.
  Column single = columnOf<std::int64_t>({3}, 0);
  ASSERT_TRUE(storeColumn(single, 2, valueOf<double>({1.0, 1e20})));
  EXPECT_EQ(single.as<std::int64_t>()[2], 1);
}

TEST(StoreColumn, EveryStoredStepAtItsRow) {
  // A whole [3, 2] column filled step by step, as the table runner does.
  Column destination = columnOf<std::int32_t>({3, 2}, 0);
  for (std::uint64_t step = 0; step < 3; ++step) {
    const double base = 10.0 * static_cast<double>(step);
    // Step 1 writes 10.5 and 11.5, truncated to 10 and 11, at positions 1 and 1 + 3 = 4. The steps
    // interleave, which gives the order checked below.
    ASSERT_TRUE(storeColumn(destination, step, valueOf<double>({base + 0.5, base + 1.5})));
  }
  const auto cells = destination.as<std::int32_t>().elements();
  EXPECT_EQ(std::vector<std::int32_t>(cells.begin(), cells.end()), (std::vector<std::int32_t>{0, 10, 20, 1, 11, 21}));
}

TEST(StoreLiteralAtStep, WritesTheStepsElementForEveryCombination) {
  Column destination = columnOf<std::int64_t>({4, 3}, -1);
  Column literal = valueOf<std::int64_t>({10, 20, 30, 40});
  // The step picks the literal's element as well as the row: element 2, which is 30, goes to
  // positions 2, 6 and 10.
  storeLiteralAtStep(destination, 2, literal);
  const auto& cells = destination.as<std::int64_t>();
  for (std::uint64_t p = 0; p < cells.elementCount(); ++p) EXPECT_EQ(cells[p], p % 4 == 2 ? 30 : -1) << p;

  Column names = columnOf<StringCell>({2}, StringCell{});
  storeLiteralAtStep(names, 1, valueOf<StringCell>({StringCell::fromText("a"), StringCell::fromText("b")}));
  EXPECT_EQ(names.as<StringCell>()[1].text(), "b");
  EXPECT_EQ(names.as<StringCell>()[0].text(), "");
}

TEST(StoreColumnDeathTest, BrokenPreconditionsStop) {
  Column reals = columnOf<double>({2}, 0.0);
  EXPECT_EXIT((void)storeColumn(reals, 2, valueOf<double>({1})), testing::ExitedWithCode(3), "step out of range");
  EXPECT_EXIT((void)storeColumn(reals, 0, valueOf<StringCell>({StringCell{}})), testing::ExitedWithCode(3),
              "panic: a string value stored");
  // An unsized column has no rows, so even step 0 is out of range.
  Column unsized = Column::unsized(DataType::f64);
  EXPECT_EXIT((void)storeColumn(unsized, 0, valueOf<double>({1})), testing::ExitedWithCode(3), "step out of range");
}

}  // namespace
}  // namespace keelo

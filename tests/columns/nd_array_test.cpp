/*
 * Pins down the n-axis array: how coordinates map to flat positions, what a new array holds, how
 * zero-length and unsized arrays differ, and how creation fails. The tests create an array through
 * a result object and test it before dereferencing, since creation can return an error. Elements
 * are then read by flat position or as one run. Failed creations are repeated under a heap
 * measure, and out-of-range access is expected to end the process.
 */
#include "columns/nd_array.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "columns/value_types.hpp"
#include "memory_probe.hpp"

namespace keelo {
namespace {

using Shape = std::vector<std::uint64_t>;

TEST(NdArray, StridesAndPositionsWithTheFirstAxisFastest) {
  auto array = NdArray<double>::create({3, 2});
  ASSERT_TRUE(array);
  EXPECT_EQ(Shape(array->strides().begin(), array->strides().end()), (Shape{1, 3}));
  EXPECT_EQ(array->elementCount(), 6u);
  for (double v : array->elements()) EXPECT_EQ(v, 0.0);
  // The strides are {1, 3}, so coordinate {2, 1} lies at 2 * 1 + 1 * 3 = 5, the last of the six
  // elements.
  EXPECT_EQ(array->position({2, 1}), 5u);
  EXPECT_EQ(array->position({0, 1}), 3u);

  auto cube = NdArray<std::int32_t>::create({2, 3, 4});
  ASSERT_TRUE(cube);
  EXPECT_EQ(Shape(cube->strides().begin(), cube->strides().end()), (Shape{1, 2, 6}));
  EXPECT_EQ(cube->position({1, 2, 3}), 1u + 2 * 2 + 3 * 6);
}

TEST(NdArray, FillValues) {
  auto reals = NdArray<double>::create({4}, 2.5);
  ASSERT_TRUE(reals);
  EXPECT_EQ(reals->elementCount(), 4u);
  for (double v : reals->elements()) EXPECT_EQ(v, 2.5);

  auto flags = NdArray<bool>::create({4}, true);
  ASSERT_TRUE(flags);
  for (bool v : flags->elements()) EXPECT_TRUE(v);

  const StringCell abc = StringCell::fromText("abc");
  auto texts = NdArray<StringCell>::create({3}, abc);
  ASSERT_TRUE(texts);
  for (const StringCell& cell : texts->elements()) EXPECT_EQ(cell, abc);

  texts->fill(StringCell::fromText("z"));
  EXPECT_EQ((*texts)[2].text(), "z");

  auto dates = NdArray<Date>::create({2});
  ASSERT_TRUE(dates);
  EXPECT_EQ((*dates)[1], Date{0});
}

TEST(NdArray, ZeroLengthAxis) {
  auto array = NdArray<float>::create({0, 5});
  ASSERT_TRUE(array);
  EXPECT_FALSE(array->isUnsized());
  EXPECT_EQ(array->elementCount(), 0u);
  EXPECT_TRUE(array->elements().empty());
  // A stride is the product of the lengths before it, so the second one is 0 here.
  EXPECT_EQ(Shape(array->strides().begin(), array->strides().end()), (Shape{1, 0}));
  array->fill(1.0f);  // nothing to change
}

TEST(NdArray, UnsizedArray) {
  NdArray<std::uint64_t> unsized;
  EXPECT_TRUE(unsized.isUnsized());
  EXPECT_EQ(unsized.elementCount(), 0u);
  EXPECT_TRUE(unsized.shape().empty());

  auto sized = NdArray<std::uint64_t>::create({2}, 9);
  ASSERT_TRUE(sized);
  NdArray<std::uint64_t> moved = std::move(*sized);
  // Reading the source after the move is deliberate: a moved-from array must report itself unsized
  // and not keep its old count.
  EXPECT_TRUE(sized->isUnsized());
  EXPECT_EQ(sized->elementCount(), 0u);
  EXPECT_EQ(moved[1], 9u);
}

TEST(NdArray, KeepsItsOwnCopyOfTheShape) {
  Shape shape{2, 3};
  auto array = NdArray<double>::create(shape);
  ASSERT_TRUE(array);
  shape[0] = 7;
  EXPECT_EQ(Shape(array->shape().begin(), array->shape().end()), (Shape{2, 3}));
}

TEST(NdArray, FailedCreationLeavesNothingAllocated) {
  struct Failure {
    Shape shape;
    Error error;
  };
  // With 8-byte elements, 2^62 of them need 2^65 bytes, too many for 64 bits, whereas 2^47 need
  // 2^50, which can be expressed but not allocated.
  const Failure failures[] = {
      {{}, Error::Overflow},                                   // no axes
      {{4294967296u, 4294967296u}, Error::Overflow},           // element count overflows
      {{1u << 20, 1u << 20, 1u << 20, 1u << 20}, Error::Overflow},
      {{std::uint64_t{1} << 62}, Error::Overflow},             // byte size overflows
      {{std::uint64_t{1} << 47}, Error::OutOfMemory},          // fits, cannot be had
  };
  for (const Failure& f : failures) {
    EXPECT_TRUE(test::leavesNothingBehind([&] {
      // The result dies at the end of the lambda, before the heap is measured again. A failing
      // ASSERT leaves just the lambda.
      auto array = NdArray<double>::create(f.shape);
      ASSERT_FALSE(array);
      EXPECT_EQ(array.error(), f.error) << f.shape.size() << " axes";
    }));
  }
  auto filled = NdArray<StringCell>::create({std::uint64_t{1} << 40}, StringCell::fromText("a"));
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error(), Error::OutOfMemory);
}

TEST(NdArrayDeathTest, PositionOutOfRangeStops) {
  auto array = NdArray<double>::create({3, 2});
  ASSERT_TRUE(array);
  // Each coordinate is checked against its own axis: {3, 0} would give flat position 3, which
  // exists, yet it must stop.
  EXPECT_EXIT((void)array->position({3, 0}), testing::ExitedWithCode(3), "coordinate out of range");
  EXPECT_EXIT((void)(*array)[6], testing::ExitedWithCode(3), "array position out of range");
}

}  // namespace
}  // namespace keelo

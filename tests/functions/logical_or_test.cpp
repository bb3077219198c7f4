/*
 * Checks the or_ kernel: which values of each type count as true, which element of an argument
 * each result reads, and when a missing element is a fault. All cases bind through call(), so
 * arguments of different types can be paired freely.
 */
#include <limits>

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

TEST(Or, IsTrueWhereEitherArgumentIsNonZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Arg a, b;
    bool expected;
  };
  // NaN counts as true because it is not equal to zero, and -0.0 as false because it is.
  const Case cases[] = {
      {col<std::int64_t>({0}), col<std::int64_t>({0}), false},
      {col<std::int64_t>({0}), col<double>({0.5}), true},
      {col<std::int64_t>({-1}), col<std::int64_t>({0}), true},
      {col<double>({nan}), col<bool>({false}), true},
      {col<double>({-0.0}), col<float>({0.0f}), false},
      {dates({0}), col<std::uint64_t>({0}), false},
      {dates({1}), col<std::int32_t>({0}), true},
  };
  // Kernels are bound by the argument types in order, so each pair also runs swapped.
  for (const Case& c : cases) {
    EXPECT_EQ(call(SF::or_, DataType::boolean, 1, {c.a, c.b}).at<bool>(0), c.expected);
    EXPECT_EQ(call(SF::or_, DataType::boolean, 1, {c.b, c.a}).at<bool>(0), c.expected);
  }
}

TEST(Or, ReadsArgumentsByTheAlignedRule) {
  // One element per combination is read at e, a literal at 0.
  Outcome literal = call(SF::or_, DataType::boolean, 3, {col<std::int32_t>({0, 1, 0}), col<bool>({false})});
  EXPECT_EQ(literal.at<bool>(0), false);
  EXPECT_EQ(literal.at<bool>(1), true);
  EXPECT_EQ(literal.at<bool>(2), false);
  // An argument of n rows with m elements is read at (e*n + e mod n) mod m.
  struct Shape {
    std::uint64_t rows, count;
  };
  const std::uint64_t R = 7;
  // The shapes cover a full group per result (3 rows, 21 elements), counts that wrap around in the
  // middle of a group (3 rows, 10 elements) and fewer elements than rows (5 rows, 2 elements).
  for (const Shape& shape : {Shape{3, 21}, Shape{2, 5}, Shape{4, 4}, Shape{1, 3}, Shape{5, 2}, Shape{3, 10}}) {
    SCOPED_TRACE(::testing::Message() << shape.rows << " rows, " << shape.count << " elements");
    Arg arg{DataType::i64, std::vector<unsigned char>(shape.count * 8), shape.count, shape.rows};
    for (std::uint64_t pick = 0; pick < shape.count; ++pick) {
      // One element true at a time: each result element must read exactly its position.
      for (std::uint64_t i = 0; i < shape.count; ++i) {
        const std::int64_t v = i == pick ? 1 : 0;
        std::memcpy(arg.bytes.data() + i * 8, &v, 8);
      }
      // The other argument is false throughout, so a true result can only come from the picked
      // element.
      Outcome out = call(SF::or_, DataType::boolean, R, {col<bool>({false}), arg});
      for (std::uint64_t e = 0; e < R; ++e) {
        // For 3 rows and 10 elements, e = 4 gives 4*3 + 4 mod 3 = 13, which wraps to position 3.
        const std::uint64_t position = (e * shape.rows + e % shape.rows) % shape.count;
        EXPECT_EQ(out.at<bool>(e), position == pick) << "e " << e << " pick " << pick;
      }
    }
  }
}

TEST(Or, FaultsOnArgumentsWithoutElements) {
  EXPECT_EQ(call(SF::or_, DataType::boolean, 1, {empty(DataType::i32), col<bool>({true})}).fault,
            KernelFault::emptyArgument);
  // The first argument is already true, yet the empty second one still faults: the result being
  // decided does not excuse it.
  EXPECT_EQ(call(SF::or_, DataType::boolean, 1, {col<bool>({true}), empty(DataType::f64, 3)}).fault,
            KernelFault::emptyArgument);
  // With no results there is nothing to read, so empty arguments pass.
  EXPECT_EQ(call(SF::or_, DataType::boolean, 0, {empty(DataType::i32), empty(DataType::i32)}).fault, KernelFault::none);
}

}  // namespace
}  // namespace keelo::kernel_tests

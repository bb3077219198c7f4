/*
 * Checks the lookup kernel, whose first argument holds the values and whose others are conditions
 * over the same rows. For each result it searches that combination's group from the first row and
 * returns the value where all conditions are non-zero, or the type's zero value if no row
 * qualifies. The tests move from a single group to several, to arguments shared between
 * combinations and to results written over the values, and end with the refused shapes and the
 * type combinations that bind.
 */
#include <limits>

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

// Rows count from 0: row 0 fails c2 and row 2 fails c1. Swapping the conditions must not change
// the answer.
TEST(Lookup, TakesTheFirstRowWhereEveryConditionHolds) {
  // Rows 1 and 3 satisfy both conditions: row 1 wins. Conditions of mixed
  // types, each tested for being non-zero.
  const Arg values = col<double>({10, 20, 30, 40}, 4);
  const Arg c1 = col<bool>({true, true, false, true}, 4);
  const Arg c2 = col<std::int64_t>({0, 5, 5, -1}, 4);
  for (const auto& args : {std::vector<Arg>{values, c1, c2}, std::vector<Arg>{values, c2, c1}}) {
    Outcome out = call(SF::lookup, DataType::f64, 1, args);
    ASSERT_EQ(out.fault, KernelFault::none);
    EXPECT_EQ(out.at<double>(0), 20);
  }
  // NaN is true, -0.0 false.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Row 0 is passed over for its -0.0 and row 1 matches on NaN, so the result is 2 and the plain
  // 1.0 in row 2 is not reached.
  Outcome floats = call(SF::lookup, DataType::i32, 1,
                        {col<std::int32_t>({1, 2, 3}, 3), col<float>({-0.0f, nan, 1.0f}, 3)});
  EXPECT_EQ(floats.at<std::int32_t>(0), 2);
}

TEST(Lookup, GivesTheTypesZeroValueWithoutAMatch) {
  const Arg never = col<std::int32_t>({0, 0}, 2);
  // sameElement compares the bits, so only +0.0 passes; EXPECT_EQ would accept -0.0 as well.
  EXPECT_TRUE(sameElement(call(SF::lookup, DataType::f64, 1, {col<double>({1.5, 2.5}, 2), never}).at<double>(0), 0.0));
  EXPECT_EQ(call(SF::lookup, DataType::usize, 1, {col<std::uint64_t>({7, 8}, 2), never}).at<std::uint64_t>(0), 0u);
  EXPECT_EQ(call(SF::lookup, DataType::date, 1, {dates({7, 8}, 2), never}).at<Date>(0), Date{});
  EXPECT_EQ(call(SF::lookup, DataType::boolean, 1, {col<bool>({true, true}, 2), never}).at<bool>(0), false);
  EXPECT_EQ(call(SF::lookup, DataType::string, 1, {strings({"a", "b"}, 2), never}).at<StringCell>(0), StringCell{});
  // An empty range reads nothing and gives the zero value too.
  Outcome none = call(SF::lookup, DataType::i64, 2, {empty(DataType::i64), empty(DataType::boolean)});
  EXPECT_EQ(none.fault, KernelFault::none);
  EXPECT_EQ(none.at<std::int64_t>(0), 0);
  EXPECT_EQ(none.at<std::int64_t>(1), 0);
}

TEST(Lookup, CopiesTheWholeStringCell) {
  Arg values = strings({"a", "bb"}, 2);
  // The changed byte lies far behind the two letters of the text, so it survives only if the cell
  // is copied as a block of bytes and not as text.
  values.bytes[sizeof(StringCell) + 255] = 'z';  // a cell without a terminating NUL
  Outcome out = call(SF::lookup, DataType::string, 1, {values, col<bool>({false, true}, 2)});
  EXPECT_EQ(out.at<StringCell>(0), values.at<StringCell>(1));
}

// Combination 0 matches in its second row and gives 2; combination 2 matches in its first and
// gives 7. Combination 1 must stop after its own three rows: searching on would find the 7 of the
// next group instead of giving 0.
TEST(Lookup, ScansEachParentCombinationsOwnGroup) {
  // Three combinations of three rows each; combination 1 has no match.
  const Arg values = col<std::int64_t>({1, 2, 3, 4, 5, 6, 7, 8, 9}, 3);
  const Arg cond = col<std::int32_t>({0, 1, 1, 0, 0, 0, 1, 0, 0}, 3);
  Outcome out = call(SF::lookup, DataType::i64, 3, {values, cond});
  ASSERT_EQ(out.fault, KernelFault::none);
  EXPECT_EQ(out.at<std::int64_t>(0), 2);
  EXPECT_EQ(out.at<std::int64_t>(1), 0);
  EXPECT_EQ(out.at<std::int64_t>(2), 7);
  // A one-element literal condition applies to every row and combination.
  Outcome always = call(SF::lookup, DataType::i64, 3, {values, cond, col<std::int64_t>({1})});
  EXPECT_EQ(always.at<std::int64_t>(2), 7);
  Outcome never = call(SF::lookup, DataType::i64, 3, {values, cond, col<double>({0.0})});
  EXPECT_EQ(never.at<std::int64_t>(0), 0);
  // A one-element value of length 1 serves every combination.
  Outcome literal = call(SF::lookup, DataType::f32, 3, {col<float>({2.5f}), col<bool>({true, false, true})});
  EXPECT_EQ(literal.at<float>(0), 2.5f);
  EXPECT_EQ(literal.at<float>(1), 0.0f);
  EXPECT_EQ(literal.at<float>(2), 2.5f);
}

// Every group is a single row stored in the slot of its own result. The value must be read before
// the slot is written; clearing it to the zero value first would turn 4 and 6 into 0.
TEST(Lookup, ResultSharingTheValuesStorageSeesTheOldValues) {
  Outcome out = callInPlace(SF::lookup, DataType::i32, 3,
                            {col<std::int32_t>({4, 5, 6}), col<std::int32_t>({1, 0, 1})}, 0);
  EXPECT_EQ(out.at<std::int32_t>(0), 4);
  EXPECT_EQ(out.at<std::int32_t>(1), 0);
  EXPECT_EQ(out.at<std::int32_t>(2), 6);
}

// A range that is the same under every combination comes as one group.
TEST(Lookup, OneGroupServesEveryCombination) {
  // The values form one group for both combinations, but the condition has two: {false, true}
  // picks 8 and {true, false} picks 7.
  Outcome out = call(SF::lookup, DataType::i32, 2,
                     {col<std::int32_t>({7, 8}, 2), col<bool>({false, true, true, false}, 2)});
  EXPECT_EQ(out.fault, KernelFault::none);
  EXPECT_EQ(out.at<std::int32_t>(0), 8);
  EXPECT_EQ(out.at<std::int32_t>(1), 7);
  // Here the condition is a single group too, so both combinations find the same row.
  Outcome shared = call(SF::lookup, DataType::i32, 2, {col<std::int32_t>({7, 8}, 2), col<bool>({false, true}, 2)});
  EXPECT_EQ(shared.at<std::int32_t>(0), 8);
  EXPECT_EQ(shared.at<std::int32_t>(1), 8);
}

// For two results of two rows an argument may hold one element, one group of 2 or two groups of 4
// in all. Three elements fit none of these, whether they are values or a condition.
TEST(Lookup, RefusesArgumentsWithoutOneGroupPerCombination) {
  // Values with two rows but one and a half combinations' worth of elements for two results.
  EXPECT_EQ(call(SF::lookup, DataType::i32, 2,
                 {col<std::int32_t>({1, 2, 3}, 2), col<bool>({true, true, true, true}, 2)})
                .fault,
            KernelFault::groupShape);
  EXPECT_EQ(call(SF::lookup, DataType::i32, 2,
                 {col<std::int32_t>({1, 2, 3, 4}, 2), col<bool>({true, true, true}, 2)})
                .fault,
            KernelFault::groupShape);
  // No result elements: nothing is read or checked.
  EXPECT_EQ(call(SF::lookup, DataType::i32, 0, {col<std::int32_t>({1, 2}, 2), col<bool>({true}, 1)}).fault,
            KernelFault::none);
}

// These cases only ask the binder for a kernel and run nothing; a null pointer means the
// combination of types is not supported.
TEST(Lookup, BindsForEveryValueTypeAndNumericConditions) {
  for (DataType type : {DataType::f32, DataType::i32, DataType::f64, DataType::i64, DataType::date, DataType::string,
                        DataType::boolean, DataType::usize}) {
    const DataType args[] = {type, DataType::boolean, DataType::f64};
    EXPECT_NE(findSpecialFunctionKernel(SF::lookup, type, args), nullptr);
  }
  // A string cannot serve as a condition, although it is accepted as a value.
  const DataType stringCondition[] = {DataType::i32, DataType::string};
  EXPECT_EQ(findSpecialFunctionKernel(SF::lookup, DataType::i32, stringCondition), nullptr);
  // At least one condition is required.
  const DataType onlyValues[] = {DataType::i32};
  EXPECT_EQ(findSpecialFunctionKernel(SF::lookup, DataType::i32, onlyValues), nullptr);
  // The result type has to equal the value type: i32 values are not widened to i64.
  const DataType otherResult[] = {DataType::i32, DataType::boolean};
  EXPECT_EQ(findSpecialFunctionKernel(SF::lookup, DataType::i64, otherResult), nullptr);
}

}  // namespace
}  // namespace keelo::kernel_tests

/*
 * Checks the if_ kernel, which takes a condition, a value if true and a value if false, and picks
 * one value per combination. The condition may be a number, bool or date, while the branches are
 * converted to the promoted result type, or copied as whole cells for strings. Conversion is
 * checked on both branches whichever is selected, so a fault can come from a value that is not
 * chosen. The lookup tests fix which type lists bind a kernel, and the last test lets the result
 * overwrite a branch.
 */
#include <limits>

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

TEST(If, SelectsPerElementByTheTruthOfTheCondition) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Conditions: NaN and 0.5 true, -0.0 and 0 false.
  Outcome out = call(SF::if_, DataType::i64, 4,
                     {col<double>({nan, -0.0, 0.5, 0.0}), col<std::int64_t>({1, 2, 3, 4}), col<std::int64_t>({-1})});
  // A fault would make the elements meaningless, so the test stops here before reading them.
  ASSERT_EQ(out.fault, KernelFault::none);
  // The conditions select true, false, true, false: 1 and 3 come from the per-element branch, and
  // the literal -1 fills the other two.
  const std::int64_t expected[] = {1, -1, 3, -1};
  for (int e = 0; e < 4; ++e) EXPECT_EQ(out.at<std::int64_t>(e), expected[e]) << e;

  // A usize condition such as t is false only at 0; a one-element condition
  // selects the same branch everywhere; a two-element range wraps.
  Outcome byIndex = call(SF::if_, DataType::i32, 3,
                         {col<std::uint64_t>({0, 1, 2}), col<std::int32_t>({10}), col<std::int32_t>({20})});
  Outcome literal = call(SF::if_, DataType::i32, 3,
                         {col<bool>({true}), col<std::int32_t>({1, 2, 3}), col<std::int32_t>({7, 8, 9})});
  // The date conditions repeat as 0, 5, 0, so the picks are false, true, false: 7, then 2, then 9.
  Outcome wrapped = call(SF::if_, DataType::i32, 3,
                         {dates({0, 5}), col<std::int32_t>({1, 2, 3}), col<std::int32_t>({7, 8, 9})});
  const std::int32_t byIndexExpected[] = {20, 10, 10};
  const std::int32_t literalExpected[] = {1, 2, 3};
  const std::int32_t wrappedExpected[] = {7, 2, 9};
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(byIndex.at<std::int32_t>(e), byIndexExpected[e]);
    EXPECT_EQ(literal.at<std::int32_t>(e), literalExpected[e]);
    EXPECT_EQ(wrapped.at<std::int32_t>(e), wrappedExpected[e]);
  }
}

TEST(If, PromotesTheBranchesToTheResultType) {
  // $if(c, true, false) is an i32 1 / 0.
  Outcome bools = call(SF::if_, DataType::i32, 2, {col<bool>({true, false}), col<bool>({true}), col<bool>({false})});
  EXPECT_EQ(bools.at<std::int32_t>(0), 1);
  EXPECT_EQ(bools.at<std::int32_t>(1), 0);
  // $if(c, 1, 2.5) is f64.
  Outcome mixed = call(SF::if_, DataType::f64, 2, {col<bool>({true, false}), col<std::int64_t>({1}), col<double>({2.5})});
  EXPECT_EQ(mixed.at<double>(0), 1.0);
  EXPECT_EQ(mixed.at<double>(1), 2.5);
  // $if(c, 1, x) with x an f32 is f32; $if(c, 1, d) with d a date is the date 1.
  Outcome single = call(SF::if_, DataType::f32, 1, {col<bool>({false}), col<std::int64_t>({1}), col<float>({0.1f})});
  // The chosen value is already an f32, so it must come through unchanged and can be compared
  // exactly.
  EXPECT_EQ(single.at<float>(0), 0.1f);
  Outcome date = call(SF::if_, DataType::date, 1, {col<bool>({true}), col<std::int64_t>({1}), dates({86400})});
  EXPECT_EQ(date.at<Date>(0), static_cast<Date>(1));
  // A float branch into a date result truncates toward zero.
  Outcome seconds = call(SF::if_, DataType::date, 1, {col<bool>({false}), dates({0}), col<double>({-2.9})});
  // -2.9 becomes -2 here; rounding down would give -3.
  EXPECT_EQ(seconds.at<Date>(0), static_cast<Date>(-2));
}

// A kernel is found by the result type together with the full argument list, and a list that does
// not fit yields null.
TEST(If, BindsOnlyTheTypesThePromotionGives) {
  // Two types are too few: the condition comes first, then both branches.
  const DataType numbers[] = {DataType::i32, DataType::i64};
  EXPECT_EQ(findSpecialFunctionKernel(SF::if_, DataType::i64, numbers), nullptr);
  const DataType promoted[] = {DataType::boolean, DataType::i32, DataType::i64};
  EXPECT_NE(findSpecialFunctionKernel(SF::if_, DataType::i64, promoted), nullptr);
  // A string branch and a number branch have no common result type, so nothing binds.
  const DataType mixed[] = {DataType::boolean, DataType::string, DataType::i64};
  EXPECT_EQ(findSpecialFunctionKernel(SF::if_, DataType::string, mixed), nullptr);
  // A string has no truth value for this kernel, even with branches that match the result.
  const DataType stringCondition[] = {DataType::string, DataType::i64, DataType::i64};
  EXPECT_EQ(findSpecialFunctionKernel(SF::if_, DataType::i64, stringCondition), nullptr);
}

TEST(If, CopiesWholeStringCells) {
  Arg yes = strings({"yes"});
  // Byte 200 lies far behind the three characters of the text, so a copy that stopped at the NUL
  // would lose it.
  yes.bytes[200] = 'x';  // bytes after the text's NUL are copied too
  Outcome out = call(SF::if_, DataType::string, 2, {col<std::int32_t>({1, 0}), yes, strings({"no"})});
  ASSERT_EQ(out.fault, KernelFault::none);
  // The whole cells are compared because text() would not show the extra byte.
  EXPECT_EQ(out.at<StringCell>(0), yes.at<StringCell>(0));
  EXPECT_EQ(out.at<StringCell>(1).text(), "no");
}

TEST(If, ChecksBothBranchConversionsWhicheverIsSelected) {
  // One more than the largest i32, 2147483647, so it fits a usize but not the i32 result below.
  const std::uint64_t big = std::uint64_t{1} << 31;
  // usize above i32 under an i32 result, in the branch not taken.
  EXPECT_EQ(call(SF::if_, DataType::i32, 1, {col<bool>({true}), col<std::int32_t>({1}), col<std::uint64_t>({big})}).fault,
            KernelFault::conversion);
  // The condition selects the 1, but 2^63 in the other branch is one past the i64 maximum, so the
  // call must still fault.
  EXPECT_EQ(call(SF::if_, DataType::i64, 1,
                 {col<bool>({false}), col<std::uint64_t>({std::uint64_t{1} << 63}), col<std::int64_t>({1})})
                .fault,
            KernelFault::conversion);
  EXPECT_EQ(call(SF::if_, DataType::date, 1,
                 {col<bool>({false}), col<double>({std::numeric_limits<double>::quiet_NaN()}), dates({1})})
                .fault,
            KernelFault::conversion);
  // 1e19 is above 2^63, about 9.22e18, so it cannot become a date's 64-bit seconds, although the
  // valid date is the one selected.
  EXPECT_EQ(call(SF::if_, DataType::date, 1, {col<bool>({true}), dates({1}), col<float>({1e19f})}).fault,
            KernelFault::conversion);
  // An empty condition leaves nothing to select by, so it faults even with both branches present.
  EXPECT_EQ(call(SF::if_, DataType::i32, 1, {empty(DataType::boolean), col<std::int32_t>({1}), col<std::int32_t>({2})})
                .fault,
            KernelFault::emptyArgument);
}

TEST(If, ResultSharingAnArgumentsStorageSeesTheOldValues) {
  // The result is written over the value if false (i64, one per combination).
  Outcome out = callInPlace(SF::if_, DataType::i64, 3,
                            {col<std::int32_t>({1, 0, 1}), col<std::int64_t>({10, 20, 30}), col<std::int64_t>({7, 8, 9})},
                            2);
  ASSERT_EQ(out.fault, KernelFault::none);
  // Position 1 keeps 8 from the overwritten argument; the others take 10 and 30. Writing a
  // position before reading it would lose the 8.
  const std::int64_t expected[] = {10, 8, 30};
  for (int e = 0; e < 3; ++e) EXPECT_EQ(out.at<std::int64_t>(e), expected[e]);
  // Here the result replaces the value if true, so "b" must survive in its own storage while "c"
  // is copied over "a".
  Outcome text = callInPlace(SF::if_, DataType::string, 2, {col<bool>({false, true}), strings({"a", "b"}), strings({"c", "d"})}, 1);
  EXPECT_EQ(text.at<StringCell>(0).text(), "c");
  EXPECT_EQ(text.at<StringCell>(1).text(), "b");
}

}  // namespace
}  // namespace keelo::kernel_tests

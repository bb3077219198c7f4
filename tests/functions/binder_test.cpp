/*
 * Checks which signatures findSpecialFunctionKernel accepts, a signature being a function, a
 * result type and a list of argument types. One table holds signatures that must yield a kernel,
 * the other those that must yield nullptr. No kernel is run here, so a non-null result says
 * nothing about the values it computes.
 */
#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

TEST(Binder, FindsAKernelForEveryFunctionTheTypeRulesProduce) {
  struct Case {
    SF fn;
    DataType result;
    std::vector<DataType> args;
  };
  const DataType d = DataType::date, i32 = DataType::i32, i64 = DataType::i64, f32 = DataType::f32,
                 f64 = DataType::f64, b = DataType::boolean, u = DataType::usize, s = DataType::string;
  // The result type is part of the key and need not match an argument: a sum over boolean is
  // usize, min of two booleans is i32. For lookup and sumifs the first argument holds the values
  // and the rest are conditions, so {b, i32, d} sums booleans under two conditions.
  const Case cases[] = {
      {SF::year, i32, {d}},           {SF::month, i32, {d}},           {SF::day, i32, {d}},
      {SF::date, d, {f64, i64, b}},   {SF::floor, i32, {f32}},         {SF::ceiling, i32, {u}},
      {SF::if_, f64, {b, i64, f64}},  {SF::if_, s, {f32, s, s}},       {SF::lookup, s, {s, b}},
      {SF::lookup, b, {b, i64, f32}}, {SF::sum, u, {b}},               {SF::sum, d, {d}},
      {SF::days360, i32, {d, d}},     {SF::mod, f32, {i64, f32}},      {SF::mod, d, {f64, d}},
      {SF::mod, i32, {u, b}},         {SF::or_, b, {d, f32}},          {SF::min, i32, {b, b}},
      {SF::max, u, {u, u}},           {SF::minRange, b, {b}},          {SF::maxRange, d, {d}},
      {SF::rows, i32, {s}},           {SF::sumifs, u, {b, i32, d}},    {SF::sumifs, f32, {f32, f64}},
  };
  for (const Case& c : cases) {
    // A mismatch prints just the function's number, which several rows share (mod has three), and
    // the loop goes on to the next row.
    EXPECT_NE(findSpecialFunctionKernel(c.fn, c.result, c.args), nullptr) << static_cast<int>(c.fn);
  }
}

TEST(Binder, RefusesAndNotAndCombinationsTheTypeRulesNeverProduce) {
  struct Case {
    SF fn;
    DataType result;
    std::vector<DataType> args;
  };
  const DataType d = DataType::date, i32 = DataType::i32, i64 = DataType::i64, f64 = DataType::f64,
                 b = DataType::boolean, s = DataType::string;
  // Most rows spoil one part of a signature: year of a date is refused with an i64 result, and
  // year to i32 is refused for an i64 argument. The last row has too few arguments, including an
  // empty list, which must give nullptr too.
  const Case cases[] = {
      {SF::and_, b, {b, b}},     {SF::not_, b, {b}},          {SF::sum, s, {s}},          {SF::sum, i64, {i32}},
      {SF::year, i32, {i64}},    {SF::year, i64, {d}},        {SF::floor, i32, {s}},      {SF::floor, i64, {f64}},
      {SF::mod, i32, {i64, i64}}, {SF::mod, s, {s, s}},       {SF::or_, i32, {b, b}},     {SF::days360, i32, {d, i64}},
      {SF::minRange, i64, {i32}}, {SF::rows, i64, {i64}},     {SF::date, d, {s, i64, i64}}, {SF::date, i64, {i64, i64, i64}},
      {SF::year, i32, {}},       {SF::mod, i64, {i64}},       {SF::if_, i64, {b, i64}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findSpecialFunctionKernel(c.fn, c.result, c.args), nullptr) << static_cast<int>(c.fn);
  }
}

}  // namespace
}  // namespace keelo::kernel_tests

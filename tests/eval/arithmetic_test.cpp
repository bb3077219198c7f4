/*
 * Checks the kernels for arithmetic, negation and comparison. The tests look a kernel up by
 * operator and types, pass it views over operand and result storage, and check the fault it
 * returns as well as the elements it wrote. Tables of single elements, kept as typed bytes, let
 * one loop run many type pairs. Longer vectors show how operands of different counts line up,
 * which of several faults is reported, and that a result may overlay an operand. A null lookup
 * marks a combination that has no kernel. Views hold plain pointers, so the storage behind them
 * must outlive the call.
 */
#include "eval/arithmetic.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "columns/column.hpp"

namespace keelo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// One element of any value type but string, as written in a case table.
struct Num {
  DataType type = DataType::f32;
  // Eight bytes hold the widest of these types. The alignment matters because a view hands this
  // address to a kernel as typed element storage.
  alignas(8) std::array<unsigned char, 8> bytes{};
};
// The type tag comes from the C++ type, so tag and bytes always agree. Bytes beyond a narrower
// value stay zero.
template <class T>
Num num(T v) {
  Num n{dataTypeOf<T>};
  std::memcpy(n.bytes.data(), &v, sizeof v);
  return n;
}
Num f32(float v) { return num(v); }
Num f64(double v) { return num(v); }
Num i32(std::int32_t v) { return num(v); }
Num i64(std::int64_t v) { return num(v); }
Num date(std::int64_t v) { return num(static_cast<Date>(v)); }
Num usz(std::uint64_t v) { return num(v); }
Num bln(bool v) { return num(v); }

// Decodes the bytes under the stored type for failure messages. The string branch is there because
// the dispatch instantiates the lambda for each data type, and a string cell would not fit into
// the eight bytes.
std::string show(const Num& n) {
  return dispatchDataType(n.type, [&](auto tag) -> std::string {
    using T = Element<decltype(tag)::value>;
    if constexpr (std::is_same_v<T, StringCell>) {
      return "string";
    } else {
      T v;
      std::memcpy(&v, n.bytes.data(), sizeof v);
      if constexpr (std::is_same_v<T, Date>) return fmt::format("{}({})", n.type, static_cast<std::int64_t>(v));
      else return fmt::format("{}({})", n.type, v);
    }
  });
}

// Same type and same stored bits (so -0.0 differs from +0.0); any NaN
// matches any NaN.
bool same(const Num& a, const Num& b) {
  // Types must match first, because both byte arrays are decoded below under the type of a alone.
  if (a.type != b.type) return false;
  return dispatchDataType(a.type, [&](auto tag) {
    using T = Element<decltype(tag)::value>;
    if constexpr (std::is_same_v<T, StringCell>) {
      return false;
    } else {
      T x;
      T y;
      std::memcpy(&x, a.bytes.data(), sizeof x);
      std::memcpy(&y, b.bytes.data(), sizeof y);
      // NaN is settled before the bytes are compared, since two NaNs may differ in sign or payload
      // bits. If just one side is NaN, the byte comparison tells them apart.
      if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(x) && std::isnan(y)) return true;
      }
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
  });
}

// Arrays are passed as spans explicitly: g++ 12 decays an array argument of
// a call through a function pointer before it looks for the conversion.
using Args = std::span<const ValueView>;

// One element in one row. The view points into the Num, so the Num must stay alive and in place
// while the view is used.
ValueView viewOf(const Num& n) { return {n.type, n.bytes.data(), 1, 1}; }

// The count is the vector's whole size, while rows is the length of the first axis; six elements
// with rows 3 are two parent combinations of three rows. The view becomes invalid if the vector
// reallocates.
template <class T>
ValueView viewOf(const std::vector<T>& v, std::uint64_t rows) {
  return {dataTypeOf<T>, v.data(), v.size(), rows};
}
// Takes the vector by non-const reference because the kernel writes through the view. The vector
// must already have its final size, which sets how many elements are computed.
template <class T>
ResultView resultOf(std::vector<T>& v, std::uint64_t rows) {
  return {dataTypeOf<T>, v.data(), v.size(), rows};
}

// ---------------------------------------------------------------- arithmetic

struct ArithmeticCase {
  const char* name;
  ArithmeticOp op;
  Num left;
  Num right;
  Num expected;  // its type is the result type; its value is ignored on a fault
  // Rows that end without a fault can leave this out.
  KernelFault fault = KernelFault::none;
};

constexpr auto kPlus = ArithmeticOp::plus;
constexpr auto kMinus = ArithmeticOp::minus;
constexpr auto kTimes = ArithmeticOp::times;
constexpr auto kDiv = ArithmeticOp::div;
constexpr auto kPow = ArithmeticOp::pow;
constexpr auto kOverflow = KernelFault::overflow;
constexpr auto kConversion = KernelFault::conversion;

const ArithmeticCase kArithmeticCases[] = {
    // Division is single precision whatever the operand types.
    {"int quotient is f32", kDiv, i64(7), i64(2), f32(3.5f)},
    {"one third in single precision", kDiv, i64(1), i64(3), f32(static_cast<float>(0.3333333432674408))},
    {"f64 dividend rounded to f32 first", kDiv, f64(0.1), i64(1), f32(static_cast<float>(0.10000000149011612))},
    {"2^24 + 1 over 1", kDiv, i64(16777217), i64(1), f32(16777216.0f)},
    {"1 / 0", kDiv, i64(1), i64(0), f32(std::numeric_limits<float>::infinity())},
    {"-1 / 0", kDiv, i64(-1), i64(0), f32(-std::numeric_limits<float>::infinity())},
    {"0 / 0", kDiv, i64(0), i64(0), f32(std::numeric_limits<float>::quiet_NaN())},
    {"f64 beyond f32 range", kDiv, f64(1e300), i64(1), f32(std::numeric_limits<float>::infinity())},
    {"date over seconds", kDiv, date(86400), i32(2), f32(43200.0f)},
    {"bools divided", kDiv, bln(true), bln(false), f32(std::numeric_limits<float>::infinity())},

    // Promotion and the conversions it implies.
    {"true + true", kPlus, bln(true), bln(true), i32(2)},
    {"usize + usize", kPlus, usz(3), usz(4), usz(7)},
    {"usize + bool is i32", kPlus, usz(3), bln(true), i32(4)},
    {"i32 + usize at i32 max", kPlus, i32(0), usz(2147483647u), i32(kI32Max)},
    {"f32 outranks i64: integer rounded first", kPlus, f32(0.5f), i64(16777217), f32(16777216.0f)},
    {"f32 quotient times f64", kTimes, f32(static_cast<float>(0.3333333432674408)), f64(3.0),
     f64(0.3333333432674408 * 3.0)},
    {"f64 minus", kMinus, f64(0.1), f64(0.3), f64(0.1 - 0.3)},
    {"f64 inf - inf", kMinus, f64(kInf), f64(kInf), f64(kNaN)},
    {"f32 times overflows to inf", kTimes, f32(3e38f), f32(10.0f), f32(std::numeric_limits<float>::infinity())},

    // Integer results that do not fit.
    {"i32 max + true", kPlus, i32(kI32Max), bln(true), i32(0), kOverflow},
    {"i32 min - 1", kMinus, i32(kI32Min), i32(1), i32(0), kOverflow},
    {"i32 times", kTimes, i32(65536), i32(32768), i32(0), kOverflow},
    {"i32 times at the edge", kTimes, i32(-65536), i32(32768), i32(kI32Min)},
    {"i64 max + 1", kPlus, i64(kI64Max), i64(1), i64(0), kOverflow},
    {"i64 min - 1", kMinus, i64(kI64Min), i64(1), i64(0), kOverflow},
    {"i64 min * -1", kTimes, i64(kI64Min), i64(-1), i64(0), kOverflow},
    {"usize below zero", kMinus, usz(3), usz(5), usz(0), kOverflow},
    {"usize difference of zero", kMinus, usz(5), usz(5), usz(0)},
    {"usize max + 1", kPlus, usz(kU64Max), usz(1), usz(0), kOverflow},
    {"usize times", kTimes, usz(std::uint64_t{1} << 32), usz(std::uint64_t{1} << 32), usz(0), kOverflow},

    // Operands that do not fit the result type.
    {"usize above i32 max into i32", kPlus, i32(0), usz(2147483648u), i32(0), kConversion},
    {"usize above i64 max into i64", kPlus, i64(0), usz(std::uint64_t{1} << 63), i64(0), kConversion},
    {"usize above i64 max into date", kPlus, date(0), usz(std::uint64_t{1} << 63), date(0), kConversion},
    {"NaN into date", kPlus, date(0), f64(kNaN), date(0), kConversion},
    {"f64 beyond date range", kMinus, date(0), f64(1e19), date(0), kConversion},
    {"f32 infinity into date", kPlus, date(0), f32(std::numeric_limits<float>::infinity()), date(0), kConversion},
    {"conversion reported before overflow", kTimes, i32(kI32Max), usz(std::uint64_t{1} << 40), i32(0),
     kConversion},

    // Dates: 64-bit seconds, a float operand truncated toward zero first.
    {"date plus one day", kPlus, date(1700000000), i64(86400), date(1700086400)},
    {"date difference", kMinus, date(1700086400), date(1700000000), date(86400)},
    {"date plus 0.9", kPlus, date(1700000000), f64(0.9), date(1700000000)},
    {"date minus 0.9", kMinus, date(1700000000), f64(0.9), date(1700000000)},
    {"date plus -1.9", kPlus, date(1700000000), f64(-1.9), date(1699999999)},
    {"date plus f32", kPlus, date(10), f32(2.5f), date(12)},
    {"date overflow", kPlus, date(kI64Max), i32(1), date(0), kOverflow},
    {"date times date", kTimes, date(3), date(-4), date(-12)},

    // Integer power, in order of precedence.
    {"2 ^ 10", kPow, i64(2), i64(10), i64(1024)},
    {"0 ^ 0", kPow, i64(0), i64(0), i64(1)},
    {"1 ^ -5", kPow, i64(1), i64(-5), i64(1)},
    {"-1 ^ -3", kPow, i64(-1), i64(-3), i64(-1)},
    {"-1 ^ -4", kPow, i64(-1), i64(-4), i64(1)},
    {"-1 ^ 4", kPow, i64(-1), i64(4), i64(1)},
    {"-1 ^ i64 min", kPow, i64(-1), i64(kI64Min), i64(1)},
    {"0 ^ 3", kPow, i64(0), i64(3), i64(0)},
    {"-3 ^ 3", kPow, i64(-3), i64(3), i64(-27)},
    {"3 ^ 39 fits i64", kPow, i64(3), i64(39), i64(4052555153018976267)},
    {"3 ^ 40 does not", kPow, i64(3), i64(40), i64(0), kOverflow},
    {"-2 ^ 63 is i64 min", kPow, i64(-2), i64(63), i64(kI64Min)},
    {"2 ^ 63", kPow, i64(2), i64(63), i64(0), kOverflow},
    {"2 ^ 1000", kPow, i64(2), i64(1000), i64(0), kOverflow},
    {"2 ^ -1 has no integer value", kPow, i64(2), i64(-1), i64(0), kOverflow},
    {"-2 ^ -2 has no integer value", kPow, i64(-2), i64(-2), i64(0), kOverflow},
    {"0 ^ -1", kPow, i64(0), i64(-1), i64(0), KernelFault::divisionByZero},
    {"i32 -2 ^ 31", kPow, i32(-2), i32(31), i32(kI32Min)},
    {"i32 2 ^ 31", kPow, i32(2), i32(31), i32(0), kOverflow},
    {"i32 46340 ^ 2", kPow, i32(46340), i32(2), i32(2147395600)},
    {"i32 46341 ^ 2", kPow, i32(46341), i32(2), i32(0), kOverflow},
    {"i32 ^ true", kPow, i32(46341), bln(true), i32(46341)},
    {"bool ^ bool", kPow, bln(false), bln(false), i32(1)},
    {"usize 2 ^ 63", kPow, usz(2), usz(63), usz(std::uint64_t{1} << 63)},
    {"usize 2 ^ 64", kPow, usz(2), usz(64), usz(0), kOverflow},
    {"usize 3 ^ 40 fits", kPow, usz(3), usz(40), usz(12157665459056928801u)},
    {"date ^", kPow, date(10), i64(3), date(1000)},

    // Floating power.
    {"2.0 ^ 0.5", kPow, f64(2.0), f64(0.5), f64(1.4142135623730951)},
    {"4.0 ^ -0.5", kPow, f64(4.0), f64(-0.5), f64(0.5)},
    {"f32 2 ^ 0.5", kPow, f32(2.0f), f32(0.5f), f32(1.41421353816986083984375f)},
    {"-8.0 ^ (1/3)", kPow, f64(-8.0), f64(1.0 / 3.0), f64(kNaN)},
    {"-8.0 ^ 0.5", kPow, f64(-8.0), f64(0.5), f64(kNaN)},
    {"2.0 ^ 3 is f64", kPow, f64(2.0), i64(3), f64(8.0)},
    {"NaN ^ 0", kPow, f64(kNaN), i64(0), f64(1.0)},
    {"1 ^ NaN", kPow, i32(1), f64(kNaN), f64(1.0)},
    {"-0.0 ^ 0.5 is +0", kPow, f64(-0.0), f64(0.5), f64(0.0)},
    {"-inf ^ 0.5 is +inf", kPow, f64(-kInf), f64(0.5), f64(kInf)},
    {"0 ^ -1 in floats", kPow, f64(0.0), i64(-1), f64(kInf)},
    {"integer ^ float in f32", kPow, i64(2), f32(-1.0f), f32(0.5f)},
};

TEST(ArithmeticKernel, OneElementCases) {
  for (const ArithmeticCase& c : kArithmeticCases) {
    SCOPED_TRACE(c.name);
    // The lookup takes the result type before the operand types. It is followed by an ASSERT
    // because calling a null kernel would crash the whole test binary.
    Kernel kernel = findArithmeticKernel(c.op, c.expected.type, c.left.type, c.right.type);
    ASSERT_NE(kernel, nullptr);
    Num out{c.expected.type};
    const ValueView args[] = {viewOf(c.left), viewOf(c.right)};
    const KernelFault fault = kernel(Args(args), ResultView{out.type, out.bytes.data(), 1, 1});
    EXPECT_EQ(fault, c.fault);
    // On a fault only the fault code is compared, as the result element has no expected value
    // then.
    if (c.fault == KernelFault::none) {
      EXPECT_TRUE(same(out, c.expected)) << show(out) << " vs " << show(c.expected);
    }
  }
}

// Promotion picks the result type, and a lookup that asks for another result type gives null. Two
// bools add up to i32, so a boolean sum has no kernel; a date with an f64 gives a date, so an f64
// sum of the two has none either. Division exists with an f32 result and is refused for f64.
// Strings have no arithmetic at all, on either side.
TEST(ArithmeticKernel, ChoosesOnlyTheTypesTheRulesProduce) {
  EXPECT_EQ(promoteArithmetic(DataType::boolean, DataType::usize), DataType::i32);
  EXPECT_EQ(promoteArithmetic(DataType::i64, DataType::f32), DataType::f32);
  EXPECT_EQ(promoteArithmetic(DataType::date, DataType::f64), DataType::date);
  EXPECT_EQ(promoteArithmetic(DataType::usize, DataType::usize), DataType::usize);
  EXPECT_NE(findArithmeticKernel(kPlus, DataType::date, DataType::f64, DataType::date), nullptr);
  EXPECT_EQ(findArithmeticKernel(kPlus, DataType::f64, DataType::f64, DataType::date), nullptr);
  EXPECT_EQ(findArithmeticKernel(kDiv, DataType::f64, DataType::f64, DataType::f64), nullptr);
  EXPECT_EQ(findArithmeticKernel(kPlus, DataType::string, DataType::string, DataType::string), nullptr);
  EXPECT_EQ(findArithmeticKernel(kPlus, DataType::boolean, DataType::boolean, DataType::boolean), nullptr);
  EXPECT_EQ(findArithmeticKernel(kTimes, DataType::i32, DataType::string, DataType::i32), nullptr);
}

// Result element e reads each operand at e mod its count: the loops for
// aligned, broadcast and other counts give the same values.
TEST(ArithmeticKernel, ReadsEachOperandAtEModItsCount) {
  const Kernel kernel = findArithmeticKernel(kMinus, DataType::i64, DataType::i64, DataType::i32);
  constexpr std::uint64_t n = 1100;  // more than one block of the checking loop
  // The nine pairs of counts cover equal length, a single value and a count that does not divide
  // 1100. With counts 3 and 7, element 8 is left[2] - right[1] = 2000 - 2 = 1998.
  for (std::uint64_t leftCount : {n, std::uint64_t{1}, std::uint64_t{3}}) {
    for (std::uint64_t rightCount : {n, std::uint64_t{1}, std::uint64_t{7}}) {
      SCOPED_TRACE(fmt::format("left {} right {}", leftCount, rightCount));
      std::vector<std::int64_t> left(leftCount);
      std::vector<std::int32_t> right(rightCount);
      // The operands follow different scales, so an index applied to the wrong operand shows in
      // the difference.
      for (std::uint64_t i = 0; i < leftCount; ++i) left[i] = static_cast<std::int64_t>(i * 1000);
      for (std::uint64_t i = 0; i < rightCount; ++i) right[i] = static_cast<std::int32_t>(i + 1);
      std::vector<std::int64_t> out(n, -1);
      const ValueView args[] = {viewOf(left, 1), viewOf(right, 1)};
      ASSERT_EQ(kernel(Args(args), resultOf(out, 1)), KernelFault::none);
      for (std::uint64_t e = 0; e < n; ++e) {
        ASSERT_EQ(out[e], left[e % leftCount] - right[e % rightCount]) << "element " << e;
      }
    }
  }
}

// A vtable with four parent combinations: the literal supplies one value to
// every combination, the work column t1 its own value in each.
TEST(ArithmeticKernel, LiteralAndWorkColumnInAVtable) {
  const std::vector<std::uint64_t> t1{0, 1, 2, 3};
  const std::vector<double> literal{0.5};
  std::vector<double> out(4);
  const ValueView args[] = {viewOf(t1, 1), viewOf(literal, 1)};
  // usize times f64 promotes to f64, so each work column value is converted before the
  // multiplication: 3 * 0.5 gives 1.5.
  ASSERT_EQ(findArithmeticKernel(kTimes, DataType::f64, DataType::usize, DataType::f64)(Args(args), resultOf(out, 1)),
            KernelFault::none);
  EXPECT_EQ(out, (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
}

// The first fault in element order is returned, whatever its kind, and the
// elements before it are written.
TEST(ArithmeticKernel, ReportsTheFirstFaultInElementOrder) {
  // Each case places one fault of either kind at a chosen element. Swapping the two positions
  // shows that neither kind has priority across elements; conversion comes before overflow only
  // within the same element, as the case table above has it.
  struct Case {
    std::uint64_t conversionAt;
    std::uint64_t overflowAt;
    KernelFault expected;
  };
  const Case cases[] = {
      {700, 900, kConversion},
      {900, 700, kOverflow},
      {1500, 100, kOverflow},  // the fault in the first block
      {600, 2000, kConversion},
  };
  constexpr std::uint64_t n = 2100;
  const Kernel kernel = findArithmeticKernel(kPlus, DataType::i32, DataType::i32, DataType::usize);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("conversion at {}, overflow at {}", c.conversionAt, c.overflowAt));
    std::vector<std::int32_t> left(n, 1);
    std::vector<std::uint64_t> right(n, 2);
    // 2^31 is one more than i32 can hold, so converting the right operand fails here.
    right[c.conversionAt] = std::uint64_t{1} << 31;
    // The right operand is 2 here and converts without trouble, but the sum exceeds the i32
    // maximum.
    left[c.overflowAt] = kI32Max;
    std::vector<std::int32_t> out(n, 0);
    const ValueView args[] = {viewOf(left, 1), viewOf(right, 1)};
    EXPECT_EQ(kernel(Args(args), resultOf(out, 1)), c.expected);
    // Elements before the earlier fault must all hold 1 + 2 = 3. Nothing is asserted about those
    // at or after it.
    const std::uint64_t first = std::min(c.conversionAt, c.overflowAt);
    for (std::uint64_t e = 0; e < first; ++e) ASSERT_EQ(out[e], 3) << "element " << e;
  }
}

// An index taken modulo a count of zero has no value, so an operand without elements is a fault as
// soon as one result element is wanted. It makes no difference which side is empty.
TEST(ArithmeticKernel, OperandWithoutElements) {
  const std::vector<double> empty;
  const std::vector<double> one{1.0};
  std::vector<double> out(3);
  const Kernel kernel = findArithmeticKernel(kPlus, DataType::f64, DataType::f64, DataType::f64);
  const ValueView leftEmpty[] = {viewOf(empty, 0), viewOf(one, 1)};
  const ValueView rightEmpty[] = {viewOf(one, 1), viewOf(empty, 0)};
  EXPECT_EQ(kernel(Args(leftEmpty), resultOf(out, 1)), KernelFault::emptyArgument);
  EXPECT_EQ(kernel(Args(rightEmpty), resultOf(out, 1)), KernelFault::emptyArgument);
  std::vector<double> none;
  // With no result elements nothing is read, so the same empty operand is no fault.
  EXPECT_EQ(kernel(Args(leftEmpty), resultOf(none, 1)), KernelFault::none);
}

// (a + b) * c written into the storage of a + b gives the values of a
// separate result, for a checking kernel and a float kernel, over several
// blocks.
TEST(ArithmeticKernel, ResultInTheLeftOperandsStorage) {
  constexpr std::uint64_t n = 1300;
  std::vector<std::int64_t> a(n);
  std::vector<std::int32_t> b(n);
  std::vector<double> x(n);
  std::vector<double> y(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    // The values run from -4000 to 5093 and are multiplied by at most 12, so no overflow can end
    // the checking kernel early.
    a[i] = static_cast<std::int64_t>(i) * 7 - 4000;
    b[i] = static_cast<std::int32_t>(i % 13);
    x[i] = static_cast<double>(i) / 3.0;
    y[i] = 1.0 + static_cast<double>(i % 5);
  }
  const Kernel integerTimes = findArithmeticKernel(kTimes, DataType::i64, DataType::i64, DataType::i32);
  std::vector<std::int64_t> separate(n);
  const ValueView integerArgs[] = {viewOf(a, 1), viewOf(b, 1)};
  ASSERT_EQ(integerTimes(Args(integerArgs), resultOf(separate, 1)), KernelFault::none);
  // This call destroys the operand, so the separate result has to be computed first. It works
  // because the counts are equal: result element e replaces only operand element e, which no other
  // element needs.
  ASSERT_EQ(integerTimes(Args(integerArgs), resultOf(a, 1)), KernelFault::none);
  EXPECT_EQ(a, separate);

  const Kernel floatMinus = findArithmeticKernel(kMinus, DataType::f64, DataType::f64, DataType::f64);
  std::vector<double> separateFloat(n);
  const ValueView floatArgs[] = {viewOf(x, 1), viewOf(y, 1)};
  ASSERT_EQ(floatMinus(Args(floatArgs), resultOf(separateFloat, 1)), KernelFault::none);
  ASSERT_EQ(floatMinus(Args(floatArgs), resultOf(y, 1)), KernelFault::none);  // the right operand's storage
  EXPECT_EQ(y, separateFloat);
}

// ------------------------------------------------------------------ negation

struct NegateCase {
  const char* name;
  Num operand;
  Num expected;
  // As in the arithmetic table, a row without a fault omits this.
  KernelFault fault = KernelFault::none;
};

const NegateCase kNegateCases[] = {
    {"-true", bln(true), i32(-1)},
    {"-false", bln(false), i32(0)},
    {"-t", usz(5), i32(-5)},
    {"-t at i32 max", usz(2147483647u), i32(-kI32Max)},
    {"-t above i32 max", usz(2147483648u), i32(0), kConversion},
    {"-i32 min", i32(kI32Min), i32(0), kOverflow},
    {"-i32", i32(-7), i32(7)},
    {"-i64 min", i64(kI64Min), i64(0), kOverflow},
    {"-i64 max", i64(kI64Max), i64(-kI64Max)},
    {"-0.0 f32", f32(0.0f), f32(-0.0f)},
    {"-(-0.0) f64", f64(-0.0), f64(0.0)},
    {"-inf", f64(-kInf), f64(kInf)},
    {"-NaN", f64(kNaN), f64(kNaN)},
};

TEST(NegateKernel, OneElementCases) {
  for (const NegateCase& c : kNegateCases) {
    SCOPED_TRACE(c.name);
    // Here the lookup takes the result type first and then the single operand type.
    Kernel kernel = findNegateKernel(c.expected.type, c.operand.type);
    ASSERT_NE(kernel, nullptr);
    Num out{c.expected.type};
    const ValueView args[] = {viewOf(c.operand)};
    EXPECT_EQ(kernel(Args(args), ResultView{out.type, out.bytes.data(), 1, 1}), c.fault);
    if (c.fault == KernelFault::none) {
      EXPECT_TRUE(same(out, c.expected)) << show(out) << " vs " << show(c.expected);
    }
  }
}

// Each operand type has at most its own result type: usize is not negated into i64, nor f32 into
// f64, and a type never negated as itself, such as boolean, gives null.
TEST(NegateKernel, OnlyTheTypesTheRulesProduce) {
  EXPECT_EQ(findNegateKernel(DataType::date, DataType::date), nullptr);
  EXPECT_EQ(findNegateKernel(DataType::usize, DataType::usize), nullptr);
  EXPECT_EQ(findNegateKernel(DataType::boolean, DataType::boolean), nullptr);
  EXPECT_EQ(findNegateKernel(DataType::i64, DataType::usize), nullptr);
  EXPECT_EQ(findNegateKernel(DataType::f64, DataType::f32), nullptr);
  EXPECT_EQ(findNegateKernel(DataType::string, DataType::string), nullptr);
}

// An operand longer than the result (a range negated into one value) is read
// at e mod its count; in place, the operand's own values are negated.
TEST(NegateKernel, ShapesAndInPlace) {
  const Kernel kernel = findNegateKernel(DataType::i64, DataType::i64);
  std::vector<std::int64_t> operand{4, 5, 6};
  std::vector<std::int64_t> one(1);
  const ValueView args[] = {viewOf(operand, 3)};
  // A result of one element reads just operand element 0, which is 4; the other two are ignored.
  ASSERT_EQ(kernel(Args(args), resultOf(one, 1)), KernelFault::none);
  EXPECT_EQ(one, std::vector<std::int64_t>{-4});
  std::vector<std::int64_t> cyclic(5);
  // Five results from three operands start over at element 3, which reads operand 0 again.
  ASSERT_EQ(kernel(Args(args), resultOf(cyclic, 1)), KernelFault::none);
  EXPECT_EQ(cyclic, (std::vector<std::int64_t>{-4, -5, -6, -4, -5}));
  // The in-place call comes last, since the two calls before it need the original operand. The
  // view in args stays valid because the vector is overwritten but never resized.
  ASSERT_EQ(kernel(Args(args), resultOf(operand, 1)), KernelFault::none);
  EXPECT_EQ(operand, (std::vector<std::int64_t>{-4, -5, -6}));
}

// ---------------------------------------------------------------- comparison

constexpr auto kGt = ComparisonOp::gt;
constexpr auto kLt = ComparisonOp::lt;
constexpr auto kEq = ComparisonOp::eq;
constexpr auto kGte = ComparisonOp::gte;
constexpr auto kLte = ComparisonOp::lte;
constexpr auto kNeq = ComparisonOp::neq;

struct ComparisonCase {
  const char* name;
  ComparisonOp op;
  Num left;
  Num right;
  bool expected;
};

// The results follow from comparing numbers as f64. 2^53 + 1 has no f64 of its own and rounds to
// 2^53, so two different i64 values compare equal. The largest usize and i64 become 2^64 and 2^63
// and stay in order, and -1 keeps its sign against a usize. One third as f32 widens to
// 0.3333333432674408, which is not the f64 third. With NaN on either side, only the unequal
// comparison is true.
const ComparisonCase kComparisonCases[] = {
    {"NaN == NaN", kEq, f64(kNaN), f64(kNaN), false},
    {"NaN != NaN", kNeq, f64(kNaN), f64(kNaN), true},
    {"NaN < 1", kLt, f64(kNaN), i64(1), false},
    {"NaN > 1", kGt, f32(std::numeric_limits<float>::quiet_NaN()), i64(1), false},
    {"NaN >= NaN", kGte, f64(kNaN), f32(std::numeric_limits<float>::quiet_NaN()), false},
    {"NaN <= 1", kLte, f64(kNaN), i64(1), false},
    {"-0.0 == 0.0", kEq, f64(-0.0), f32(0.0f), true},
    {"true == 1", kEq, bln(true), i64(1), true},
    {"2^53 + 1 == 2^53", kEq, i64(9007199254740993), i64(9007199254740992), true},
    {"2^53 + 1 > 2^53", kGt, i64(9007199254740993), i64(9007199254740992), false},
    {"usize beyond 2^53", kEq, usz(9007199254740993u), f64(9007199254740992.0), true},
    {"-1 < usize 0", kLt, i32(-1), usz(0), true},
    {"usize max > i64 max", kGt, usz(kU64Max), i64(kI64Max), true},
    {"date against seconds", kGte, date(86400), i32(86400), true},
    {"one third f32 vs f64", kNeq, f32(1.0f / 3.0f), f64(1.0 / 3.0), true},
    {"1 <= 1", kLte, i32(1), f64(1.0), true},
    {"2 <= 1", kLte, i64(2), bln(true), false},
    {"-inf < i64 min", kLt, f64(-kInf), i64(kI64Min), true},
};

TEST(ComparisonKernel, OneElementCases) {
  for (const ComparisonCase& c : kComparisonCases) {
    SCOPED_TRACE(c.name);
    Kernel kernel = findComparisonKernel(c.op, c.left.type, c.right.type);
    ASSERT_NE(kernel, nullptr);
    // Starts as the wrong answer, so a kernel that writes nothing fails the check.
    bool out = !c.expected;
    const ValueView args[] = {viewOf(c.left), viewOf(c.right)};
    // The lookup names no result type because a comparison yields a boolean, so the result view
    // can point straight at a bool.
    ASSERT_EQ(kernel(Args(args), ResultView{DataType::boolean, &out, 1, 1}), KernelFault::none);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(ComparisonKernel, StringEqualityComparesTheTextUpToTheFirstNul) {
  StringCell withTail = StringCell::fromText("abc");
  withTail.bytes[10] = 'x';  // after the NUL: ignored
  StringCell full;
  full.bytes.fill('z');  // no NUL: all 256 bytes are the text
  StringCell fullOther = full;
  // The difference is in the very last byte, so the comparison has to cover all 256 when there is
  // no NUL.
  fullOther.bytes[255] = 'y';
  struct Case {
    StringCell left;
    StringCell right;
    bool expected;
  };
  const Case cases[] = {
      {StringCell::fromText("abc"), StringCell::fromText("abc"), true},
      {StringCell::fromText("abc"), StringCell::fromText("abc "), false},
      {StringCell::fromText("abc"), StringCell::fromText("ABC"), false},
      {StringCell::fromText("abc"), withTail, true},
      {StringCell::fromText(""), StringCell{}, true},
      {full, full, true},
      {full, fullOther, false},
  };
  const Kernel kernel = findComparisonKernel(kEq, DataType::string, DataType::string);
  ASSERT_NE(kernel, nullptr);
  for (const Case& c : cases) {
    bool out = !c.expected;
    // The views are built by hand over the case's cells, because Num cannot hold a string.
    const ValueView args[] = {{DataType::string, &c.left, 1, 1}, {DataType::string, &c.right, 1, 1}};
    ASSERT_EQ(kernel(Args(args), ResultView{DataType::boolean, &out, 1, 1}), KernelFault::none);
    EXPECT_EQ(out, c.expected) << c.left.text() << " == " << c.right.text();
  }
  // Strings have a kernel for equality alone, and only when both operands are strings; a lookup
  // for the unequal operator or a mixed pair gives null.
  EXPECT_EQ(findComparisonKernel(kNeq, DataType::string, DataType::string), nullptr);
  EXPECT_EQ(findComparisonKernel(kEq, DataType::string, DataType::i32), nullptr);
  EXPECT_EQ(findComparisonKernel(kEq, DataType::f64, DataType::string), nullptr);
}

// An operand of first-axis length m and count c is read for result element
// i at ((i div n)*m + i mod m) mod c. Every operand shape that meets a result
// of n rows and p parent combinations: the whole result shape, one row per
// combination, one literal value, a range without the parent axes, and a
// count that makes a combination's slice wrap around the storage.
TEST(ComparisonKernel, AlignsOperandsByFirstAxisAndParentCombination) {
  // rows is the length of the operand's first axis and count the number of elements it stores; the
  // two together fix how it is read.
  struct Shape {
    std::uint64_t rows;
    std::uint64_t count;
  };
  for (std::uint64_t n : {1, 3, 600}) {
    for (std::uint64_t p : {1, 2, 5}) {
      const std::uint64_t total = n * p;
      // For n = 3 and p = 2 these are 3x6, 1x2, 1x1, 3x3 and 3x5, written as rows x count. In the
      // last, the second combination starts at 3 and reads positions 3, 4 and 0, wrapping in the
      // middle of its slice.
      const Shape shapes[] = {{n, total}, {1, p}, {1, 1}, {n, n}, {n, 2 * n - 1}};
      for (const Shape& ls : shapes) {
        for (const Shape& rs : shapes) {
          SCOPED_TRACE(fmt::format("n {} p {}: left {}x{} right {}x{}", n, p, ls.rows, ls.count, rs.rows, rs.count));
          std::vector<double> left(ls.count);
          std::vector<std::int32_t> right(rs.count);
          // The left values end in .5 and the right ones are whole, so no pair ties and the
          // expected result never hangs on equality.
          for (std::uint64_t i = 0; i < ls.count; ++i) left[i] = static_cast<double>(i % 7) + 0.5;
          for (std::uint64_t i = 0; i < rs.count; ++i) right[i] = static_cast<std::int32_t>((i * 3) % 8);
          // A bool array rather than std::vector<bool>, which packs its elements and offers no
          // bool pointer for the view.
          auto out = std::make_unique<bool[]>(total);
          const ValueView args[] = {viewOf(left, ls.rows), viewOf(right, rs.rows)};
          ASSERT_EQ(findComparisonKernel(kLt, DataType::f64, DataType::i32)(
                        Args(args), ResultView{DataType::boolean, out.get(), total, n}),
                    KernelFault::none);
          for (std::uint64_t i = 0; i < total; ++i) {
            // q is the parent combination of element i. For n = 3 and i = 4 it is 1: an operand of
            // one row per combination reads element 1 * 1 + 0 = 1, while one with the whole result
            // shape reads 1 * 3 + 1 = 4.
            const std::uint64_t q = i / n;
            const double l = left[(q * ls.rows + i % ls.rows) % ls.count];
            const std::int32_t r = right[(q * rs.rows + i % rs.rows) % rs.count];
            ASSERT_EQ(out[i], l < r) << "element " << i;
          }
        }
      }
    }
  }
}

// x[:] > 0 for a range of three rows in two parent combinations; then the
// same comparison written over the storage of the bool range it reads.
TEST(ComparisonKernel, RangeAgainstAValueAndInPlace) {
  const std::vector<std::int64_t> range{-1, 0, 2, 5, -3, 0};
  const std::vector<std::int64_t> zero{0};
  auto out = std::make_unique<bool[]>(6);
  // The range has three rows in each of two combinations, and the single zero serves all six
  // elements.
  const ValueView args[] = {viewOf(range, 3), viewOf(zero, 1)};
  ASSERT_EQ(findComparisonKernel(kGt, DataType::i64, DataType::i64)(Args(args), ResultView{DataType::boolean, out.get(), 6, 3}),
            KernelFault::none);
  const bool expected[] = {false, false, true, true, false, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;

  const bool other[] = {true, false, true, false, false, true};
  // The left operand and the result share the same storage, which still holds the outcome of the
  // first comparison.
  const ValueView inPlace[] = {{DataType::boolean, out.get(), 6, 3}, {DataType::boolean, other, 6, 3}};
  ASSERT_EQ(findComparisonKernel(kNeq, DataType::boolean, DataType::boolean)(
                Args(inPlace), ResultView{DataType::boolean, out.get(), 6, 3}),
            KernelFault::none);
  // The old left values are gone from out by now. They were equal to expected, as checked above,
  // so expected takes their place in the check.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i] != other[i]) << i;
}

// Comparison kernels report an operand without elements in the same way as the arithmetic ones, as
// long as a result element is asked for.
TEST(ComparisonKernel, OperandWithoutElements) {
  const std::vector<double> empty;
  const std::vector<double> one{1.0};
  bool out = false;
  const ValueView args[] = {viewOf(empty, 0), viewOf(one, 1)};
  EXPECT_EQ(findComparisonKernel(kGt, DataType::f64, DataType::f64)(Args(args), ResultView{DataType::boolean, &out, 1, 1}),
            KernelFault::emptyArgument);
}

}  // namespace
}  // namespace keelo

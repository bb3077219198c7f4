/*
 * Checks the conversion of single values between column element types. Each row of a table gives a
 * source value, the expected target value and whether the source lies in the target's range; the
 * run-time types of a row are dispatched to C++ types, and checkCase then holds castValue,
 * castFits and castChecked against that row. A second test walks all type pairs without the table
 * and checks zeros and the stored form of bool. Strings convert only to strings, and the last
 * tests cover a full cell and the panic on mixing.
 */
#include "columns/conversions.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "columns/column.hpp"

namespace keelo {
namespace {

// One element of any numeric type, written in the case table.
struct Num {
  // Tells which member counts: f for f32 and f64, i for i32, i64 and date, u for usize and
  // boolean. The helpers below fill the members by position, so their order matters.
  DataType type;
  double f = 0;
  std::int64_t i = 0;
  std::uint64_t u = 0;
};
Num f32(float v) { return {DataType::f32, v}; }
Num f64(double v) { return {DataType::f64, v}; }
Num i32(std::int32_t v) { return {DataType::i32, 0, v}; }
Num i64(std::int64_t v) { return {DataType::i64, 0, v}; }
Num date(std::int64_t v) { return {DataType::date, 0, v}; }
Num usz(std::uint64_t v) { return {DataType::usize, 0, 0, v}; }
Num bln(bool v) { return {DataType::boolean, 0, 0, v ? 1u : 0u}; }

// Reads the member that belongs to T without looking at n.type, so T must be the element type of
// that tag. An f32 was widened to double exactly, so narrowing gives it back. Num has no text; a
// string yields an empty cell, needed because the string-to-string pair is compiled too.
template <class T>
T element(const Num& n) {
  if constexpr (std::is_same_v<T, float>) return static_cast<float>(n.f);
  else if constexpr (std::is_same_v<T, double>) return n.f;
  else if constexpr (std::is_same_v<T, std::int32_t>) return static_cast<std::int32_t>(n.i);
  else if constexpr (std::is_same_v<T, std::int64_t>) return n.i;
  else if constexpr (std::is_same_v<T, Date>) return static_cast<Date>(n.i);
  else if constexpr (std::is_same_v<T, std::uint64_t>) return n.u;
  else if constexpr (std::is_same_v<T, bool>) return n.u != 0;
  else return StringCell{};
}

// Equal as stored bits for floats (so -0.0 differs from +0.0, NaN matches NaN).
template <class T>
bool sameElement(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    // Bits alone would tell apart two NaNs that differ in sign or payload.
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
  } else {
    return a == b;
  }
}

template <class T>
std::string show(T v) {
  if constexpr (std::is_same_v<T, Date>) return std::to_string(static_cast<std::int64_t>(v));
  else if constexpr (std::is_same_v<T, StringCell>) return std::string(v.text());
  else if constexpr (std::is_floating_point_v<T>) return fmt::format("{}", v);
  else return std::to_string(v);
}

// A row with fits false still has a defined result: castValue must give the expected value, while
// castFits is false and castChecked holds nothing.
struct Case {
  Num from;
  Num to;        // the target type and the expected value
  bool fits;     // inside the defined range
};

// The first double past the i64 range, since 2^63 - 1 has no exact double. kTwo64 plays the same
// part for usize.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// 2^60 + 2^36 + 1 lies just above the midpoint of two neighbouring f32
// values; through f64 it loses the final 1 and then ties to the even one.
constexpr std::int64_t kSingleRounding = (std::int64_t{1} << 60) + (std::int64_t{1} << 36) + 1;

// Near 2^60 neighbouring f32 values are 2^37 apart, so kSingleRounding, just above the midpoint,
// must go up to 2^60 + 2^37; rounding through f64 first would end at 2^60. For float to integer
// the range applies after truncation: 2147483647.9 fits i32 as 2147483647, and -0.5 fits usize as
// 0. Narrowing f64 to f32 counts as fitting even where it gives infinity.
const Case kCases[] = {
    // same
    {f64(2.5), f64(2.5), true},
    {i64(-7), i64(-7), true},
    {date(-1), date(-1), true},
    // i64 and date carry the same count
    {i64(1234567890123), date(1234567890123), true},
    {date(-86400), i64(-86400), true},
    // sign
    {i32(-1), i64(-1), true},
    {i32(-1), date(-1), true},
    {i32(kI32Max), i64(kI32Max), true},
    {i32(kI32Min), i64(kI32Min), true},
    // widen
    {f32(0.1f), f64(static_cast<double>(0.1f)), true},
    {i32(kI32Min), f64(-2147483648.0), true},
    // near
    {f64(0.1), f32(0.100000001490116119384765625f), true},
    {i32(16777217), f32(16777216.0f), true},
    {i64(16777217), f32(16777216.0f), true},
    {i64(kSingleRounding), f32(static_cast<float>((std::int64_t{1} << 60) + (std::int64_t{1} << 37))), true},
    {i64((std::int64_t{1} << 53) + 1), f64(9007199254740992.0), true},
    {date(-1), f64(-1.0), true},
    {usz(kU64Max), f64(kTwo64), true},
    {usz(kU64Max), f32(static_cast<float>(kTwo64)), true},
    {usz(std::uint64_t{1} << 63), f64(kTwo63), true},
    {f64(1e300), f32(std::numeric_limits<float>::infinity()), true},
    {f64(-1e300), f32(-std::numeric_limits<float>::infinity()), true},
    {f64(1e-40), f32(static_cast<float>(1e-40)), true},  // subnormal, not flushed
    {f64(kNaN), f32(std::numeric_limits<float>::quiet_NaN()), true},
    // trunc
    {f64(2.7), i32(2), true},
    {f64(-2.7), i32(-2), true},
    {f64(2147483647.9), i32(kI32Max), true},
    {f64(-2147483648.9), i32(kI32Min), true},
    {f32(-2.7f), i64(-2), true},
    {f64(-2.7), date(-2), true},
    {f64(-kTwo63), i64(kI64Min), true},
    {f64(-0.5), usz(0), true},
    {f64(9.3e18), usz(9300000000000000000u), true},
    {f32(3.9f), usz(3), true},
    // trunc outside the range: saturated, NaN as the reference values
    {f64(2147483648.0), i32(kI32Max), false},
    {f64(-2147483649.0), i32(kI32Min), false},
    {f64(kTwo63), i64(kI64Max), false},
    {f64(-1e300), i64(kI64Min), false},
    {f64(kInf), date(kI64Max), false},
    {f64(-1.0), usz(0), false},
    {f64(kTwo64), usz(kU64Max), false},
    {f32(std::numeric_limits<float>::infinity()), i32(kI32Max), false},
    {f64(kNaN), i32(kI32Min), false},
    {f64(kNaN), i64(kI64Min), false},
    {f64(kNaN), date(kI64Min), false},
    {f64(kNaN), usz(std::uint64_t{1} << 63), false},
    {f32(std::numeric_limits<float>::quiet_NaN()), i32(kI32Min), false},
    // fit
    {i64(kI32Max), i32(kI32Max), true},
    {i64(kI32Min), i32(kI32Min), true},
    {date(-1), i32(-1), true},
    {usz(kI32Max), i32(kI32Max), true},
    {usz(static_cast<std::uint64_t>(kI64Max)), i64(kI64Max), true},
    {i64(0), usz(0), true},
    {i32(5), usz(5), true},
    // fit outside the range: clamped
    {i64(std::int64_t{kI32Max} + 1), i32(kI32Max), false},
    {i64(std::int64_t{kI32Min} - 1), i32(kI32Min), false},
    {usz(std::uint64_t{1} << 31), i32(kI32Max), false},
    {usz(std::uint64_t{1} << 63), i64(kI64Max), false},
    {usz(kU64Max), date(kI64Max), false},
    {i64(-1), usz(0), false},
    {i32(-1), usz(0), false},
    {date(-1), usz(0), false},
    // 0/1
    {bln(true), f32(1.0f), true},
    {bln(false), f32(0.0f), true},
    {bln(true), f64(1.0), true},
    {bln(true), usz(1), true},
    {bln(true), i32(1), true},
    {bln(true), date(1), true},
    // nonzero
    {f64(kNaN), bln(true), true},
    {f64(-0.0), bln(false), true},
    {f64(kInf), bln(true), true},
    {f32(1e-45f), bln(true), true},
    {i64(-1), bln(true), true},
    {usz(0), bln(false), true},
    {date(1), bln(true), true},
};

// The type arguments must match the types of c.from and c.to, because element() does not check
// them. For castChecked only the presence of a value is compared.
template <class To, class From>
void checkCase(const Case& c) {
  const From in = element<From>(c.from);
  const To expected = element<To>(c.to);
  const To got = castValue<To>(in);
  EXPECT_TRUE(sameElement(got, expected)) << dataTypeName(c.from.type) << " " << show(in) << " -> "
                                          << dataTypeName(c.to.type) << ": got " << show(got) << ", want "
                                          << show(expected);
  EXPECT_EQ(castFits<To>(in), c.fits) << dataTypeName(c.from.type) << " " << show(in) << " -> "
                                      << dataTypeName(c.to.type);
  EXPECT_EQ(castChecked<To>(in).has_value(), c.fits);
}

TEST(CastValue, ConversionTable) {
  for (const Case& c : kCases) {
    // Turns the two run-time types into compile-time ones: each callback receives a tag whose
    // value is a constant, from which Element names the C++ type.
    dispatchDataType(c.to.type, [&](auto to) {
      dispatchDataType(c.from.type, [&](auto from) {
        using To = Element<decltype(to)::value>;
        using From = Element<decltype(from)::value>;
        // The callback is compiled for all type pairs, so pairs of a string and a number are left
        // out here; no row of the table has one.
        if constexpr (!castMixesString<To, From>) checkCase<To, From>(c);
      });
    });
  }
}

// Every pair that may meet converts its zero to the target's zero, and a
// bool result is always the byte 0 or 1.
TEST(CastValue, EveryPairMapsZeroToZeroAndBoolToOneByte) {
  int pairs = 0;
  for (std::size_t t = 0; t < kDataTypeCount; ++t) {
    for (std::size_t f = 0; f < kDataTypeCount; ++f) {
      dispatchDataType(static_cast<DataType>(t), [&](auto to) {
        dispatchDataType(static_cast<DataType>(f), [&](auto from) {
          using To = Element<decltype(to)::value>;
          using From = Element<decltype(from)::value>;
          if constexpr (!castMixesString<To, From>) {
            ++pairs;
            const To zero = castValue<To>(From{});
            EXPECT_TRUE(sameElement(zero, To{})) << dataTypeName(to.value) << " <- " << dataTypeName(from.value);
            EXPECT_TRUE(castFits<To>(From{}));
            if constexpr (std::is_same_v<To, bool> && !std::is_same_v<From, StringCell>) {
              // 7 becomes the source type first and then a bool, so a conversion that merely kept
              // the low byte would leave 7. The byte is copied out because a comparison as bool
              // could hide that.
              const bool b = castValue<bool>(castValue<From>(std::int64_t{7}));
              unsigned char byte;
              std::memcpy(&byte, &b, 1);
              EXPECT_EQ(byte, 1);
            }
          }
        });
      });
    }
  }
  // Seven types besides string pair in 7 * 7 = 49 ways, and string pairs with itself. One more
  // non-string type would make it 8 * 8 + 1 = 65.
  EXPECT_EQ(pairs, 50);
}

// With every byte set, a copy that stopped early or kept room for a terminator would show.
TEST(CastValue, StringCopiesTheWholeCell) {
  StringCell full;
  full.bytes.fill('x');
  StringCell copy = castValue<StringCell>(full);
  EXPECT_EQ(copy.text().size(), 256u);
  EXPECT_EQ(copy, full);
}

TEST(CastValueDeathTest, StringAndNumberNeverMix) {
  // Mixing compiles but ends the process with status 3. EXPECT_EXIT runs the call in a child
  // process, so the test binary goes on.
  EXPECT_EXIT(castValue<StringCell>(1.0), testing::ExitedWithCode(3), "panic: conversion between string");
}

}  // namespace
}  // namespace keelo

#pragma once
// Element kernels of the arithmetic operators, unary minus and the
// comparisons. A table compiles each operator to one of these kernels (the
// operand and result types are fixed by then) and calls it at every step with
// the operand views in source order and the result view.
//
// Arithmetic (+ - * / ^) and negation: result element e reads the left
// operand at e mod left.count and the right at e mod right.count, converts
// both to the result type with castValue and combines them in that type.
// Division converts both operands to f32 and divides in single precision.
// Comparisons: with n = result.rows and q = e div n, an operand of first-axis
// length m and element count c is read at (q*m + e mod m) mod c; numbers are
// compared as f64, strings (equality only) by their text up to the first NUL.
//
// Faults, the first in element order wins (the result may be partly written):
//   overflow        an integer result outside its type (usize below zero too),
//                   the negation of the lowest value, an integer power with a
//                   negative exponent and a base other than -1, 0 and 1;
//   divisionByZero  an integer power of 0 with a negative exponent;
//   conversion      an operand outside the result type's range (NaN included);
//   emptyArgument   an operand without elements beside a result with elements.

#include <cstdint>

#include "columns/value_types.hpp"
#include "columns/value_view.hpp"

namespace keelo {

enum class ArithmeticOp : std::uint8_t { plus, minus, times, div, pow };
enum class ComparisonOp : std::uint8_t { gt, lt, eq, gte, lte, neq };

// The type of a + b, a - b, a * b and a ^ b: promoteTypes (bool counts as
// i32, then usize < i32 < i64 < f32 < f64 < date). Meaningless for string.
DataType promoteArithmetic(DataType left, DataType right) noexcept;

// The kernel of `left op right` into a result of type `result`, or nullptr
// when the type rules never produce that combination (a string operand, a
// result other than promoteArithmetic(left, right), or than f32 for div).
Kernel findArithmeticKernel(ArithmeticOp op, DataType result, DataType left, DataType right) noexcept;

// The kernel of `left op right` into a bool result, or nullptr for a string
// operand (except string == string) or a string beside a number.
Kernel findComparisonKernel(ComparisonOp op, DataType left, DataType right) noexcept;

// The kernel of -operand, or nullptr outside f32 <- f32, f64 <- f64,
// i64 <- i64 and i32 <- i32, usize or bool.
Kernel findNegateKernel(DataType result, DataType operand) noexcept;

}  // namespace keelo

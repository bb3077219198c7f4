// Arithmetic and negation kernels: one element operation per operator and
// type triple, run by the shape loops of kernel_loops.hpp.

#include "eval/arithmetic.hpp"

#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

#include "columns/conversions.hpp"
#include "columns/type_promotion.hpp"
#include "eval/kernel_loops.hpp"

namespace keelo {

namespace {

using namespace kernel_loops;

// The kernel table and findArithmeticKernel both take the result type from here, so the type a
// kernel writes and the type the lookup accepts cannot differ. Two i64 operands add in i64 but
// divide in f32.
constexpr DataType arithmeticResult(ArithmeticOp op, DataType left, DataType right) noexcept {
  return op == ArithmeticOp::div ? DataType::f32 : promoteTypes(left, right);
}

template <class T>
inline constexpr bool isFloat = std::is_floating_point_v<T>;

// Converts an operand element to the result type; an element outside the
// result type's range sets the conversion bit (castValue saturates it).
template <class To, class From>
To convert(From v, unsigned& faults) noexcept {
  // Type pairs that cannot fail skip the test at compile time. Otherwise the bit is OR-ed in, so
  // faults recorded earlier survive, and a saturated value is still returned.
  if constexpr (castCanFail<To, From>) faults |= castFits<To>(v) ? 0u : kConversionBit;
  return castValue<To>(v);
}

// a ^ b over an integer carrier. Squaring stops once no bit of b is left,
// so a power that fits never trips the overflow test on a square it does
// not need.
template <class C>
C integerPower(C a, C b, unsigned& faults) noexcept {
  // The order of these tests matters: b == 0 comes before a == 0, so 0 ^ 0 is 1. Taking bases 1
  // and -1 out early also gives them a result for negative exponents.
  if (b == 0 || a == 1) return 1;
  if constexpr (std::is_signed_v<C>) {
    // The lowest bit gives the parity of a negative b too in two's complement, so (-1) ^ -3 is -1.
    if (a == -1) return (b & 1) != 0 ? -1 : 1;
  }
  if (a == 0) {
    if (b > 0) return 0;
    faults |= kDivisionByZeroBit;  // 0 ^ -b is 1 / 0
    return 0;
  }
  if constexpr (std::is_signed_v<C>) {
    if (b < 0) {  // 1 / a^|b| with |a| >= 2 is no integer
      faults |= kOverflowBit;
      return 0;
    }
  }
  // Here |a| is at least 2 and b is positive. For 3 ^ 5, bits 101: result becomes 3, base 9; the
  // zero bit leaves result alone and base becomes 81; the last bit gives 3 * 81 = 243.
  C result = 1;
  C base = a;
  for (;;) {
    if ((b & 1) != 0 && __builtin_mul_overflow(result, base, &result)) {
      faults |= kOverflowBit;
      return 0;
    }
    b >>= 1;
    // Leaving before the next square matters for 2 ^ 62 in a signed 64-bit carrier: its last bit
    // uses base 2 ^ 32, whose square would overflow although the power fits.
    if (b == 0) return result;
    if (__builtin_mul_overflow(base, base, &base)) {
      faults |= kOverflowBit;
      return 0;
    }
  }
}

// Sum and difference wrap in the unsigned type (defined behaviour) and test
// the operands' and the result's signs, or the carry, without a branch: g++
// does not vectorise loops over __builtin_add_overflow.
template <class C>
C checkedSum(C x, C y, unsigned& faults) noexcept {
  using U = std::make_unsigned_t<C>;
  const U r = static_cast<U>(static_cast<U>(x) + static_cast<U>(y));
  if constexpr (std::is_signed_v<C>) {
    // The top bit is set when the result's sign differs from both operands' signs. In 8 bits, 100
    // + 100 wraps to 0xC8, which is -56; 0x64 ^ 0xC8 is 0xAC on both sides, so its top bit reports
    // the overflow.
    const U signs = static_cast<U>((static_cast<U>(x) ^ r) & (static_cast<U>(y) ^ r));
    faults |= static_cast<unsigned>(signs >> (sizeof(U) * 8 - 1)) * kOverflowBit;
  } else {
    // A wrapped unsigned sum is smaller than either operand: in 8 bits, 200 + 100 gives 44.
    faults |= static_cast<unsigned>(r < x) * kOverflowBit;
  }
  return static_cast<C>(r);
}

template <class C>
C checkedDifference(C x, C y, unsigned& faults) noexcept {
  using U = std::make_unsigned_t<C>;
  const U r = static_cast<U>(static_cast<U>(x) - static_cast<U>(y));
  if constexpr (std::is_signed_v<C>) {
    // A difference can overflow only if the operands' signs differ, and has done so if the
    // result's sign is not that of x. In 8 bits, 0 - (-128) gives 0x80 and sets the top bit in
    // both terms.
    const U signs = static_cast<U>((static_cast<U>(x) ^ static_cast<U>(y)) & (static_cast<U>(x) ^ r));
    faults |= static_cast<unsigned>(signs >> (sizeof(U) * 8 - 1)) * kOverflowBit;
  } else {
    faults |= static_cast<unsigned>(x < y) * kOverflowBit;
  }
  return static_cast<C>(r);
}

template <class C>
C integerOp(ArithmeticOp op, C x, C y, unsigned& faults) noexcept {
  switch (op) {
    case ArithmeticOp::plus: return checkedSum(x, y, faults);
    case ArithmeticOp::minus: return checkedDifference(x, y, faults);
    case ArithmeticOp::times: {
      C r{};
      faults |= __builtin_mul_overflow(x, y, &r) ? kOverflowBit : 0u;
      return r;
    }
    case ArithmeticOp::pow: return integerPower(x, y, faults);
    case ArithmeticOp::div: break;  // always f32
  }
  return C{};
}

// IEEE power in the operands' precision; an exponent of +-0.5 on a finite
// nonzero base takes the correctly rounded square root.
template <class F>
F floatPower(F x, F y) noexcept {
  // Zeros and infinities stay with std::pow because the square root treats them differently:
  // pow(-0.0, 0.5) is +0 but sqrt(-0.0) is -0, and pow of minus infinity is plus infinity where
  // sqrt gives NaN.
  if (std::isfinite(x) && x != 0) {
    if (y == F(0.5)) return std::sqrt(x);
    if (y == F(-0.5)) return F(1) / std::sqrt(x);
  }
  return std::pow(x, y);
}

template <ArithmeticOp op, class R, class L, class Rt>
struct ArithmeticElement {
  using Out = R;
  using Carrier = conv_detail::CarrierT<R>;
  // An integer result can overflow, so it counts as able to fault; a float result can do so only
  // where converting an operand can fail.
  static constexpr bool kCanFault = castCanFail<R, L> || castCanFail<R, Rt> || !isFloat<R>;

  static Out apply(L a, Rt b, unsigned& faults) noexcept {
    const R x = convert<R>(a, faults);
    const R y = convert<R>(b, faults);
    if constexpr (isFloat<R>) {
      if constexpr (op == ArithmeticOp::plus) {
        return x + y;
      } else if constexpr (op == ArithmeticOp::minus) {
        return x - y;
      } else if constexpr (op == ArithmeticOp::times) {
        return x * y;
      } else if constexpr (op == ArithmeticOp::div) {
        return x / y;
      } else {
        return floatPower(x, y);
      }
    } else {
      // Both operands are already in the result type here. For i32 + usize, a usize of 3000000000
      // therefore sets the conversion bit before the sum is formed.
      return conv_detail::fromCarrier<R>(
          integerOp<Carrier>(op, conv_detail::toCarrier(x), conv_detail::toCarrier(y), faults));
    }
  }
};

template <ArithmeticOp op, DataType LeftType, DataType RightType>
KernelFault arithmeticKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  using L = Element<LeftType>;
  using Rt = Element<RightType>;
  using R = Element<arithmeticResult(op, LeftType, RightType)>;
  KEELO_CHECK(args.size() == 2, "arithmetic kernel called without two operands");
  const ValueView& left = args[0];
  const ValueView& right = args[1];
  // An empty result comes first, so it succeeds even beside empty operands. After that an operand
  // needs at least one element, since its index is taken modulo its count.
  if (result.count == 0) return KernelFault::none;
  if (left.count == 0 || right.count == 0) return KernelFault::emptyArgument;
  return runElementWise<ArithmeticElement<op, R, L, Rt>>(left.as<L>(), left.count, right.as<Rt>(), right.count,
                                                         result.as<R>(), result.count);
}

template <class R, class T>
struct NegateElement {
  using Out = R;
  static constexpr bool kCanFault = castCanFail<R, T> || !isFloat<R>;

  static Out apply(T a, unsigned& faults) noexcept {
    const R v = convert<R>(a, faults);
    if constexpr (isFloat<R>) {
      return -v;
    } else {
      // Subtracting from zero reuses the overflow test, which catches the lowest value. Floats use
      // -v instead, as 0 - 0.0 would lose the negative zero.
      return checkedDifference(R{0}, v, faults);
    }
  }
};

template <DataType ResultType, DataType OperandType>
KernelFault negateKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  using R = Element<ResultType>;
  using T = Element<OperandType>;
  KEELO_CHECK(args.size() == 1, "negation kernel called without one operand");
  const ValueView& operand = args[0];
  if (result.count == 0) return KernelFault::none;
  if (operand.count == 0) return KernelFault::emptyArgument;
  return runElementWise<NegateElement<R, T>>(operand.as<T>(), operand.count, result.as<R>(), result.count);
}

// Must match the number of ArithmeticOp enumerators, as it sets both the table's size and the
// lookup's bound.
constexpr std::size_t kOpCount = 5;

template <std::size_t Index>
constexpr Kernel arithmeticEntry() noexcept {
  // Inverts the index (op * n + left) * n + right, with n = kDataTypeCount. For op 1, left 2 and
  // right 0 the index is n * n + 2 * n, which splits back into 1, 2 and 0.
  constexpr auto op = static_cast<ArithmeticOp>(Index / (kDataTypeCount * kDataTypeCount));
  constexpr auto left = static_cast<DataType>(Index / kDataTypeCount % kDataTypeCount);
  constexpr auto right = static_cast<DataType>(Index % kDataTypeCount);
  // The discarded branch keeps kernels from being instantiated for strings, while the null entry
  // keeps the table's positions regular.
  if constexpr (left == DataType::string || right == DataType::string) {
    return nullptr;
  } else {
    return &arithmeticKernel<op, left, right>;
  }
}

template <std::size_t... Index>
constexpr auto makeArithmeticTable(std::index_sequence<Index...>) noexcept {
  return std::array<Kernel, sizeof...(Index)>{arithmeticEntry<Index>()...};
}

constexpr auto kArithmeticKernels =
    makeArithmeticTable(std::make_index_sequence<kOpCount * kDataTypeCount * kDataTypeCount>{});

}  // namespace

DataType promoteArithmetic(DataType left, DataType right) noexcept { return promoteTypes(left, right); }

Kernel findArithmeticKernel(ArithmeticOp op, DataType result, DataType left, DataType right) noexcept {
  const auto opIndex = static_cast<std::size_t>(op);
  const auto leftIndex = static_cast<std::size_t>(left);
  const auto rightIndex = static_cast<std::size_t>(right);
  // Bounds come first because the values index the table below.
  if (opIndex >= kOpCount || leftIndex >= kDataTypeCount || rightIndex >= kDataTypeCount) return nullptr;
  if (left == DataType::string || right == DataType::string) return nullptr;
  if (result != arithmeticResult(op, left, right)) return nullptr;
  return kArithmeticKernels[(opIndex * kDataTypeCount + leftIndex) * kDataTypeCount + rightIndex];
}

Kernel findNegateKernel(DataType result, DataType operand) noexcept {
  // Each accepted pair names its kernel directly. usize and bool negate into i32, which can hold
  // the negative result: usize 5 gives -5.
  switch (result) {
    case DataType::f32:
      return operand == DataType::f32 ? &negateKernel<DataType::f32, DataType::f32> : nullptr;
    case DataType::f64:
      return operand == DataType::f64 ? &negateKernel<DataType::f64, DataType::f64> : nullptr;
    case DataType::i64:
      return operand == DataType::i64 ? &negateKernel<DataType::i64, DataType::i64> : nullptr;
    case DataType::i32:
      switch (operand) {
        case DataType::i32: return &negateKernel<DataType::i32, DataType::i32>;
        case DataType::usize: return &negateKernel<DataType::i32, DataType::usize>;
        case DataType::boolean: return &negateKernel<DataType::i32, DataType::boolean>;
        default: return nullptr;
      }
    default: return nullptr;
  }
}

}  // namespace keelo

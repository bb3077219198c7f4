#pragma once
// The loops shared by the element kernels of eval/arithmetic.cpp and
// eval/comparison.cpp: operand readers for the shapes an operand takes
// against its result, and the drivers that run an element operation over a
// whole result. Internal to eval/.
//
// An element operation Op provides
//   using Out;                         the result element type
//   static constexpr bool kCanFault;   whether apply can raise a fault bit
//   static Out apply(a[, b], unsigned& faults) noexcept;
// apply never branches on the fault: it ORs fault bits into `faults` and
// returns some value, so that loops stay vectorisable.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "columns/value_types.hpp"
#include "columns/value_view.hpp"
#include "platform/panic.hpp"

namespace keelo::kernel_loops {

// Fault bits, in the order they arise within one element: the operands are
// converted first, then combined.
inline constexpr unsigned kConversionBit = 1;
inline constexpr unsigned kDivisionByZeroBit = 2;
inline constexpr unsigned kOverflowBit = 4;

inline KernelFault faultOf(unsigned faults) noexcept {
  if (faults & kConversionBit) return KernelFault::conversion;
  if (faults & kDivisionByZeroBit) return KernelFault::divisionByZero;
  return KernelFault::overflow;
}

// Operand element e at position e (the operand has the result's count).
template <class T>
struct AlignedRead {
  const T* p;
  const T& next() noexcept { return *p++; }
};

// One value for every result element. Held by value: the loop then need not
// reload it after each store into the result.
template <class T>
struct BroadcastRead {
  T value;
  const T& next() const noexcept { return value; }
};

// Operand element e at position e mod count, with a running index.
template <class T>
struct CyclicRead {
  const T* p;
  std::uint64_t count;
  std::uint64_t i = 0;
  const T& next() noexcept {
    const T& v = p[i];
    if (++i == count) i = 0;
    return v;
  }
};

// Runs a two-operand element operation over n result elements. A kernel that
// can fault computes a block into local storage and checks once per block;
// only a faulting block is run again, element by element, to store the
// elements before the first fault. Both ways read every operand element of
// a block before writing any result element of it, so a result that shares
// its storage with an aligned operand gives the same values.
template <class Op, class LeftRead, class RightRead>
KernelFault runBinary(LeftRead left, RightRead right, typename Op::Out* out, std::uint64_t n) noexcept {
  using Out = typename Op::Out;
  if constexpr (!Op::kCanFault) {
    unsigned faults = 0;
    for (std::uint64_t i = 0; i < n; ++i) out[i] = Op::apply(left.next(), right.next(), faults);
    return KernelFault::none;
  } else {
    constexpr std::uint64_t kBlock = 512;
    Out block[kBlock];
    for (std::uint64_t start = 0; start < n; start += kBlock) {
      const std::uint64_t length = std::min(kBlock, n - start);
      const LeftRead leftAtStart = left;
      const RightRead rightAtStart = right;
      unsigned faults = 0;
      for (std::uint64_t j = 0; j < length; ++j) block[j] = Op::apply(left.next(), right.next(), faults);
      if (faults != 0) [[unlikely]] {
        left = leftAtStart;
        right = rightAtStart;
        for (std::uint64_t j = 0; j < length; ++j) {
          unsigned elementFaults = 0;
          const Out value = Op::apply(left.next(), right.next(), elementFaults);
          if (elementFaults != 0) return faultOf(elementFaults);
          out[start + j] = value;
        }
      }
      std::memcpy(static_cast<void*>(out + start), block, length * sizeof(Out));
    }
    return KernelFault::none;
  }
}

// As runBinary for one operand.
template <class Op, class Read>
KernelFault runUnary(Read operand, typename Op::Out* out, std::uint64_t n) noexcept {
  using Out = typename Op::Out;
  if constexpr (!Op::kCanFault) {
    unsigned faults = 0;
    for (std::uint64_t i = 0; i < n; ++i) out[i] = Op::apply(operand.next(), faults);
    return KernelFault::none;
  } else {
    constexpr std::uint64_t kBlock = 512;
    Out block[kBlock];
    for (std::uint64_t start = 0; start < n; start += kBlock) {
      const std::uint64_t length = std::min(kBlock, n - start);
      const Read atStart = operand;
      unsigned faults = 0;
      for (std::uint64_t j = 0; j < length; ++j) block[j] = Op::apply(operand.next(), faults);
      if (faults != 0) [[unlikely]] {
        operand = atStart;
        for (std::uint64_t j = 0; j < length; ++j) {
          unsigned elementFaults = 0;
          const Out value = Op::apply(operand.next(), elementFaults);
          if (elementFaults != 0) return faultOf(elementFaults);
          out[start + j] = value;
        }
      }
      std::memcpy(static_cast<void*>(out + start), block, length * sizeof(Out));
    }
    return KernelFault::none;
  }
}

// Element-wise operands (each read at e mod its count): the aligned and
// broadcast shapes get loops of their own, anything else the cyclic reader.
template <class Op, class L, class R>
KernelFault runElementWise(const L* left, std::uint64_t leftCount, const R* right, std::uint64_t rightCount,
                           typename Op::Out* out, std::uint64_t n) noexcept {
  if (leftCount == n && rightCount == n) {
    return runBinary<Op>(AlignedRead<L>{left}, AlignedRead<R>{right}, out, n);
  }
  if (leftCount == n && rightCount == 1) {
    return runBinary<Op>(AlignedRead<L>{left}, BroadcastRead<R>{right[0]}, out, n);
  }
  if (leftCount == 1 && rightCount == n) {
    return runBinary<Op>(BroadcastRead<L>{left[0]}, AlignedRead<R>{right}, out, n);
  }
  if (leftCount == 1 && rightCount == 1) {
    return runBinary<Op>(BroadcastRead<L>{left[0]}, BroadcastRead<R>{right[0]}, out, n);
  }
  return runBinary<Op>(CyclicRead<L>{left, leftCount}, CyclicRead<R>{right, rightCount}, out, n);
}

template <class Op, class T>
KernelFault runElementWise(const T* operand, std::uint64_t count, typename Op::Out* out, std::uint64_t n) noexcept {
  if (count == n) return runUnary<Op>(AlignedRead<T>{operand}, out, n);
  if (count == 1) return runUnary<Op>(BroadcastRead<T>{operand[0]}, out, n);
  return runUnary<Op>(CyclicRead<T>{operand, count}, out, n);
}

}  // namespace keelo::kernel_loops

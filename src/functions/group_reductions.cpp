/*
 * Reduces groups of elements to one value each. The sum and range kernels hand a small reduction
 * to a shared loop, which checks the argument's shape, locates each group and stores its value;
 * the row count needs no elements and runs on its own. The find functions choose the instantiation
 * for the element types and return a null pointer for combinations they refuse.
 */
#include "functions/group_reductions.hpp"

#include <limits>

#include "functions/kernel_support.hpp"
#include "platform/panic.hpp"

namespace keelo::functions {
namespace {

// Calls reduce(group pointer, n) -> (fault, value) for every result element
// and stores the value; stops at the first fault.
template <class T, class R, class Reduce>
KernelFault forEachGroup(std::span<const ValueView> args, const ResultView& result, Reduce&& reduce) noexcept {
  KEELO_CHECK(args.size() == 1, "a group reduction received another number of arguments than one");
  const ValueView& arg = args[0];
  // An empty result returns before the shape test, so no groupShape fault can arise from it.
  if (result.count == 0) return KernelFault::none;
  const std::uint64_t n = arg.rows;
  std::uint64_t stride = 0;
  // The stride sets where group e begins: with stride 3, group 2 starts at element 6. A stride of
  // 0 lets every result element reduce the same group.
  if (!groupStride(arg, n, result.count, stride)) return KernelFault::groupShape;
  const T* data = arg.as<T>();
  R* out = result.as<R>();
  for (std::uint64_t e = 0; e < result.count; ++e) {
    R value{};
    // A false return from reduce means overflow and nothing else, and that group's value is then
    // not stored.
    if (!reduce(data + e * stride, n, value)) return KernelFault::overflow;
    out[e] = value;
  }
  return KernelFault::none;
}

template <class R, class V>
KernelFault sumKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  return forEachGroup<V, R>(args, result, [](const V* group, std::uint64_t n, R& total) {
    total = R{};
    if constexpr (isFloatElement<R>) {
      for (std::uint64_t j = 0; j < n; ++j) total += castValue<R>(group[j]);
      return true;
    } else {
      bool fits = true;
      // Once fits is false it stays false, so a partial sum outside the type is a fault even if
      // later elements bring it back: 2147483647, 1, -5 in i32 fails. The loop still runs to the
      // end of the group.
      for (std::uint64_t j = 0; j < n; ++j) fits &= addChecked(total, castValue<R>(group[j]));
      return fits;
    }
  });
}

// Without a specialisation, numeric_limits gives a value-initialised T, so Date takes the limits
// of its 64-bit count. lowest() matters for floats: min() is the smallest positive normal value,
// which would beat every element of a group such as -3, -2.
template <class T>
constexpr T lowestValue() noexcept {
  if constexpr (std::is_same_v<T, Date>) return static_cast<Date>(std::numeric_limits<std::int64_t>::lowest());
  else return std::numeric_limits<T>::lowest();
}
template <class T>
constexpr T highestValue() noexcept {
  if constexpr (std::is_same_v<T, Date>) return static_cast<Date>(std::numeric_limits<std::int64_t>::max());
  else return std::numeric_limits<T>::max();
}

template <Extreme Which, class T>
KernelFault rangeKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  return forEachGroup<T, T>(args, result, [](const T* group, std::uint64_t n, T& acc) {
    if constexpr (std::is_same_v<T, bool>) {
      // max: any true; min: all true.
      acc = Which == Extreme::min;
      for (std::uint64_t j = 0; j < n; ++j) {
        if constexpr (Which == Extreme::max) acc = acc | group[j];
        else acc = acc & group[j];
      }
    } else {
      // A NaN compares false and so never replaces the accumulator.
      acc = Which == Extreme::max ? lowestValue<T>() : highestValue<T>();
      // A group of nothing but NaN therefore yields the start value, just as an empty one does.
      for (std::uint64_t j = 0; j < n; ++j) {
        const T v = group[j];
        if constexpr (Which == Extreme::max) acc = v > acc ? v : acc;
        else acc = v < acc ? v : acc;
      }
    }
    return true;
  });
}

KernelFault rowsKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  KEELO_CHECK(args.size() == 1, "$rows received another number of arguments than one");
  const std::uint64_t rows = args[0].rows;
  // The length only has to fit i32 when there is an element to write it to.
  if (result.count != 0 && !castFits<std::int32_t>(rows)) return KernelFault::conversion;
  const std::int32_t value = castValue<std::int32_t>(rows);
  std::int32_t* out = result.as<std::int32_t>();
  for (std::uint64_t e = 0; e < result.count; ++e) out[e] = value;
  return KernelFault::none;
}

}  // namespace

Kernel findSumKernel(DataType result, DataType arg) noexcept {
  if (result == DataType::string || result == DataType::boolean) return nullptr;
  if (arg != result && arg != DataType::boolean) return nullptr;
  return pickNumeric(result, [&](auto r) -> Kernel {
    using R = typename decltype(r)::type;
    // The generic lambda is compiled for bool as well, although a boolean result was refused
    // above; this branch keeps a bool sum from being instantiated.
    if constexpr (std::is_same_v<R, bool>) {
      return nullptr;
    } else {
      if (arg == DataType::boolean) return &sumKernel<R, bool>;
      return &sumKernel<R, R>;
    }
  });
}

Kernel findRangeKernel(Extreme extreme, DataType result, DataType arg) noexcept {
  if (arg != result) return nullptr;
  return pickNumeric(result, [&](auto t) -> Kernel {
    using T = typename decltype(t)::type;
    // The extreme is known only at run time but is a template argument of the kernel, so each
    // value needs its own branch.
    if (extreme == Extreme::max) return &rangeKernel<Extreme::max, T>;
    return &rangeKernel<Extreme::min, T>;
  });
}

Kernel findRowsKernel(DataType result) noexcept {
  return result == DataType::i32 ? &rowsKernel : nullptr;
}

}  // namespace keelo::functions

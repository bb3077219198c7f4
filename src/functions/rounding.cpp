#include "functions/rounding.hpp"

#include <cmath>

#include "functions/kernel_support.hpp"

namespace keelo::functions {
namespace {

template <RoundingDirection Direction, class T>
T rounded(T x) noexcept {
  if constexpr (!isFloatElement<T>) {
    return x;
  } else if constexpr (Direction == RoundingDirection::down) {
    return std::floor(x);
  } else {
    return std::ceil(x);
  }
}

template <RoundingDirection Direction, class T>
KernelFault roundingKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  return withElementwiseReaders<T>(args, result.count, [&](auto values) {
    std::int32_t* out = result.as<std::int32_t>();
    // The range test is folded into a flag so that the loop stays a loop the
    // compiler can vectorise; castValue saturates, so nothing undefined is
    // computed for the elements that fail.
    bool fits = true;
    for (std::uint64_t e = 0; e < result.count; ++e) {
      const T x = rounded<Direction>(values.at(e));
      values.next();
      fits &= castFits<std::int32_t>(x);
      out[e] = castValue<std::int32_t>(x);
    }
    return fits ? KernelFault::none : KernelFault::conversion;
  });
}

}  // namespace

Kernel findRoundingKernel(RoundingDirection direction, DataType result, DataType arg) noexcept {
  if (result != DataType::i32) return nullptr;
  return pickNumeric(arg, [&](auto t) -> Kernel {
    using T = typename decltype(t)::type;
    if (direction == RoundingDirection::down) return &roundingKernel<RoundingDirection::down, T>;
    return &roundingKernel<RoundingDirection::up, T>;
  });
}

}  // namespace keelo::functions

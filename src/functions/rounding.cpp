#include "functions/rounding.hpp"

#include "functions/kernel_support.hpp"

namespace keelo::functions {
namespace {

// A float rounded toward -inf / +inf into i32, with whether it fits.
// Rounding is exact in any precision, so an f32 is widened without changing
// the result; truncating and then stepping by one keeps the loop free of
// library calls, and the range test comes first so that the truncation is
// always defined (NaN fails it).
template <RoundingDirection Direction>
std::int32_t roundFloat(double x, bool& fits) noexcept {
  const bool inRange = Direction == RoundingDirection::down ? (x >= -2147483648.0) & (x < 2147483648.0)
                                                            : (x > -2147483649.0) & (x <= 2147483647.0);
  fits &= inRange;
  const double value = inRange ? x : 0.0;
  std::int32_t whole = static_cast<std::int32_t>(value);
  if constexpr (Direction == RoundingDirection::down) {
    whole -= static_cast<double>(whole) > value;
  } else {
    whole += static_cast<double>(whole) < value;
  }
  return whole;
}

template <RoundingDirection Direction, class T>
KernelFault roundingKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  return withElementwiseReaders<T>(args, result.count, [&](auto values) {
    std::int32_t* out = result.as<std::int32_t>();
    // The range test is folded into a flag so that the loop stays a loop the
    // compiler can vectorise; nothing undefined is computed for the elements
    // that fail.
    bool fits = true;
    for (std::uint64_t e = 0; e < result.count; ++e) {
      const T x = values.at(e);
      values.next();
      if constexpr (isFloatElement<T>) {
        out[e] = roundFloat<Direction>(static_cast<double>(x), fits);
      } else {
        // Integers, dates and bools are whole already.
        fits &= castFits<std::int32_t>(x);
        out[e] = castValue<std::int32_t>(x);
      }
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

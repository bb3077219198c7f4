/*
 * Computes an element-wise remainder whose sign rule depends on the promoted type. The finder
 * accepts a result type only if it equals the promotion of the two argument types, which the
 * kernel derives again as R. Floats take the fmod path and raise no fault; integers and dates go
 * through a carrier type and stop at the first faulty element.
 */
#include "functions/modulo.hpp"

#include <cmath>
#include <limits>

#include "functions/kernel_support.hpp"

namespace keelo::functions {
namespace {

template <class R>
R floatModulo(R x, R y) noexcept {
  R r = std::fmod(x, y);
  // For x = -4, y = 2 the first fmod gives a zero, adding y gives 2, and the second fmod brings
  // that back to 0.
  if (x < 0) r = std::fmod(r + y, y);
  return r;
}

template <class A, class B>
KernelFault modKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  using R = Promoted<A, B>;
  return withElementwiseReaders<A, B>(args, result.count, [&](auto dividends, auto divisors) {
    R* out = result.as<R>();
    for (std::uint64_t e = 0; e < result.count; ++e) {
      const A a = dividends.at(e);
      const B b = divisors.at(e);
      dividends.next();
      divisors.next();
      if constexpr (isFloatElement<R>) {
        // Every value converts into a float type.
        out[e] = floatModulo(castValue<R>(a), castValue<R>(b));
      } else {
        if (!(castFits<R>(a) && castFits<R>(b))) return KernelFault::conversion;
        using C = conv_detail::CarrierT<R>;
        const C x = conv_detail::toCarrier(castValue<R>(a));
        const C y = conv_detail::toCarrier(castValue<R>(b));
        if (y == 0) return KernelFault::divisionByZero;
        if constexpr (std::is_signed_v<C>) {
          // The quotient would not fit in C, which makes the % below undefined, so this test must
          // come first.
          if (x == std::numeric_limits<C>::min() && y == -1) return KernelFault::overflow;
          C r = x % y;
          // C++ truncates: 7 % -2 is 1, whose sign differs from the divisor's, so adding -2 gives
          // -1. A zero remainder, as in 6 % -2, stays as it is.
          if (r != 0 && ((r < 0) != (y < 0))) r += y;
          out[e] = conv_detail::fromCarrier<R>(r);
        } else {
          out[e] = x % y;
        }
      }
    }
    return KernelFault::none;
  });
}

}  // namespace

Kernel findModKernel(DataType result, DataType dividend, DataType divisor) noexcept {
  if (dividend == DataType::string || divisor == DataType::string) return nullptr;
  if (result != promoteTypes(dividend, divisor)) return nullptr;
  return pickNumeric(dividend, [&](auto a) {
    return pickNumeric(divisor, [&](auto b) -> Kernel {
      return &modKernel<typename decltype(a)::type, typename decltype(b)::type>;
    });
  });
}

}  // namespace keelo::functions

/*
 * Computes the smaller or larger of two arguments, element by element. The finder checks the type
 * combination and returns a kernel instance fixed for the extreme, both argument types and the
 * result type. That kernel converts each pair to the result type before comparing, so the
 * comparison never mixes types.
 */
#include "functions/min_max.hpp"

#include <cmath>

#include "functions/kernel_support.hpp"

namespace keelo::functions {
namespace {

template <Extreme Which, class R>
R pick(R x1, R x2) noexcept {
  if constexpr (isFloatElement<R>) {
    // Only x2 needs a test: when x1 is NaN the comparison below is false and x2 is returned. Equal
    // values also fall through to x2, so min(+0, -0) gives -0 and the operand order matters.
    if (x2 != x2) return x1;  // NaN
    if constexpr (Which == Extreme::min) return x1 < x2 ? x1 : x2;
    else return x1 > x2 ? x1 : x2;
  } else {
    if constexpr (Which == Extreme::min) return x2 < x1 ? x2 : x1;
    else return x2 > x1 ? x2 : x1;
  }
}

template <Extreme Which, class A, class B, class R>
KernelFault minMaxKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  return withElementwiseReaders<A, B>(args, result.count, [&](auto firsts, auto seconds) {
    R* out = result.as<R>();
    bool fits = true;
    for (std::uint64_t e = 0; e < result.count; ++e) {
      const A a = firsts.at(e);
      const B b = seconds.at(e);
      firsts.next();
      seconds.next();
      // A value that does not fit only clears the flag; the loop runs on, so on a conversion fault
      // the result has still been written throughout.
      fits &= castFits<R>(a) & castFits<R>(b);
      if constexpr (std::is_same_v<R, bool>) {
        out[e] = Which == Extreme::min ? (a && b) : (a || b);
      } else {
        out[e] = pick<Which>(castValue<R>(a), castValue<R>(b));
      }
    }
    return fits ? KernelFault::none : KernelFault::conversion;
  });
}

template <class A, class B>
Kernel minMaxFor(Extreme extreme) noexcept {
  using R = Promoted<A, B>;
  if (extreme == Extreme::min) return &minMaxKernel<Extreme::min, A, B, R>;
  return &minMaxKernel<Extreme::max, A, B, R>;
}

}  // namespace

Kernel findMinMaxKernel(Extreme extreme, DataType result, DataType first, DataType second) noexcept {
  if (first == DataType::string || second == DataType::string) return nullptr;
  // A bool result is settled here, without consulting the promotion, and is bound only for two
  // bool arguments.
  if (result == DataType::boolean) {
    if (first != DataType::boolean || second != DataType::boolean) return nullptr;
    if (extreme == Extreme::min) return &minMaxKernel<Extreme::min, bool, bool, bool>;
    return &minMaxKernel<Extreme::max, bool, bool, bool>;
  }
  if (result != promoteTypes(first, second)) return nullptr;
  return pickNumeric(first, [&](auto a) {
    return pickNumeric(second, [&](auto b) -> Kernel {
      return minMaxFor<typename decltype(a)::type, typename decltype(b)::type>(extreme);
    });
  });
}

}  // namespace keelo::functions

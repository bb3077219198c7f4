/*
 * Chooses between two branch values for each result element according to a condition. The finder
 * separates string branches, which must both be strings, from numeric ones, which must promote to
 * the result type. One kernel template serves both: strings are copied as cells, numbers are
 * converted.
 */
#include "functions/select.hpp"

#include "functions/kernel_support.hpp"

namespace keelo::functions {
namespace {

template <class C, class T, class F>
KernelFault ifKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  // With three arguments there is no mixed aligned and broadcast loop: unless all three counts
  // equal the result's, all are read through wrapping readers, and a literal's index returns to 0
  // after every step.
  return withElementwiseReaders<C, T, F>(args, result.count, [&](auto conditions, auto ifTrue, auto ifFalse) {
    if constexpr (std::is_same_v<T, StringCell>) {
      StringCell* out = result.as<StringCell>();
      for (std::uint64_t e = 0; e < result.count; ++e) {
        const StringCell& chosen = castValue<bool>(conditions.at(e)) ? ifTrue.at(e) : ifFalse.at(e);
        // A branch may share its storage with the result; the address test then skips assigning a
        // cell to itself.
        if (&chosen != &out[e]) out[e] = chosen;
        conditions.next();
        ifTrue.next();
        ifFalse.next();
      }
      return KernelFault::none;
    } else {
      using R = Promoted<T, F>;
      R* out = result.as<R>();
      bool fits = true;
      for (std::uint64_t e = 0; e < result.count; ++e) {
        const bool condition = castValue<bool>(conditions.at(e));
        const T x = ifTrue.at(e);
        const F y = ifFalse.at(e);
        conditions.next();
        ifTrue.next();
        ifFalse.next();
        // Both branches are tested without short-circuiting, and a misfit is reported only after
        // the whole loop has run.
        fits &= castFits<R>(x) & castFits<R>(y);
        out[e] = condition ? castValue<R>(x) : castValue<R>(y);
      }
      return fits ? KernelFault::none : KernelFault::conversion;
    }
  });
}

}  // namespace

Kernel findIfKernel(DataType result, DataType condition, DataType ifTrue, DataType ifFalse) noexcept {
  if (ifTrue == DataType::string || ifFalse == DataType::string) {
    if (ifTrue != ifFalse || result != DataType::string) return nullptr;
    return pickNumeric(condition, [](auto c) -> Kernel {
      return &ifKernel<typename decltype(c)::type, StringCell, StringCell>;
    });
  }
  if (result != promoteTypes(ifTrue, ifFalse)) return nullptr;
  // The pickers nest, one per argument, so a string condition yields nullptr at the outermost
  // level.
  return pickNumeric(condition, [&](auto c) {
    return pickNumeric(ifTrue, [&](auto t) {
      return pickNumeric(ifFalse, [&](auto f) -> Kernel {
        return &ifKernel<typename decltype(c)::type, typename decltype(t)::type, typename decltype(f)::type>;
      });
    });
  });
}

}  // namespace keelo::functions

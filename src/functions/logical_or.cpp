#include "functions/logical_or.hpp"

#include "functions/kernel_support.hpp"
#include "platform/panic.hpp"

namespace keelo::functions {
namespace {

// The aligned rule for an argument with more than one row (or a count that
// is neither 1 nor R): walks p(e) = (e*n + e mod n) mod m without dividing.
// From e to e+1, e*n + e mod n grows by n + 1, or by 1 where e+1 is a
// multiple of n; both steps are taken mod m once.
template <class T>
struct AlignedRuleReader {
  const T* data;
  std::uint64_t rows;      // n
  std::uint64_t count;     // m
  std::uint64_t longStep;  // (n + 1) mod m
  std::uint64_t shortStep; // 1 mod m
  std::uint64_t position = 0;
  std::uint64_t inRow = 0;  // e mod n

  AlignedRuleReader(const T* d, std::uint64_t n, std::uint64_t m) noexcept
      : data(d), rows(n), count(m), longStep(n % m == m - 1 ? 0 : n % m + 1), shortStep(m == 1 ? 0 : 1) {}

  const T& at(std::uint64_t) const noexcept { return data[position]; }
  void next() noexcept {
    std::uint64_t step = longStep;
    if (++inRow == rows) {
      inRow = 0;
      step = shortStep;
    }
    // position + step mod m, with position, step < m.
    position = position >= count - step ? position - (count - step) : position + step;
  }
};

template <class A, class B, class RA, class RB>
KernelFault orLoop(RA firsts, RB seconds, bool* out, std::uint64_t count) noexcept {
  for (std::uint64_t e = 0; e < count; ++e) {
    const bool truth = castValue<bool>(seconds.at(e)) | castValue<bool>(firsts.at(e));
    firsts.next();
    seconds.next();
    out[e] = truth;
  }
  return KernelFault::none;
}

// The aligned rule reads a one-element argument at 0 and an argument of one
// row per result element at e: the element-wise readers' broadcast and
// aligned cases.
inline bool readsLikeElementwise(const ValueView& arg, std::uint64_t resultCount) noexcept {
  return arg.count == 1 || (arg.rows == 1 && arg.count == resultCount);
}

template <class A, class B>
KernelFault orKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  KEELO_CHECK(args.size() == 2, "$or received another number of arguments than two");
  const std::uint64_t count = result.count;
  if (count == 0) return KernelFault::none;
  for (std::size_t i = 0; i < 2; ++i) {
    if (args[i].count == 0 || args[i].rows == 0) return KernelFault::emptyArgument;
  }
  bool* out = result.as<bool>();
  if (readsLikeElementwise(args[0], count) && readsLikeElementwise(args[1], count)) {
    return withElementwiseReaders<A, B>(args, count, [&](auto firsts, auto seconds) {
      return orLoop<A, B>(firsts, seconds, out, count);
    });
  }
  return orLoop<A, B>(AlignedRuleReader<A>(args[0].as<A>(), args[0].rows, args[0].count),
                      AlignedRuleReader<B>(args[1].as<B>(), args[1].rows, args[1].count), out, count);
}

}  // namespace

Kernel findOrKernel(DataType result, DataType first, DataType second) noexcept {
  if (result != DataType::boolean) return nullptr;
  return pickNumeric(first, [&](auto a) {
    return pickNumeric(second, [&](auto b) -> Kernel {
      return &orKernel<typename decltype(a)::type, typename decltype(b)::type>;
    });
  });
}

}  // namespace keelo::functions

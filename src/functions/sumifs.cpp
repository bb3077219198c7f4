/*
 * Sums values group by group over the rows that the conditions select. findSumifsKernel settles
 * the types and returns a pointer to the matching sumifsKernel instance, or null for a combination
 * it does not take. The kernel checks the argument shapes before it reads a value, then writes one
 * total per group.
 */
#include "functions/sumifs.hpp"

#include "functions/condition_scan.hpp"
#include "functions/kernel_support.hpp"
#include "platform/panic.hpp"

namespace keelo::functions {
namespace {

template <class R, class V>
KernelFault sumifsKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  KEELO_CHECK(args.size() >= 2, "a conditional kernel received no condition");
  // An empty result succeeds before the shapes are looked at.
  if (result.count == 0) return KernelFault::none;
  const ValueView& values = args[0];
  const std::span<const ValueView> conditions = args.subspan(1);
  const std::uint64_t n = values.rows;
  std::uint64_t needed = 0;
  std::uint64_t valueStride = 0;
  // The row total over all groups: 3 groups of 4 rows need 12. A product past 64 bits is a shape
  // fault instead of wrapping.
  if (__builtin_mul_overflow(n, result.count, &needed) || !groupStride(values, n, result.count, valueStride) ||
      !conditionShapesFit(conditions, needed, n)) {
    return KernelFault::groupShape;
  }
  const V* data = values.as<V>();
  R* out = result.as<R>();
  for (std::uint64_t e = 0; e < result.count; ++e) {
    R total{};
    bool fits = true;
    forEachMatchingRow(conditions, needed, e, n, [&](std::uint64_t j) {
      const R x = castValue<R>(data[e * valueStride + j]);
      if constexpr (isFloatElement<R>) {
        total += x;
      } else {
        fits = addChecked(total, x);
      }
      return fits;
    });
    // The totals of earlier groups are already written when a later one overflows.
    if (!fits) return KernelFault::overflow;
    out[e] = total;
  }
  return KernelFault::none;
}

}  // namespace

Kernel findSumifsKernel(DataType result, DataType values, std::span<const DataType> conditions) noexcept {
  if (conditions.empty() || result == DataType::string || result == DataType::boolean) return nullptr;
  if (values != result && values != DataType::boolean) return nullptr;
  for (DataType condition : conditions) {
    if (condition == DataType::string) return nullptr;
  }
  return pickNumeric(result, [&](auto r) -> Kernel {
    using R = typename decltype(r)::type;
    // The run-time test above already refuses boolean; this branch keeps the kernel from being
    // instantiated for bool.
    if constexpr (std::is_same_v<R, bool>) {
      return nullptr;
    } else {
      if (values == DataType::boolean) return &sumifsKernel<R, bool>;
      return &sumifsKernel<R, R>;
    }
  });
}

}  // namespace keelo::functions

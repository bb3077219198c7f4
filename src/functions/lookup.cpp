/*
 * Copies, for each result element, the value at the first row of its group whose conditions all
 * hold. The finder settles the types and picks the instance for the value type; the kernel settles
 * the group shapes once, before any row is read, then scans group by group.
 */
#include "functions/lookup.hpp"

#include "functions/condition_scan.hpp"
#include "functions/kernel_support.hpp"
#include "platform/panic.hpp"

namespace keelo::functions {
namespace {

template <class T>
KernelFault lookupKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  KEELO_CHECK(args.size() >= 2, "a conditional kernel received no condition");
  if (result.count == 0) return KernelFault::none;
  const ValueView& values = args[0];
  const std::span<const ValueView> conditions = args.subspan(1);
  const std::uint64_t n = values.rows;
  std::uint64_t needed = 0;
  std::uint64_t valueStride = 0;
  // With n = 3 and two results, needed is 6: six values give stride 3, so row 2 of group 1 is
  // data[5]; three values forming one group give stride 0 and data[2].
  if (__builtin_mul_overflow(n, result.count, &needed) || !groupStride(values, n, result.count, valueStride) ||
      !conditionShapesFit(conditions, needed, n)) {
    return KernelFault::groupShape;
  }
  const T* data = values.as<T>();
  T* out = result.as<T>();
  for (std::uint64_t e = 0; e < result.count; ++e) {
    // Copied out before the store: the result may share its storage with an
    // argument.
    T found{};
    forEachMatchingRow(conditions, needed, e, n, [&](std::uint64_t j) {
      found = data[e * valueStride + j];
      return false;
    });
    out[e] = found;
  }
  return KernelFault::none;
}

}  // namespace

Kernel findLookupKernel(DataType result, DataType values, std::span<const DataType> conditions) noexcept {
  // Values are stored unconverted, so the two types must be equal.
  if (result != values || conditions.empty()) return nullptr;
  for (DataType condition : conditions) {
    if (condition == DataType::string) return nullptr;
  }
  return pickElementType(values, [](auto t) -> Kernel { return &lookupKernel<typename decltype(t)::type>; });
}

}  // namespace keelo::functions

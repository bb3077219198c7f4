// Comparison kernels: numbers compared as f64 by IEEE rules, strings by
// their text; one element operation per operator and type pair, run by the
// shape loops of kernel_loops.hpp.

#include <array>
#include <type_traits>
#include <utility>

#include "columns/conversions.hpp"
#include "eval/arithmetic.hpp"
#include "eval/kernel_loops.hpp"

namespace keelo {

namespace {

using namespace kernel_loops;

template <ComparisonOp op, class L, class R>
struct CompareElement {
  using Out = bool;
  static constexpr bool kCanFault = false;

  static bool apply(const L& a, const R& b, unsigned&) noexcept {
    if constexpr (std::is_same_v<L, StringCell>) {
      static_assert(op == ComparisonOp::eq && std::is_same_v<R, StringCell>);
      return a.text() == b.text();
    } else {
      // Integers beyond 53 bits compare through their nearest double.
      const double x = castValue<double>(a);
      const double y = castValue<double>(b);
      if constexpr (op == ComparisonOp::gt) {
        return x > y;
      } else if constexpr (op == ComparisonOp::lt) {
        return x < y;
      } else if constexpr (op == ComparisonOp::eq) {
        return x == y;
      } else if constexpr (op == ComparisonOp::gte) {
        return x >= y;
      } else if constexpr (op == ComparisonOp::lte) {
        return x <= y;
      } else {
        return x != y;
      }
    }
  }
};

template <ComparisonOp op, DataType LeftType, DataType RightType>
KernelFault comparisonKernel(std::span<const ValueView> args, const ResultView& result) noexcept {
  using L = Element<LeftType>;
  using R = Element<RightType>;
  using Op = CompareElement<op, L, R>;
  KEELO_CHECK(args.size() == 2, "comparison kernel called without two operands");
  const ValueView& left = args[0];
  const ValueView& right = args[1];
  const std::uint64_t count = result.count;
  const std::uint64_t n = result.rows;
  if (count == 0) return KernelFault::none;
  if (left.count == 0 || right.count == 0) return KernelFault::emptyArgument;
  KEELO_CHECK(n != 0 && left.rows != 0 && right.rows != 0, "comparison over a first axis of length 0");
  bool* out = result.as<bool>();
  const L* l = left.as<L>();
  const R* r = right.as<R>();
  // Whole-operand shapes: element e, or the one element, for every e.
  const bool leftAligned = left.count == count && left.rows == n;
  const bool rightAligned = right.count == count && right.rows == n;
  const bool leftSingle = left.count == 1;
  const bool rightSingle = right.count == 1;
  if (leftAligned && rightAligned) return runBinary<Op>(AlignedRead<L>{l}, AlignedRead<R>{r}, out, count);
  if (leftAligned && rightSingle) return runBinary<Op>(AlignedRead<L>{l}, BroadcastRead<R>{r[0]}, out, count);
  if (leftSingle && rightAligned) return runBinary<Op>(BroadcastRead<L>{l[0]}, AlignedRead<R>{r}, out, count);
  if (leftSingle && rightSingle) return runBinary<Op>(BroadcastRead<L>{l[0]}, BroadcastRead<R>{r[0]}, out, count);
  return runBinary<Op>(GroupedRead<L>{l, left.count, left.rows, n}, GroupedRead<R>{r, right.count, right.rows, n},
                       out, count);
}

constexpr std::size_t kOpCount = 6;

template <std::size_t Index>
constexpr Kernel comparisonEntry() noexcept {
  constexpr auto op = static_cast<ComparisonOp>(Index / (kDataTypeCount * kDataTypeCount));
  constexpr auto left = static_cast<DataType>(Index / kDataTypeCount % kDataTypeCount);
  constexpr auto right = static_cast<DataType>(Index % kDataTypeCount);
  constexpr bool leftString = left == DataType::string;
  constexpr bool rightString = right == DataType::string;
  if constexpr (leftString && rightString && op == ComparisonOp::eq) {
    return &comparisonKernel<op, left, right>;
  } else if constexpr (leftString || rightString) {
    return nullptr;
  } else {
    return &comparisonKernel<op, left, right>;
  }
}

template <std::size_t... Index>
constexpr auto makeComparisonTable(std::index_sequence<Index...>) noexcept {
  return std::array<Kernel, sizeof...(Index)>{comparisonEntry<Index>()...};
}

constexpr auto kComparisonKernels =
    makeComparisonTable(std::make_index_sequence<kOpCount * kDataTypeCount * kDataTypeCount>{});

}  // namespace

Kernel findComparisonKernel(ComparisonOp op, DataType left, DataType right) noexcept {
  const auto opIndex = static_cast<std::size_t>(op);
  const auto leftIndex = static_cast<std::size_t>(left);
  const auto rightIndex = static_cast<std::size_t>(right);
  if (opIndex >= kOpCount || leftIndex >= kDataTypeCount || rightIndex >= kDataTypeCount) return nullptr;
  return kComparisonKernels[(opIndex * kDataTypeCount + leftIndex) * kDataTypeCount + rightIndex];
}

}  // namespace keelo

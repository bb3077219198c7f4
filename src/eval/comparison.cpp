// Comparison kernels: numbers compared as f64 by IEEE rules, strings by
// their text; one element operation per operator and type pair, run by the
// shape loops of kernel_loops.hpp.

#include <algorithm>
#include <array>
#include <cstring>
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
      // Equal texts up to the first NUL of either cell; stops at once at the
      // first difference, without measuring both texts first.
      return std::strncmp(a.bytes.data(), b.bytes.data(), StringCell::kSize) == 0;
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

// Operand positions for one parent combination q of the result: with
// base = (q*rows) mod count, a single value at base when the operand has one
// row per combination (or one element), else the run base + k.
struct Slices {
  std::uint64_t count;
  std::uint64_t rows;
  std::uint64_t step = rows % count;  // base of q + 1 minus base of q, mod count
  std::uint64_t base = 0;

  bool single() const noexcept { return rows == 1 || count == 1; }
  // Whether the first `length` positions are base, base + 1 ... in storage.
  bool run(std::uint64_t length) const noexcept { return rows >= length && base + length <= count; }
  std::uint64_t at(std::uint64_t k) const noexcept { return (base + k % rows) % count; }
  void advance() noexcept {
    base += step;
    if (base >= count) base -= count;
  }
};

// The operands of a result of n rows per parent combination that neither
// match the result element for element nor hold one value: one loop per
// combination, each operand a run or a single value there.
template <class Op, class L, class R>
KernelFault runGrouped(const L* l, Slices left, const R* r, Slices right, bool* out, std::uint64_t n,
                       std::uint64_t count) noexcept {
  for (std::uint64_t start = 0; start < count; start += n) {
    const std::uint64_t length = std::min(n, count - start);
    bool* o = out + start;
    const bool leftSingle = left.single();
    const bool rightSingle = right.single();
    const bool leftRun = !leftSingle && left.run(length);
    const bool rightRun = !rightSingle && right.run(length);
    if (leftRun && rightSingle) {
      runBinary<Op>(AlignedRead<L>{l + left.base}, BroadcastRead<R>{r[right.base]}, o, length);
    } else if (leftSingle && rightRun) {
      runBinary<Op>(BroadcastRead<L>{l[left.base]}, AlignedRead<R>{r + right.base}, o, length);
    } else if (leftRun && rightRun) {
      runBinary<Op>(AlignedRead<L>{l + left.base}, AlignedRead<R>{r + right.base}, o, length);
    } else if (leftSingle && rightSingle) {
      runBinary<Op>(BroadcastRead<L>{l[left.base]}, BroadcastRead<R>{r[right.base]}, o, length);
    } else {
      // Shapes the type rules do not produce (an operand whose slice wraps
      // around its storage).
      unsigned faults = 0;
      for (std::uint64_t k = 0; k < length; ++k) o[k] = Op::apply(l[left.at(k)], r[right.at(k)], faults);
    }
    left.advance();
    right.advance();
  }
  return KernelFault::none;
}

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
  return runGrouped<Op>(l, Slices{left.count, left.rows}, r, Slices{right.count, right.rows}, out, n, count);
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

#pragma once
// What the special-function kernels share: the promotion of two argument
// types, the readers that walk an argument in step with the result, and the
// selection of a template instance from run-time DataTypes when a kernel is
// bound.
//
// Reading arguments. An element-wise argument is read at e mod its element
// count. Three readers cover that without a division per element: an argument
// with as many elements as the result is read in step (aligned), a
// one-element argument is read once before the loop (broadcast), and any
// other count walks a wrapping index. A kernel is instantiated per reader
// combination, so the aligned and broadcast loops are plain enough to
// vectorise.

#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "columns/column.hpp"
#include "columns/conversions.hpp"
#include "columns/type_promotion.hpp"
#include "columns/value_types.hpp"
#include "columns/value_view.hpp"
#include "platform/panic.hpp"

namespace keelo::functions {

template <class A, class B>
using Promoted = Element<promoteTypes(dataTypeOf<A>, dataTypeOf<B>)>;

template <class T>
inline constexpr bool isFloatElement = std::is_same_v<T, float> || std::is_same_v<T, double>;

// Picks the instance for a run-time DataType: calls pick(std::type_identity<T>)
// for the element type T of `type`. pickNumeric refuses string without
// instantiating pick for it.
template <bool WithString, class F>
Kernel pickType(DataType type, F&& pick) noexcept {
  switch (type) {
    case DataType::f32: return pick(std::type_identity<float>{});
    case DataType::i32: return pick(std::type_identity<std::int32_t>{});
    case DataType::f64: return pick(std::type_identity<double>{});
    case DataType::i64: return pick(std::type_identity<std::int64_t>{});
    case DataType::date: return pick(std::type_identity<Date>{});
    case DataType::string:
      if constexpr (WithString) return pick(std::type_identity<StringCell>{});
      else return nullptr;
    case DataType::boolean: return pick(std::type_identity<bool>{});
    case DataType::usize: return pick(std::type_identity<std::uint64_t>{});
  }
  return nullptr;
}
template <class F>
Kernel pickElementType(DataType type, F&& pick) noexcept {
  return pickType<true>(type, std::forward<F>(pick));
}
template <class F>
Kernel pickNumeric(DataType type, F&& pick) noexcept {
  return pickType<false>(type, std::forward<F>(pick));
}

// --- readers -------------------------------------------------------------

template <class T>
struct AlignedReader {
  const T* data;
  const T& at(std::uint64_t e) const noexcept { return data[e]; }
  void next() noexcept {}
};

template <class T>
struct BroadcastReader {
  T value;
  const T& at(std::uint64_t) const noexcept { return value; }
  void next() noexcept {}
};

template <class T>
struct WrappingReader {
  const T* data;
  std::uint64_t count;
  std::uint64_t index = 0;
  const T& at(std::uint64_t) const noexcept { return data[index]; }
  void next() noexcept {
    if (++index == count) index = 0;
  }
};

inline bool isSimpleShape(const ValueView& arg, std::uint64_t resultCount) noexcept {
  return arg.count == resultCount || arg.count == 1;
}

namespace detail {

template <class T, class F>
KernelFault withSimpleReader(const ValueView& arg, std::uint64_t resultCount, F&& body) {
  if (arg.count == resultCount) return body(AlignedReader<T>{arg.as<T>()});
  return body(BroadcastReader<T>{arg.as<T>()[0]});
}

template <class... Ts, std::size_t... I, class F>
KernelFault withReadersImpl(std::span<const ValueView> args, std::uint64_t resultCount, std::index_sequence<I...>,
                            F&& body) {
  bool aligned = ((args[I].count == resultCount) && ...);
  if (aligned) return body(AlignedReader<Ts>{args[I].template as<Ts>()}...);
  if constexpr (sizeof...(Ts) == 1) {
    if (args[0].count == 1) return body(BroadcastReader<Ts>{args[0].template as<Ts>()[0]}...);
  } else if constexpr (sizeof...(Ts) == 2) {
    // Every mix of aligned and broadcast has a loop of its own.
    using A = std::tuple_element_t<0, std::tuple<Ts...>>;
    using B = std::tuple_element_t<1, std::tuple<Ts...>>;
    if (isSimpleShape(args[0], resultCount) && isSimpleShape(args[1], resultCount)) {
      return withSimpleReader<A>(args[0], resultCount, [&](auto ra) {
        return withSimpleReader<B>(args[1], resultCount, [&](auto rb) { return body(ra, rb); });
      });
    }
  }
  return body(WrappingReader<Ts>{args[I].template as<Ts>(), args[I].count}...);
}

}  // namespace detail

// Calls body(readers...) with one reader per argument, args[i] holding
// elements of Ts[i], chosen by the argument counts against resultCount.
// An argument without elements is refused (nothing can be read at e mod 0);
// with no result elements nothing is read at all.
template <class... Ts, class F>
KernelFault withElementwiseReaders(std::span<const ValueView> args, std::uint64_t resultCount, F&& body) {
  KEELO_CHECK(args.size() == sizeof...(Ts), "a kernel received another number of arguments than it was bound for");
  if (resultCount == 0) return KernelFault::none;
  for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
    if (args[i].count == 0) return KernelFault::emptyArgument;
  }
  return detail::withReadersImpl<Ts...>(args, resultCount, std::index_sequence_for<Ts...>{}, std::forward<F>(body));
}

// Where group e of a group argument starts: at e * rows when the argument
// holds one group per result element (count == R * rows); a one-element
// argument of at most one row, or an argument of exactly one group, is the
// same group for every result element (stride 0).
inline bool groupStride(const ValueView& arg, std::uint64_t groupLength, std::uint64_t resultCount,
                        std::uint64_t& stride) noexcept {
  std::uint64_t needed = 0;
  if (!__builtin_mul_overflow(groupLength, resultCount, &needed) && arg.count == needed) {
    stride = groupLength;
    return true;
  }
  if (arg.count == 1 && groupLength <= 1) {
    stride = 0;
    return true;
  }
  // One group standing for every result element: the evaluator passes a
  // range that is the same under every parent combination only once.
  if (arg.count == groupLength && arg.rows == groupLength) {
    stride = 0;
    return true;
  }
  return false;
}

// Integer addition that reports leaving the type (Date adds its seconds).
template <class T>
bool addChecked(T& total, T x) noexcept {
  if constexpr (std::is_same_v<T, Date>) {
    std::int64_t sum = 0;
    bool overflow = __builtin_add_overflow(static_cast<std::int64_t>(total), static_cast<std::int64_t>(x), &sum);
    total = static_cast<Date>(sum);
    return !overflow;
  } else {
    return !__builtin_add_overflow(total, x, &total);
  }
}

}  // namespace keelo::functions

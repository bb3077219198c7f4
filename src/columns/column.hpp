#pragma once
// A value of any of the eight value types: one NdArray together with its
// DataType. The variant's index is the DataType's value, so the type switch
// is the variant's own dispatch. Move-only, like its array.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "columns/nd_array.hpp"
#include "columns/value_types.hpp"
#include "error/error.hpp"
#include "platform/panic.hpp"

namespace keelo {

template <DataType D>
using ArrayOf = NdArray<Element<D>>;

// A DataType as a compile-time value, handed to the callbacks of
// dispatchDataType: `[](auto tag) { using T = Element<decltype(tag)::value>; }`.
template <DataType D>
using DataTypeTag = std::integral_constant<DataType, D>;

// The DataType whose element type is T.
template <class T>
inline constexpr DataType dataTypeOf = [] {
  if constexpr (std::is_same_v<T, float>) return DataType::f32;
  else if constexpr (std::is_same_v<T, std::int32_t>) return DataType::i32;
  else if constexpr (std::is_same_v<T, double>) return DataType::f64;
  else if constexpr (std::is_same_v<T, std::int64_t>) return DataType::i64;
  else if constexpr (std::is_same_v<T, Date>) return DataType::date;
  else if constexpr (std::is_same_v<T, StringCell>) return DataType::string;
  else if constexpr (std::is_same_v<T, bool>) return DataType::boolean;
  else {
    static_assert(std::is_same_v<T, std::uint64_t>, "not an element type");
    return DataType::usize;
  }
}();

// Calls f(DataTypeTag<D>{}) for the run-time type; one switch per call.
template <class F>
decltype(auto) dispatchDataType(DataType type, F&& f) {
  switch (type) {
    case DataType::f32: return std::forward<F>(f)(DataTypeTag<DataType::f32>{});
    case DataType::i32: return std::forward<F>(f)(DataTypeTag<DataType::i32>{});
    case DataType::f64: return std::forward<F>(f)(DataTypeTag<DataType::f64>{});
    case DataType::i64: return std::forward<F>(f)(DataTypeTag<DataType::i64>{});
    case DataType::date: return std::forward<F>(f)(DataTypeTag<DataType::date>{});
    case DataType::string: return std::forward<F>(f)(DataTypeTag<DataType::string>{});
    case DataType::boolean: return std::forward<F>(f)(DataTypeTag<DataType::boolean>{});
    case DataType::usize: return std::forward<F>(f)(DataTypeTag<DataType::usize>{});
  }
  panic("DataType value out of range");
}

class Column {
 public:
  using Storage = std::variant<ArrayOf<DataType::f32>, ArrayOf<DataType::i32>, ArrayOf<DataType::f64>,
                               ArrayOf<DataType::i64>, ArrayOf<DataType::date>, ArrayOf<DataType::string>,
                               ArrayOf<DataType::boolean>, ArrayOf<DataType::usize>>;

  // The unsized f32 column.
  Column() noexcept = default;
  template <class T>
  explicit Column(NdArray<T>&& array) noexcept
      : storage_(std::in_place_index<static_cast<std::size_t>(dataTypeOf<T>)>, std::move(array)) {}
  Column(Column&&) noexcept = default;
  Column& operator=(Column&&) noexcept = default;
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  // A column of the type holding the unsized array; allocates nothing.
  static Column unsized(DataType type) noexcept {
    return dispatchDataType(type, [](auto tag) { return Column(ArrayOf<decltype(tag)::value>{}); });
  }
  // A zero-filled column of the type and shape; errors as NdArray::create.
  static Result<Column> create(DataType type, std::span<const std::uint64_t> shape) noexcept {
    return dispatchDataType(type, [&](auto tag) -> Result<Column> {
      auto array = ArrayOf<decltype(tag)::value>::create(shape);
      if (!array) return fail(array.error());
      return Column(std::move(*array));
    });
  }
  static Result<Column> create(DataType type, std::initializer_list<std::uint64_t> shape) noexcept {
    return create(type, std::span<const std::uint64_t>(shape.begin(), shape.size()));
  }

  DataType type() const noexcept { return static_cast<DataType>(storage_.index()); }

  // The typed array; the column must be of that type.
  template <DataType D>
  ArrayOf<D>& array() noexcept {
    KEELO_CHECK(type() == D, "column accessed as another value type");
    return *std::get_if<static_cast<std::size_t>(D)>(&storage_);
  }
  template <DataType D>
  const ArrayOf<D>& array() const noexcept {
    KEELO_CHECK(type() == D, "column accessed as another value type");
    return *std::get_if<static_cast<std::size_t>(D)>(&storage_);
  }
  template <class T>
  NdArray<T>& as() noexcept {
    return array<dataTypeOf<T>>();
  }
  template <class T>
  const NdArray<T>& as() const noexcept {
    return array<dataTypeOf<T>>();
  }
  // The typed array, or null when the column has another type.
  template <class T>
  NdArray<T>* tryAs() noexcept {
    return std::get_if<static_cast<std::size_t>(dataTypeOf<T>)>(&storage_);
  }
  template <class T>
  const NdArray<T>* tryAs() const noexcept {
    return std::get_if<static_cast<std::size_t>(dataTypeOf<T>)>(&storage_);
  }

  // Calls f with the typed array (NdArray<T>&); one dispatch per call.
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(std::forward<F>(f), storage_);
  }
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), storage_);
  }

  std::uint64_t elementCount() const noexcept {
    return visit([](const auto& a) { return a.elementCount(); });
  }
  std::span<const std::uint64_t> shape() const noexcept {
    return visit([](const auto& a) { return a.shape(); });
  }
  bool isUnsized() const noexcept {
    return visit([](const auto& a) { return a.isUnsized(); });
  }
  // Releases the storage; the column keeps its type and becomes unsized.
  void release() noexcept { *this = unsized(type()); }

 private:
  Storage storage_;
};

}  // namespace keelo

#pragma once
// A dense N-dimensional array of one element type, the first axis varying
// fastest: element (i0, i1, ...) lies at i0 + shape0 * (i1 + shape1 * (...)).
// The array owns its elements, its shape and its strides; it is move-only.
// The default-constructed array is the unsized array: no storage, no axes,
// element count 0. It stands for a column that has no cells yet.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "platform/panic.hpp"
#include "platform/zeroed_memory.hpp"

namespace keelo {

template <class T>
class NdArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements are copied as plain bytes");

 public:
  using Element = T;

  NdArray() noexcept = default;
  NdArray(NdArray&& other) noexcept
      : data_(std::move(other.data_)),
        count_(std::exchange(other.count_, 0)),
        shape_(std::move(other.shape_)),
        strides_(std::move(other.strides_)) {
    other.shape_.clear();
    other.strides_.clear();
  }
  NdArray& operator=(NdArray&& other) noexcept {
    if (this != &other) {
      data_ = std::move(other.data_);
      count_ = std::exchange(other.count_, 0);
      shape_ = std::move(other.shape_);
      strides_ = std::move(other.strides_);
      other.shape_.clear();
      other.strides_.clear();
    }
    return *this;
  }
  NdArray(const NdArray&) = delete;
  NdArray& operator=(const NdArray&) = delete;
  ~NdArray() = default;

  // A zero-filled array of the given shape (every element the all-zero value
  // of its type). Errors: Overflow when the shape is empty or the element
  // count or byte size does not fit; OutOfMemory when the storage cannot be
  // had. On an error nothing stays allocated. Logs nothing.
  static Result<NdArray> create(std::span<const std::uint64_t> shape) noexcept {
    return make(shape, nullptr);
  }
  static Result<NdArray> create(std::initializer_list<std::uint64_t> shape) noexcept {
    return make(std::span<const std::uint64_t>(shape.begin(), shape.size()), nullptr);
  }
  // The same with every element set to fill.
  static Result<NdArray> create(std::span<const std::uint64_t> shape, const T& fill) noexcept {
    return make(shape, &fill);
  }
  static Result<NdArray> create(std::initializer_list<std::uint64_t> shape, const T& fill) noexcept {
    return make(std::span<const std::uint64_t>(shape.begin(), shape.size()), &fill);
  }

  bool isUnsized() const noexcept { return shape_.empty(); }
  // The product of the shape; 0 for the unsized array.
  std::uint64_t elementCount() const noexcept { return count_; }
  std::size_t axisCount() const noexcept { return shape_.size(); }
  std::span<const std::uint64_t> shape() const noexcept { return shape_; }
  // Stride k is the product of the lengths of axes 0 to k-1.
  std::span<const std::uint64_t> strides() const noexcept { return strides_; }

  T* data() noexcept { return data_.get(); }
  const T* data() const noexcept { return data_.get(); }
  std::span<T> elements() noexcept { return {data_.get(), static_cast<std::size_t>(count_)}; }
  std::span<const T> elements() const noexcept { return {data_.get(), static_cast<std::size_t>(count_)}; }

  // Checked element access by flat position; hot loops use data() instead.
  T& operator[](std::uint64_t position) noexcept {
    KEELO_CHECK(position < count_, "array position out of range");
    return data_.get()[position];
  }
  const T& operator[](std::uint64_t position) const noexcept {
    KEELO_CHECK(position < count_, "array position out of range");
    return data_.get()[position];
  }

  // The flat position of the element at the given coordinates, one per axis.
  std::uint64_t position(std::span<const std::uint64_t> coordinates) const noexcept {
    KEELO_CHECK(coordinates.size() == shape_.size(), "wrong number of coordinates");
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < shape_.size(); ++k) {
      KEELO_CHECK(coordinates[k] < shape_[k], "coordinate out of range");
      at += coordinates[k] * strides_[k];
    }
    return at;
  }
  std::uint64_t position(std::initializer_list<std::uint64_t> coordinates) const noexcept {
    return position(std::span<const std::uint64_t>(coordinates.begin(), coordinates.size()));
  }

  void fill(const T& value) noexcept {
    T* out = data_.get();
    for (std::uint64_t i = 0; i < count_; ++i) out[i] = value;
  }

 private:
  struct FreeStorage {
    std::size_t bytes = 0;
    void operator()(T* p) const noexcept { platform::releaseZeroed(p, bytes); }
  };

  static Result<NdArray> make(std::span<const std::uint64_t> shape, const T* fill) noexcept {
    if (shape.empty()) return fail(Error::Overflow);
    NdArray array;
    try {
      array.strides_.resize(shape.size());
      array.shape_.assign(shape.begin(), shape.end());
    } catch (const std::bad_alloc&) {
      return fail(Error::OutOfMemory);
    }
    std::uint64_t count = 1;
    for (std::size_t k = 0; k < shape.size(); ++k) {
      array.strides_[k] = count;
      if (__builtin_mul_overflow(count, shape[k], &count)) return fail(Error::Overflow);
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, std::uint64_t{sizeof(T)}, &bytes) ||
        bytes > static_cast<std::uint64_t>(PTRDIFF_MAX)) {
      return fail(Error::Overflow);
    }
    if (count > 0) {
      void* storage = platform::allocateZeroed(static_cast<std::size_t>(bytes));
      if (storage == nullptr) return fail(Error::OutOfMemory);
      array.data_ = std::unique_ptr<T, FreeStorage>(static_cast<T*>(storage),
                                                    FreeStorage{static_cast<std::size_t>(bytes)});
      array.count_ = count;
      if (fill) array.fill(*fill);
    }
    return array;
  }

  std::unique_ptr<T, FreeStorage> data_;
  std::uint64_t count_ = 0;
  std::vector<std::uint64_t> shape_;
  std::vector<std::uint64_t> strides_;
};

}  // namespace keelo

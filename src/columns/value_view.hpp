#pragma once
// What an element kernel sees of its operands and its result for one step:
// a typed element pointer, the element count and the first-axis length.
//
// The table evaluator binds every operator to one kernel when a table is
// compiled and hands it these views at every step; a view over a work column
// or a literal stays valid for the whole table run. Kernels never allocate,
// log or switch on a DataType per element: the types are fixed when the
// kernel is chosen. A result may share its elements with an operand of the
// same type and length, so a kernel reads everything result element e
// depends on before it writes element e.

#include <cstdint>
#include <span>

#include "columns/value_types.hpp"

namespace keelo {

struct ValueView {
  DataType type = DataType::f32;
  const void* data = nullptr;
  std::uint64_t count = 0;  // element count (the product of the shape)
  std::uint64_t rows = 0;   // first-axis length (a group's length)

  template <class T>
  const T* as() const noexcept {
    return static_cast<const T*>(data);
  }
};

struct ResultView {
  DataType type = DataType::f32;
  void* data = nullptr;
  std::uint64_t count = 0;  // element count: rows x parent combinations
  std::uint64_t rows = 0;   // first-axis length (1 for a scalar result)

  template <class T>
  T* as() const noexcept {
    return static_cast<T*>(data);
  }
};

// Why a kernel stopped. A kernel that reports a fault may have written part
// of its result; the evaluator logs the fault with the table, the column and
// the step and ends the run.
enum class KernelFault : std::uint8_t {
  none,
  overflow,        // an integer result does not fit its type
  conversion,      // a value does not fit the type it is converted to (NaN included)
  divisionByZero,  // an integer division or remainder by zero
  emptyArgument,   // an argument without elements where one is read per element
  groupShape,      // a group argument holds neither one group per result element nor one element
  dateRange,       // a date outside what the calendar functions can break down or build
};

// args in source order (the first argument, or the left operand, first).
using Kernel = KernelFault (*)(std::span<const ValueView> args, const ResultView& result) noexcept;

}  // namespace keelo

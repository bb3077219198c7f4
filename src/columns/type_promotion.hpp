#pragma once
// The common type of two operands, shared by the type checker (which fixes
// result types) and the kernels (which derive their result type from their
// operand types at compile time).

#include "columns/value_types.hpp"
#include "platform/panic.hpp"

namespace keelo {

// string 0, bool 1, usize 2, i32 3, i64 4, f32 5, f64 6, date 7.
constexpr unsigned typeRank(DataType type) noexcept {
  switch (type) {
    case DataType::string: return 0;
    case DataType::boolean: return 1;
    case DataType::usize: return 2;
    case DataType::i32: return 3;
    case DataType::i64: return 4;
    case DataType::f32: return 5;
    case DataType::f64: return 6;
    case DataType::date: return 7;
  }
  panic("DataType value out of range");
}

// bool counts as i32, then the higher rank wins (the left one on a tie).
// Never bool.
constexpr DataType promoteTypes(DataType left, DataType right) noexcept {
  if (left == DataType::boolean) left = DataType::i32;
  if (right == DataType::boolean) right = DataType::i32;
  return typeRank(right) > typeRank(left) ? right : left;
}

}  // namespace keelo

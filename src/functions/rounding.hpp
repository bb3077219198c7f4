#pragma once
// $floor and $ceiling: a number rounded toward -inf or +inf in its own
// precision (an f32 is not widened first), as i32. Integers, dates and bools
// are not rounded, only converted.

#include "columns/value_view.hpp"

namespace keelo::functions {

enum class RoundingDirection : std::uint8_t { down, up };

Kernel findRoundingKernel(RoundingDirection direction, DataType result, DataType arg) noexcept;

}  // namespace keelo::functions

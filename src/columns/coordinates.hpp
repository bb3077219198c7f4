#pragma once
// The coordinate rule shared by index columns and index work columns.

#include <algorithm>
#include <cstdint>

namespace keelo {

// out[i] = (i / stride) mod length for i < count, written as runs of
// `stride` equal values so that no division happens per element. count must
// be a multiple of stride * length (it is: both are products of the shape).
inline void fillCoordinates(std::uint64_t* out, std::uint64_t count, std::uint64_t stride,
                            std::uint64_t length) noexcept {
  if (count == 0) return;
  std::uint64_t* const end = out + count;
  while (out != end) {
    for (std::uint64_t v = 0; v < length; ++v) {
      std::fill(out, out + stride, v);
      out += stride;
    }
  }
}

}  // namespace keelo

#pragma once
// Zero-filled storage for column arrays.
//
// Large blocks come straight from the system, aligned to 2 MiB and marked
// for transparent huge pages: their pages read as zero without being
// touched, and the first write into each 2 MiB faults it in at once instead
// of 512 separate 4 KiB faults. Small blocks come from the C heap.

#include <cstddef>

namespace keelo::platform {

// Null when the memory cannot be had. bytes > 0.
void* allocateZeroed(std::size_t bytes) noexcept;
// Releases a block of allocateZeroed with the same byte count.
void releaseZeroed(void* block, std::size_t bytes) noexcept;

}  // namespace keelo::platform

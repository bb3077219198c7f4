#include "platform/zeroed_memory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace keelo::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
// Below this a block stays on the C heap: a mapping of its own would cost
// more than the faults it saves.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

std::size_t mappedSize(std::size_t bytes) noexcept { return (bytes + kPage - 1) / kPage * kPage; }

}  // namespace

void* allocateZeroed(std::size_t bytes) noexcept {
  if (bytes < kMappedFrom) return std::calloc(1, bytes);
  if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const std::size_t size = mappedSize(bytes);
  // Map one huge page more, then trim to a block that starts on a 2 MiB
  // boundary.
  const std::size_t reserved = size + kHugePage;
  void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t end = start + reserved;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* block = reinterpret_cast<void*>(aligned);
  // Huge pages for the whole 2 MiB stretches only: a partly used last one
  // would make resident memory the block never uses. Advice only: without
  // huge pages the block still works with 4 KiB pages.
  ::madvise(block, size / kHugePage * kHugePage, MADV_HUGEPAGE);
  return block;
}

void releaseZeroed(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kMappedFrom) {
    std::free(block);
    return;
  }
  ::munmap(block, mappedSize(bytes));
}

}  // namespace keelo::platform

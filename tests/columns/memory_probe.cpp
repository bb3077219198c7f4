#include "memory_probe.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)

extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

// Let a huge request fail as a null result, as it does without the
// sanitizer, instead of ending the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace keelo::test {
std::size_t heapInUse() { return __sanitizer_get_current_allocated_bytes(); }
}  // namespace keelo::test

#else

// glibc's own entry points; the definitions below wrap them for the whole
// test binary and count the live blocks.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<std::size_t> liveBlocks{0};

void* counted(void* p) {
  if (p) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void uncount(void* p) {
  if (p) liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* p, std::size_t size) {
  void* q = __libc_realloc(p, size);
  // A moved or resized block is still one block; realloc(p, 0) frees p.
  if (p == nullptr) {
    counted(q);
  } else if (q == nullptr && size == 0) {
    uncount(p);
  }
  return q;
}
void free(void* p) {
  uncount(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace keelo::test {
std::size_t heapInUse() { return liveBlocks.load(std::memory_order_relaxed); }
}  // namespace keelo::test

#endif

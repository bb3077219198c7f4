#pragma once
// A measure of the heap in use, to show that a failed creation or a
// replaced array leaves nothing behind: the bytes the sanitizer counts
// under the address sanitizer, else the number of live blocks, counted by
// this test binary's malloc family (memory_probe.cpp). Block sizes are not
// used there because glibc may hand out a chunk larger than asked for.

#include <cstddef>

namespace keelo::test {

std::size_t heapInUse();

// Runs the operation twice and tells whether the second run changed the
// heap in use (the first run settles one-time allocations).
template <class F>
bool leavesNothingBehind(F&& operation) {
  operation();
  const std::size_t before = heapInUse();
  operation();
  return heapInUse() == before;
}

}  // namespace keelo::test

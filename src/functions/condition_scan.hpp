#pragma once
// The row scan shared by $lookup and $sumifs: the positions j of group e
// (j = 0 .. n-1, in increasing order) where every condition is truthy, that
// is non-zero after castValue to bool (NaN true, -0.0 false, a date at 0
// seconds false).
//
// A condition holds either one group per result element (count == R*n, row j
// of group e at e*n + j) or a single element that applies to every row.
// The scan leapfrogs: each condition in turn jumps to its next truthy row at
// or after the current candidate, and a candidate that every condition
// reaches without moving is a match. Every condition's type is settled once
// per jump, not per element; the matches are exactly those of testing every
// condition at every row in order.

#include <cstdint>
#include <span>

#include "columns/value_view.hpp"

namespace keelo::functions {

// The first j in [from, n) where `condition` is truthy at position start + j
// (at position 0 for every j when `constant`), or n when there is none.
std::uint64_t firstTruthyRow(const ValueView& condition, std::uint64_t start, std::uint64_t from, std::uint64_t n,
                             bool constant) noexcept;

// Whether every condition holds R*n elements (R*n given as `needed`), one
// group of n standing for every result element, or one element.
inline bool conditionShapesFit(std::span<const ValueView> conditions, std::uint64_t needed,
                               std::uint64_t n) noexcept {
  for (const ValueView& condition : conditions) {
    const bool sharedGroup = condition.count == n && condition.rows == n;
    if (condition.count != needed && condition.count != 1 && !sharedGroup) return false;
  }
  return true;
}

// Calls onMatch(j) for every matching row j of group e in increasing order
// until it returns false. Requires conditionShapesFit(conditions, needed)
// and e < R.
template <class F>
void forEachMatchingRow(std::span<const ValueView> conditions, std::uint64_t needed, std::uint64_t e,
                        std::uint64_t n, F&& onMatch) noexcept {
  const std::size_t conditionCount = conditions.size();
  if (conditionCount == 0) return;
  std::uint64_t candidate = 0;
  while (candidate < n) {
    std::size_t agreed = 0;
    std::size_t c = 0;
    while (agreed < conditionCount) {
      const ValueView& condition = conditions[c];
      const bool perGroup = condition.count == needed;
      const bool constant = !perGroup && !(condition.count == n && condition.rows == n);
      const std::uint64_t row = firstTruthyRow(condition, perGroup ? e * n : 0, candidate, n, constant);
      if (row == n) return;
      if (row == candidate) {
        ++agreed;
      } else {
        candidate = row;
        agreed = 1;
      }
      if (++c == conditionCount) c = 0;
    }
    if (!onMatch(candidate)) return;
    ++candidate;
  }
}

}  // namespace keelo::functions

#pragma once
// What a table's columns read of the other hypertables while keelo computed
// them. Tables run in the order they are written, each one's vtables depth
// first before its own steps, and the cells not computed yet still hold 0.
// The audit's formulas restate those reads, so they need to know, for the
// hypertable a formula is written in, what every hypertable it reads held
// at that time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "columns/ordered_map.hpp"

namespace keelo {

enum class ReadState : std::uint8_t {
  // Every cell final: an input, or a hypertable whose steps ended before the
  // reader's began.
  complete,
  // The reader's own hypertable: the rows before the current step and, at
  // it, the columns before the current one are final; the rest hold 0.
  beingComputed,
  // Not started yet: a table that uses the reader as a vtable (its vtables
  // run before its own steps). Every cell, its index columns included,
  // holds 0.
  notStarted,
};

class ComputeOrder {
 public:
  // `paths`: the table and vtable hypertables in the order their steps ran.
  // A path not listed (an input) is complete for every reader.
  explicit ComputeOrder(const std::vector<std::string>& paths);
  ComputeOrder() = default;

  ReadState stateFor(std::string_view reader, std::string_view read) const noexcept;

 private:
  OrderedMap<std::uint64_t> position_;
};

}  // namespace keelo

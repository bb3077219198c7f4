/*
 * Stores each path's position in the run order and compares two positions to tell what a reader
 * saw.
 */
#include "audit/compute_order.hpp"

namespace keelo {

ComputeOrder::ComputeOrder(const std::vector<std::string>& paths) {
  for (std::uint64_t i = 0; i < paths.size(); ++i) position_.put(paths[i], i);
}

ReadState ComputeOrder::stateFor(std::string_view reader, std::string_view read) const noexcept {
  // Checked first, so even an unlisted reader is beingComputed to itself.
  if (read == reader) return ReadState::beingComputed;
  const std::uint64_t* readAt = position_.find(read);
  const std::uint64_t* readerAt = position_.find(reader);
  if (readAt == nullptr || readerAt == nullptr || *readAt < *readerAt) return ReadState::complete;
  return ReadState::notStarted;
}

}  // namespace keelo

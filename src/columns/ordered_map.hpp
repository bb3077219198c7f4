#pragma once
// A map from names to values that iterates in the order names were first
// entered. Entering a value under a name already present replaces (and so
// releases) the stored value but keeps the first key and its position.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keelo {

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;

  OrderedMap() = default;
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;
  OrderedMap(const OrderedMap&) = delete;
  OrderedMap& operator=(const OrderedMap&) = delete;

  // Enters the value; returns the stored value. May throw std::bad_alloc.
  V& put(std::string_view name, V value) {
    if (auto it = index_.find(name); it != index_.end()) {
      V& slot = entries_[it->second].second;
      slot = std::move(value);
      return slot;
    }
    entries_.emplace_back(std::string(name), std::move(value));
    try {
      index_.emplace(entries_.back().first, entries_.size() - 1);
    } catch (...) {
      entries_.pop_back();  // keep the entries and their index in step
      throw;
    }
    return entries_.back().second;
  }

  V* find(std::string_view name) noexcept {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const V* find(std::string_view name) const noexcept {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(std::string_view name) const noexcept { return find(name) != nullptr; }
  // Position of the name in insertion order.
  std::optional<std::size_t> position(std::string_view name) const noexcept {
    auto it = index_.find(name);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  Entry& at(std::size_t i) noexcept { return entries_[i]; }
  const Entry& at(std::size_t i) const noexcept { return entries_[i]; }

  auto begin() noexcept { return entries_.begin(); }
  auto end() noexcept { return entries_.end(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  // Looked up by string_view: finding a name allocates nothing.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
};

}  // namespace keelo

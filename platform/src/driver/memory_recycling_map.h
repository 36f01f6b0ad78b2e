// An ordered map that keeps the nodes of erased entries for the next insertions, so that entries
// coming and going at a steady rate allocate nothing once the map has been as large as it gets.
// Entries stay where they are while in the map, so pointers to them remain valid until erased.
// Not thread-safe: the in-memory driver's device lock guards every one.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "driver/memory_work.h"

namespace binder::internal::memory {

template <typename Key, typename Value>
class RecyclingMap {
  using Map = std::map<Key, Value>;

 public:
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  RecyclingMap() = default;
  RecyclingMap(const RecyclingMap&) = delete;
  RecyclingMap& operator=(const RecyclingMap&) = delete;

  // Inserts an entry for a key not in the map.
  iterator emplace(const Key& key, Value value) {
    if (spare_.empty()) return map_.emplace(key, std::move(value)).first;
    typename Map::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = key;
    node.mapped() = std::move(value);
    auto inserted = map_.insert(std::move(node));
    MEMORY_DRIVER_CHECK(inserted.inserted);
    return inserted.position;
  }

  iterator erase(iterator entry) {
    iterator next = std::next(entry);
    spare_.push_back(map_.extract(entry));
    return next;
  }
  void erase(const Key& key) {
    iterator entry = map_.find(key);
    if (entry != map_.end()) erase(entry);
  }

  iterator find(const Key& key) { return map_.find(key); }
  const_iterator find(const Key& key) const { return map_.find(key); }
  iterator lower_bound(const Key& key) { return map_.lower_bound(key); }
  iterator begin() { return map_.begin(); }
  iterator end() { return map_.end(); }
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }

 private:
  Map map_;
  std::vector<typename Map::node_type> spare_;
};

}  // namespace binder::internal::memory

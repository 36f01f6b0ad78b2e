// The handle numbers one in-memory binder process holds, from 1 up (0 is the context manager's
// and kept apart by the caller). A new ref takes the lowest free number, as the kernel gives
// them, found in time logarithmic in the numbers held: a bit per number, and above it levels of
// one bit per full 64-bit word of the level below. Not thread-safe: the device lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace binder::internal::memory {

class HandleNumbers {
 public:
  // Takes the lowest free number.
  uint32_t take();
  // Gives back a number `take` returned.
  void give(uint32_t number);

 private:
  bool full(size_t level, size_t word) const { return levels_[level][word] == ~uint64_t{0}; }
  void grow();
  void mark(size_t bit);

  // levels_[0]: bit i set when number i + 1 is taken. levels_[k + 1]: bit j set when word j of
  // levels_[k] is full. The last level has one word.
  std::vector<std::vector<uint64_t>> levels_;
};

}  // namespace binder::internal::memory

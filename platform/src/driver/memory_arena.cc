/*
 * Carves blocks out of one zeroed allocation and tracks the unused space as a map from offset to
 * size. Allocation shrinks a free entry from its end, and release puts the space back and merges
 * it with free neighbours. One-way blocks also draw on a separate budget, which release refills
 * from the flag kept in the block.
 */
#include "driver/memory_arena.h"

#include <cerrno>
#include <cstring>

#include "driver/memory_work.h"

namespace binder::internal::memory {

Arena::Arena() : memory_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {
  MEMORY_DRIVER_CHECK(memory_ != nullptr);
  free_.emplace(0, kSize);
}

// A block is cut from the end of the free block that fits best, so that block keeps its place in
// the map and only shrinks.
int Arena::allocate(size_t size, bool async, Block* block) {
  // Tested before rounding so that size + 7 cannot wrap; kSize is a multiple of 8, so rounding
  // cannot pass it either.
  if (size > kSize) return -ENOSPC;
  size = size == 0 ? 8 : (size + 7) & ~size_t{7};
  if (async && free_async_space_ < size) return -ENOSPC;
  auto best = free_.end();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second >= size && (best == free_.end() || it->second < best->second)) best = it;
  }
  if (best == free_.end()) return -ENOSPC;
  best->second -= size;
  // From a fresh arena, 13 bytes round to 16: the entry at 0 shrinks from 1040384 to 1040368,
  // which is the block's offset.
  block->offset = best->first + best->second;
  block->size = size;
  block->async = async;
  if (best->second == 0) free_.erase(best);
  if (async) free_async_space_ -= size;
  return 0;
}

void Arena::release(const Block& block, bool clear) {
  MEMORY_DRIVER_CHECK(block.size > 0 && block.offset + block.size <= kSize);
  if (clear) std::memset(memory_.get() + block.offset, 0, block.size);
  if (block.async) free_async_space_ += block.size;

  // A block released twice overlaps a free entry and fails one of the two order checks.
  auto next = free_.lower_bound(block.offset);
  MEMORY_DRIVER_CHECK(next == free_.end() || next->first >= block.offset + block.size);
  const bool joins_next = next != free_.end() && next->first == block.offset + block.size;
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    MEMORY_DRIVER_CHECK(previous->first + previous->second <= block.offset);
    if (previous->first + previous->second == block.offset) {
      // With 0..8 and 16..24 free, releasing 8..16 grows the first entry to 16, then 24, and drops
      // the second.
      previous->second += block.size;
      if (joins_next) {
        previous->second += next->second;
        free_.erase(next);
      }
      return;
    }
  }
  size_t size = block.size;
  if (joins_next) {
    size += next->second;
    free_.erase(next);
  }
  free_.emplace(block.offset, size);
}

}  // namespace binder::internal::memory

#include "driver/memory_arena.h"

#include <cerrno>
#include <cstring>

#include "driver/memory_work.h"

namespace binder::internal::memory {

Arena::Arena() : memory_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {
  MEMORY_DRIVER_CHECK(memory_ != nullptr);
  free_.emplace(0, kSize);
}

int Arena::allocate(size_t size, bool async, size_t* offset) {
  if (size > kSize) return -ENOSPC;
  size = size == 0 ? 8 : (size + 7) & ~size_t{7};
  if (async && free_async_space_ < size) return -ENOSPC;
  auto best = free_.end();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second >= size && (best == free_.end() || it->second < best->second)) best = it;
  }
  if (best == free_.end()) return -ENOSPC;
  const size_t start = best->first;
  const size_t remaining = best->second - size;
  free_.erase(best);
  if (remaining > 0) free_.emplace(start + size, remaining);
  used_.emplace(start, Block{size, async});
  if (async) free_async_space_ -= size;
  *offset = start;
  return 0;
}

void Arena::release(size_t offset, bool clear) {
  auto used = used_.find(offset);
  MEMORY_DRIVER_CHECK(used != used_.end());
  const Block block = used->second;
  used_.erase(used);
  if (clear) std::memset(memory_.get() + offset, 0, block.size);
  if (block.async) free_async_space_ += block.size;

  size_t start = offset;
  size_t size = block.size;
  auto next = free_.lower_bound(offset);
  if (next != free_.end() && next->first == start + size) {
    size += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      size += previous->second;
      free_.erase(previous);
    }
  }
  free_.emplace(start, size);
}

}  // namespace binder::internal::memory

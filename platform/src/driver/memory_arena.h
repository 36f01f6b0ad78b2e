// The receive space of one in-memory binder process: what the kernel maps into a binder process,
// carved best-fit into transaction buffers, with half of it open to one-way transactions as the
// kernel allows. The buffers themselves remember what they were given; the arena keeps only the
// free blocks. Not thread-safe: the device lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "driver/memory_recycling_map.h"

namespace binder::internal::memory {

class Arena {
 public:
  // The size a binder process maps (1 MiB less two 4 KiB pages).
  static constexpr size_t kSize = 1024 * 1024 - 2 * 4096;

  // A reserved block, given back as it was received.
  struct Block {
    size_t offset = 0;
    size_t size = 0;
    bool async = false;
  };

  Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  uint8_t* base() const { return memory_.get(); }

  // Reserves at least `size` bytes (rounded up to 8, never 0) in *block; -ENOSPC when no free
  // block is large enough or, for a one-way transaction, the one-way half is used up.
  int allocate(size_t size, bool async, Block* block);

  // Gives back a block `allocate` made, zeroing it first when `clear`.
  void release(const Block& block, bool clear);

 private:
  struct Free {
    void operator()(uint8_t* memory) const { std::free(memory); }
  };

  // Zeroed pages, committed only when touched.
  std::unique_ptr<uint8_t, Free> memory_;
  RecyclingMap<size_t, size_t> free_;  // offset -> size, neighbours merged
  size_t free_async_space_ = kSize / 2;
};

}  // namespace binder::internal::memory

// The in-memory driver's receive space: blocks never overlap, one-way blocks get at most half of
// it, and whatever order blocks come back in, the free space joins up again.
#include "driver/memory_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace binder::internal::memory {
namespace {

// Drives one arena through a long random mix of allocations and releases, mirroring the live
// blocks in a map ordered by offset so that each new block can be checked against its neighbours.
// The mirror and the running one-way total must change together with the arena. Once everything is
// released, single large requests show that no fragment or one-way charge remains. A second,
// smaller test covers clearing on release.
TEST(MemoryArenaTest, RandomUseNeverOverlapsAndJoinsUpAgain) {
  std::mt19937 random(7);
  Arena arena;
  std::map<size_t, Arena::Block> held;  // by offset
  size_t async_held = 0;
  for (int step = 0; step < 20000; ++step) {
    if (held.empty() || random() % 100 < 55) {
      const size_t size = random() % 3 == 0 ? random() % 40000 : random() % 600;
      const bool async = random() % 2 == 0;
      Arena::Block block;
      const int result = arena.allocate(size, async, &block);
      if (result != 0) {
        EXPECT_EQ(result, -ENOSPC);
        continue;
      }
      ASSERT_GE(block.size, size);
      ASSERT_EQ(block.offset % 8, 0u);
      ASSERT_LE(block.offset + block.size, Arena::kSize);
      // Blocks already held are disjoint, so comparing with the nearest one on each side is enough
      // to rule out any overlap.
      auto next = held.lower_bound(block.offset);
      if (next != held.end()) {
        ASSERT_LE(block.offset + block.size, next->first) << step;
      }
      if (next != held.begin()) {
        const Arena::Block& previous = std::prev(next)->second;
        ASSERT_LE(previous.offset + previous.size, block.offset) << step;
      }
      if (async) {
        // Counts the size granted, which may exceed the size asked for, so rounding also uses up
        // the one-way half.
        async_held += block.size;
        ASSERT_LE(async_held, Arena::kSize / 2);
      }
      held.emplace(block.offset, block);
    } else {
      auto victim = std::next(held.begin(), static_cast<long>(random() % held.size()));
      if (victim->second.async) async_held -= victim->second.size;
      arena.release(victim->second, /*clear=*/false);
      held.erase(victim);
    }
  }
  for (const auto& [offset, block] : held) arena.release(block, /*clear=*/false);
  Arena::Block whole;
  // Succeeds only if all freed pieces have merged into one block.
  EXPECT_EQ(arena.allocate(Arena::kSize, /*async=*/false, &whole), 0);
  Arena::Block more;
  EXPECT_EQ(arena.allocate(1, /*async=*/false, &more), -ENOSPC);
  arena.release(whole, /*clear=*/false);
  Arena::Block half;
  // The arena is empty here, so the refusal comes from the one-way limit, not from lack of space.
  EXPECT_EQ(arena.allocate(Arena::kSize / 2 + 8, /*async=*/true, &half), -ENOSPC);
  EXPECT_EQ(arena.allocate(Arena::kSize / 2, /*async=*/true, &half), 0);
}

TEST(MemoryArenaTest, ClearZeroesOnlyTheBlock) {
  Arena arena;
  Arena::Block first, second;
  ASSERT_EQ(arena.allocate(16, false, &first), 0);
  ASSERT_EQ(arena.allocate(16, false, &second), 0);
  // Non-zero patterns make sure that zeros seen later come from the release.
  std::fill_n(arena.base() + first.offset, 16, 0xab);
  std::fill_n(arena.base() + second.offset, 16, 0xcd);
  arena.release(first, /*clear=*/true);
  EXPECT_EQ(std::vector<uint8_t>(arena.base() + first.offset, arena.base() + first.offset + 16),
            std::vector<uint8_t>(16, 0));
  EXPECT_EQ(arena.base()[second.offset], 0xcd);
}

}  // namespace
}  // namespace binder::internal::memory

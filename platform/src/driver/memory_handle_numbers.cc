#include "driver/memory_handle_numbers.h"

#include <algorithm>

#include "driver/memory_work.h"

namespace binder::internal::memory {
namespace {

constexpr size_t kBits = 64;

size_t lowestClear(uint64_t word) { return static_cast<size_t>(__builtin_ctzll(~word)); }

}  // namespace

// Down from the top, each level names the first word below it that is not full.
uint32_t HandleNumbers::take() {
  if (levels_.empty() || full(levels_.size() - 1, 0)) grow();
  size_t word = 0;
  for (size_t level = levels_.size(); level-- > 0;) {
    const size_t bit = word * kBits + lowestClear(levels_[level][word]);
    if (level == 0) {
      mark(bit);
      return static_cast<uint32_t>(bit + 1);
    }
    word = bit;
    if (word >= levels_[level - 1].size()) {
      // Every word there is full: the number comes from a new word.
      grow();
      return take();
    }
  }
  MEMORY_DRIVER_CHECK(false);
  return 0;
}

void HandleNumbers::give(uint32_t number) {
  MEMORY_DRIVER_CHECK(number > 0 && !levels_.empty());
  size_t bit = number - 1;
  for (size_t level = 0; level < levels_.size(); ++level) {
    const size_t word = bit / kBits;
    MEMORY_DRIVER_CHECK(word < levels_[level].size());
    const bool was_full = full(level, word);
    const uint64_t mask = uint64_t{1} << (bit % kBits);
    MEMORY_DRIVER_CHECK(level > 0 || (levels_[level][word] & mask) != 0);
    levels_[level][word] &= ~mask;
    if (!was_full) return;
    bit = word;
  }
}

// Sets a bit of level 0 and, for each word that it fills, the word's bit in the level above.
void HandleNumbers::mark(size_t bit) {
  for (size_t level = 0; level < levels_.size(); ++level) {
    const size_t word = bit / kBits;
    levels_[level][word] |= uint64_t{1} << (bit % kBits);
    if (!full(level, word)) return;
    bit = word;
  }
}

// Doubles the words of level 0 (new ones empty) and sizes the levels above to match, adding a
// level when the top one outgrows a word. A new word above covers some old words and some new.
void HandleNumbers::grow() {
  if (levels_.empty()) {
    levels_.emplace_back(1, 0);
    return;
  }
  levels_[0].resize(levels_[0].size() * 2, 0);
  for (size_t level = 0; levels_[level].size() > 1; ++level) {
    if (level + 1 == levels_.size()) levels_.emplace_back();
    std::vector<uint64_t>& above = levels_[level + 1];
    const size_t words = (levels_[level].size() + kBits - 1) / kBits;
    const size_t old_words = above.size();
    above.resize(words, 0);
    for (size_t word = old_words == 0 ? 0 : old_words - 1; word < words; ++word) {
      uint64_t bits = 0;
      for (size_t child = word * kBits; child < std::min((word + 1) * kBits, levels_[level].size());
           ++child) {
        if (full(level, child)) bits |= uint64_t{1} << (child % kBits);
      }
      above[word] = bits;
    }
  }
}

}  // namespace binder::internal::memory

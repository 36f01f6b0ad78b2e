/*
 * Builds at compile time the byte-shuffle tables that pack kept UTF-16 lanes or UTF-8 slot bytes
 * together, and picks the widest vector path the CPU runs.
 */
#include "utf_vector.h"

#include <initializer_list>

#include "utf_vector_tables.h"

namespace binder::internal::utf_vector {

namespace {

// Bit n of the index keeps 16-bit lane n: index 5 gives 0, 1, 4, 5, then 0x80, for which the
// shuffle writes zero.
constexpr LaneGathers makeLaneGathers() {
  LaneGathers table{};
  for (unsigned lanes = 0; lanes < 256; ++lanes) {
    unsigned to = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((lanes & (1u << lane)) == 0) continue;
      table.entries[lanes].bytes[to++] = static_cast<uint8_t>(2 * lane);
      table.entries[lanes].bytes[to++] = static_cast<uint8_t>(2 * lane + 1);
    }
    while (to < 16) table.entries[lanes].bytes[to++] = 0x80;
  }
  return table;
}

constexpr SlotGathers makeSlotGathers() {
  SlotGathers table{};
  for (unsigned index = 0; index < 256; ++index) {
    unsigned to = 0;
    for (unsigned slot = 0; slot < 4; ++slot) {
      // The high bit without the low one is no unit's; it counts as 3 bytes.
      const unsigned bits = (index >> (2 * slot)) & 3;
      const unsigned length = bits == 0 ? 1 : bits == 1 ? 2 : 3;
      for (unsigned k = 0; k < length; ++k) {
        // Index 13 (slot bits 1, 3, 0, 0) gives 0, 1, 4, 5, 6, 8, 12, so length 7.
        table.entries[index].bytes[to++] = static_cast<uint8_t>(4 * slot + k);
      }
    }
    // Taken before the padding moves `to`, since callers advance their output by it.
    table.entries[index].length = to;
    while (to < 16) table.entries[index].bytes[to++] = 0x80;
  }
  return table;
}

}  // namespace

constexpr LaneGathers kLaneGathers = makeLaneGathers();
constexpr SlotGathers kSlotGathers = makeSlotGathers();

const Paths* fastestSupported() {
#if BINDER_UTF_VECTOR
  // Widest first, as the first supported one wins.
  for (const Paths* paths : {&kAvx512, &kAvx2, &kSse41}) {
    if (paths->supported()) return paths;
  }
#endif
  return nullptr;
}

}  // namespace binder::internal::utf_vector

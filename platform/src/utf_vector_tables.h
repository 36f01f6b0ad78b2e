// The gathers of the vector UTF paths (utf_vector_steps.h), shared by every instruction set:
// plain data, built at compile time. Read-only; any thread.
#pragma once

#include <cstdint>

namespace binder::internal::utf_vector {

// For each set of 16-bit lanes (bit k: lane k of 8), the byte shuffle that moves those lanes to
// the front, in order.
struct LaneGather {
  alignas(16) uint8_t bytes[16];
};
struct LaneGathers {
  LaneGather entries[256];
};
extern const LaneGathers kLaneGathers;

// For four units' UTF-8 in 32-bit slots of up to 3 bytes, indexed by two bits a unit (the low:
// 2 bytes or more, the high: 3 bytes), the byte shuffle that moves the bytes together, in order,
// and how many there are.
struct SlotGather {
  alignas(16) uint8_t bytes[16];
  uint32_t length;
};
struct SlotGathers {
  SlotGather entries[256];
};
extern const SlotGathers kSlotGathers;

}  // namespace binder::internal::utf_vector

// The element count of a string, byte array or vector as the wire carries it: a signed 32-bit
// integer.
#pragma once

#include <android/binder_status.h>

#include <cstddef>
#include <cstdint>

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

// A container with more than INT32_MAX elements cannot be counted on the wire. Writing it with a
// wrapped count would corrupt the parcel, so it is refused whole with STATUS_BAD_VALUE before
// anything of it is written.
inline binder_status_t toWireCount(size_t size, int32_t* count) {
  if (size > static_cast<size_t>(INT32_MAX)) return STATUS_BAD_VALUE;
  *count = static_cast<int32_t>(size);
  return STATUS_OK;
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

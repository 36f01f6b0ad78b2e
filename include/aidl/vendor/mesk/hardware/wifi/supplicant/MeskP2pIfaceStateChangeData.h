// The record of one peer-to-peer state change: four int32 values and two byte arrays, one of any
// length and one of exactly six bytes.
//
// Wire layout: int32 size (from the size field's first byte to the end of the last field), then
// value1, value2 (int32), bytes (byte array: int32 count, the bytes, padding), fixedBytes (byte
// array of count 6), value3, value4 (int32). A reader reads only the fields that begin inside the
// size: fields missing from a shorter record keep their values, and whatever a longer record
// carries after value4 is skipped. A null bytes array, or a fixedBytes count other than 6, fails
// the read. As an argument it stands behind an int32 presence marker 1.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <array>
#include <cstdint>
#include <vector>

#include "aidl/vendor/mesk/hardware/wifi/supplicant/export.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

class MESK_SUPPLICANT_EXPORT MeskP2pIfaceStateChangeData {
 public:
  static const char* descriptor;

  int32_t value1 = 0;
  int32_t value2 = 0;
  // At most INT32_MAX bytes: a longer array cannot be written.
  std::vector<int8_t> bytes;
  std::array<int8_t, 6> fixedBytes = {};
  int32_t value3 = 0;
  int32_t value4 = 0;

  // Appends the record's frame at the parcel's position.
  binder_status_t writeToParcel(AParcel* parcel) const;
  // Reads one frame at the parcel's position into this record, in place.
  binder_status_t readFromParcel(const AParcel* parcel);
};

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

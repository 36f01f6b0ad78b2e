// One signal-poll result of the station service: fourteen int32 values.
//
// Wire layout: int32 size (from the size field's first byte to the end of the last field), then
// value1 to value14 (int32 each). A reader reads only the fields that begin inside the size:
// fields missing from a shorter record keep their values, and whatever a longer record carries
// after value14 is skipped. In a vector each element stands behind an int32 presence marker 1,
// after the vector's int32 element count.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>

#include "aidl/vendor/mesk/hardware/wifi/supplicant/export.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

class MESK_SUPPLICANT_EXPORT MeskSignalPollResult {
 public:
  static const char* descriptor;

  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
  int32_t value8 = 0;
  int32_t value9 = 0;
  int32_t value10 = 0;
  int32_t value11 = 0;
  int32_t value12 = 0;
  int32_t value13 = 0;
  int32_t value14 = 0;

  // Appends the record's frame at the parcel's position.
  binder_status_t writeToParcel(AParcel* parcel) const;
  // Reads one frame at the parcel's position into this record, in place.
  binder_status_t readFromParcel(const AParcel* parcel);
};

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

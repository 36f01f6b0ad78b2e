// The Wi-Fi generation status that the station service returns: one int32 and two booleans.
//
// Wire layout: int32 size (from the size field's first byte to the end of the last field), then
// value (int32), flag1 (bool), flag2 (bool). A reader reads only the fields that begin inside the
// size: fields missing from a shorter record keep their values, and whatever a longer record
// carries after flag2 is skipped. As an argument or result it stands behind an int32 presence
// marker 1.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>

#include "aidl/vendor/mesk/hardware/wifi/supplicant/export.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

class MESK_SUPPLICANT_EXPORT WifiGenerationStatus {
 public:
  static const char* descriptor;

  int32_t value = 0;
  bool flag1 = false;
  bool flag2 = false;

  // Appends the record's frame at the parcel's position.
  binder_status_t writeToParcel(AParcel* parcel) const;
  // Reads one frame at the parcel's position into this record, in place.
  binder_status_t readFromParcel(const AParcel* parcel);
};

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

#include "aidl/vendor/mesk/hardware/wifi/supplicant/MeskP2pIfaceStateChangeData.h"

#include "runtime/parcelable_frame.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

const char* MeskP2pIfaceStateChangeData::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.MeskP2pIfaceStateChangeData";

// bytes goes out with its own count (0 when empty, never as a null array); fixedBytes always with
// count 6.
binder_status_t MeskP2pIfaceStateChangeData::writeToParcel(AParcel* parcel) const {
  return internal::writeFrame(parcel, value1, value2, bytes, fixedBytes, value3, value4);
}

binder_status_t MeskP2pIfaceStateChangeData::readFromParcel(const AParcel* parcel) {
  return internal::readFrame(parcel, &value1, &value2, &bytes, &fixedBytes, &value3, &value4);
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

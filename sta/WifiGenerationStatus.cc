#include "aidl/vendor/mesk/hardware/wifi/supplicant/WifiGenerationStatus.h"

#include "runtime/parcelable_frame.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

const char* WifiGenerationStatus::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.WifiGenerationStatus";

binder_status_t WifiGenerationStatus::writeToParcel(AParcel* parcel) const {
  return internal::writeFrame(parcel, value, flag1, flag2);
}

binder_status_t WifiGenerationStatus::readFromParcel(const AParcel* parcel) {
  return internal::readFrame(parcel, &value, &flag1, &flag2);
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

#include "aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h"

#include "runtime/parcelable_frame.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

const char* MeskSignalPollResult::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.MeskSignalPollResult";

binder_status_t MeskSignalPollResult::writeToParcel(AParcel* parcel) const {
  return internal::writeFrame(parcel, value1, value2, value3, value4, value5, value6, value7,
                              value8, value9, value10, value11, value12, value13, value14);
}

binder_status_t MeskSignalPollResult::readFromParcel(const AParcel* parcel) {
  return internal::readFrame(parcel, &value1, &value2, &value3, &value4, &value5, &value6, &value7,
                             &value8, &value9, &value10, &value11, &value12, &value13, &value14);
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

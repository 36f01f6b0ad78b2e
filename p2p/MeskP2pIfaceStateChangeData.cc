#include "aidl/vendor/mesk/hardware/wifi/supplicant/MeskP2pIfaceStateChangeData.h"

#include "runtime/parcelable_frame.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

const char* MeskP2pIfaceStateChangeData::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.MeskP2pIfaceStateChangeData";

namespace {

// bytes goes out with its own count (0 when empty, never as a null array); fixedBytes always with
// count 6.
using R = MeskP2pIfaceStateChangeData;
using Layout = internal::FrameLayout<&R::value1, &R::value2, &R::bytes, &R::fixedBytes, &R::value3,
                                     &R::value4>;

}  // namespace

binder_status_t MeskP2pIfaceStateChangeData::writeToParcel(AParcel* parcel) const {
  return internal::writeFrame(parcel, *this, Layout{});
}

binder_status_t MeskP2pIfaceStateChangeData::readFromParcel(const AParcel* parcel) {
  return internal::readFrame(parcel, this, Layout{});
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

/*
 * Gives a record of one value and two flags its parcel form, with a single Layout of member
 * pointers behind both writing and reading, so a field missing from that list would travel in
 * neither direction.
 */
#include "aidl/vendor/mesk/hardware/wifi/supplicant/WifiGenerationStatus.h"

#include "runtime/parcelable_frame.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

const char* WifiGenerationStatus::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.WifiGenerationStatus";

namespace {

using R = WifiGenerationStatus;
using Layout = internal::FrameLayout<&R::value, &R::flag1, &R::flag2>;

}  // namespace

binder_status_t WifiGenerationStatus::writeToParcel(AParcel* parcel) const {
  return internal::writeFrame(parcel, *this, Layout{});
}

binder_status_t WifiGenerationStatus::readFromParcel(const AParcel* parcel) {
  return internal::readFrame(parcel, this, Layout{});
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

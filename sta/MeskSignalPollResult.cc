/*
 * Gives a record of fourteen fields its parcel form. Writing and reading are handed the same
 * Layout, a list of member pointers, so the two directions cannot drift apart; a new field has to
 * be added to that list, or it is neither written nor read.
 */
#include "aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h"

#include "runtime/parcelable_frame.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

const char* MeskSignalPollResult::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.MeskSignalPollResult";

namespace {

using R = MeskSignalPollResult;
using Layout = internal::FrameLayout<&R::value1, &R::value2, &R::value3, &R::value4, &R::value5,
                                     &R::value6, &R::value7, &R::value8, &R::value9, &R::value10,
                                     &R::value11, &R::value12, &R::value13, &R::value14>;

}  // namespace

binder_status_t MeskSignalPollResult::writeToParcel(AParcel* parcel) const {
  return internal::writeFrame(parcel, *this, Layout{});
}

binder_status_t MeskSignalPollResult::readFromParcel(const AParcel* parcel) {
  return internal::readFrame(parcel, this, Layout{});
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

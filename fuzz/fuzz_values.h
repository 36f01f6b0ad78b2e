// The package's values as the harnesses make and compare them: each one taken from the input,
// and each one written in its wire form, so that two values, or a value and what a parcel
// carries, are compared as the bytes they travel as.
//
// Stateless; safe from any thread.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskP2pIfaceStateChangeData.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/WifiGenerationStatus.h>
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"

namespace mesk_fuzz {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

// Values from the input. Strings are mostly valid UTF-8 of every width (with NULs, characters
// outside the basic plane and long runs), sometimes any bytes at all.
void take(FuzzInput& in, int32_t* value);
void take(FuzzInput& in, bool* value);
void take(FuzzInput& in, std::string* value);
void take(FuzzInput& in, supplicant::WifiGenerationStatus* value);
void take(FuzzInput& in, supplicant::MeskSignalPollResult* value);
void take(FuzzInput& in, supplicant::MeskP2pIfaceStateChangeData* value);
void take(FuzzInput& in, std::vector<supplicant::MeskSignalPollResult>* value);

// A status that an implementation or a remote answers with: mostly ok, else an exception with or
// without a message (service-specific errors and codes no reader knows included) or a transport
// failure.
ndk::ScopedAStatus takeStatus(FuzzInput& in);
// A transport status: ok, STATUS_UNKNOWN_TRANSACTION, another of the platform's, or any int32.
binder_status_t takeTransportStatus(FuzzInput& in);

// Wire forms as the package writes each value: a record behind its presence marker 1, a vector
// as its count and then its elements, an interface object as its binder (null when empty).
binder_status_t writeWire(AParcel* parcel, int32_t value);
binder_status_t writeWire(AParcel* parcel, bool value);
binder_status_t writeWire(AParcel* parcel, const std::string& value);
binder_status_t writeWire(AParcel* parcel, const supplicant::WifiGenerationStatus& value);
binder_status_t writeWire(AParcel* parcel, const supplicant::MeskSignalPollResult& value);
binder_status_t writeWire(AParcel* parcel, const supplicant::MeskP2pIfaceStateChangeData& value);
binder_status_t writeWire(AParcel* parcel,
                          const std::vector<supplicant::MeskSignalPollResult>& value);

template <typename Interface>
binder_status_t writeWire(AParcel* parcel, const std::shared_ptr<Interface>& value) {
  if (value == nullptr) return AParcel_writeStrongBinder(parcel, nullptr);
  const ndk::SpAIBinder binder = value->asBinder();
  return AParcel_writeStrongBinder(parcel, binder.get());
}

// The bytes of a parcel from its start, its objects' bytes included (AParcel_marshal refuses a
// parcel with objects); whole words only, so a ragged tail is left out.
std::vector<uint8_t> parcelBytes(const AParcel* parcel);

// Values in wire form, one after the other; the status of the first write that failed.
struct Wire {
  binder_status_t status = STATUS_OK;
  std::vector<uint8_t> bytes;
};

template <typename... Values>
Wire wireOf(const Values&... values) {
  ndk::ScopedAParcel parcel(AParcel_create());
  Wire wire;
  ((wire.status = wire.status == STATUS_OK ? writeWire(parcel.get(), values) : wire.status), ...);
  wire.bytes = parcelBytes(parcel.get());
  return wire;
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
bool isValidUtf8(const std::string& text);

// Equal in exception, transport status, service-specific error and message.
bool sameStatus(const AStatus* a, const AStatus* b);
// What a reader of `sent`'s header gets: the same, except that a message that is not valid UTF-8
// travels empty.
bool sameAsTravelled(const AStatus* received, const AStatus* sent);
std::string describe(const AStatus* status);
// A status equal to `status` in all that travels.
ndk::ScopedAStatus copyStatus(const AStatus* status);

}  // namespace mesk_fuzz

// Parcels the tests write by hand, and what the tests read back out of them.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace mesk_test {

// A new parcel holding what `write` put in, positioned at its start for reading.
inline ndk::ScopedAParcel parcelWith(const std::function<void(AParcel*)>& write) {
  ndk::ScopedAParcel parcel(AParcel_create());
  write(parcel.get());
  AParcel_setDataPosition(parcel.get(), 0);
  return parcel;
}

inline void writeInts(AParcel* parcel, std::initializer_list<int32_t> values) {
  for (int32_t value : values) AParcel_writeInt32(parcel, value);
}

inline ndk::ScopedAParcel parcelOfInts(std::initializer_list<int32_t> values) {
  return parcelWith([&](AParcel* parcel) { writeInts(parcel, values); });
}

inline int32_t readInt(const AParcel* parcel) {
  int32_t value = INT32_MIN;
  AParcel_readInt32(parcel, &value);
  return value;
}

}  // namespace mesk_test

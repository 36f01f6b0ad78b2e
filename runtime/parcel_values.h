// How each kind of value of the package goes into a parcel and comes back out: int32, bool,
// string, byte vector, fixed byte array, a record behind its presence marker, a vector of records
// and an interface reference. Reads fill the destination in place.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_status.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/wire_count.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

template <typename T>
using IfRecordWrite = decltype(std::declval<const T&>().writeToParcel(nullptr));
template <typename T>
using IfRecordRead = decltype(std::declval<T&>().readFromParcel(nullptr));

inline binder_status_t writeValue(AParcel* parcel, int32_t value) {
  return AParcel_writeInt32(parcel, value);
}

inline binder_status_t writeValue(AParcel* parcel, bool value) {
  return AParcel_writeBool(parcel, value);
}

inline binder_status_t writeValue(AParcel* parcel, const std::string& value) {
  int32_t length = 0;
  binder_status_t status = toWireCount(value.size(), &length);
  if (status != STATUS_OK) return status;
  return AParcel_writeString(parcel, value.data(), length);
}

// An empty vector goes out with count 0, never as a null array.
inline binder_status_t writeValue(AParcel* parcel, const std::vector<int8_t>& value) {
  int32_t length = 0;
  binder_status_t status = toWireCount(value.size(), &length);
  if (status != STATUS_OK) return status;
  return AParcel_writeByteArray(parcel, value.data(), length);
}

template <size_t N>
binder_status_t writeValue(AParcel* parcel, const std::array<int8_t, N>& value) {
  static_assert(N <= static_cast<size_t>(INT32_MAX));
  return AParcel_writeByteArray(parcel, value.data(), static_cast<int32_t>(N));
}

// A record as a value: the presence marker 1, then the record's frame.
template <typename Record, typename = IfRecordWrite<Record>>
binder_status_t writeValue(AParcel* parcel, const Record& value) {
  binder_status_t status = AParcel_writeInt32(parcel, 1);
  if (status != STATUS_OK) return status;
  return value.writeToParcel(parcel);
}

// The element count, then each element behind its own presence marker.
template <typename Record, typename = IfRecordWrite<Record>>
binder_status_t writeValue(AParcel* parcel, const std::vector<Record>& values) {
  int32_t count = 0;
  binder_status_t status = toWireCount(values.size(), &count);
  if (status != STATUS_OK) return status;
  return AParcel_writeParcelableArray(parcel, &values, count,
                                      ndk::AParcel_writeStdVectorParcelableElement<Record>);
}

// An interface reference travels only through its interface's own conversion.
template <typename Interface>
auto writeValue(AParcel* parcel, const std::shared_ptr<Interface>& value)
    -> decltype(Interface::writeToParcel(parcel, value)) {
  return Interface::writeToParcel(parcel, value);
}

// The bytes a value takes in a parcel, by the platform's layout: int32 and bool 4, a byte array its
// int32 count and its bytes padded to 4. Record frames know their size from these before writing
// and follow their reader's offset with them, instead of asking the parcel for its position.
//
// fixedWireSize is that size for a type whose every value takes the same bytes, and 0 for one whose
// size depends on the value.
template <typename T>
struct FixedWireSize : std::integral_constant<int64_t, 0> {};
template <>
struct FixedWireSize<int32_t> : std::integral_constant<int64_t, 4> {};
template <>
struct FixedWireSize<bool> : std::integral_constant<int64_t, 4> {};
template <size_t N>
struct FixedWireSize<std::array<int8_t, N>>
    : std::integral_constant<int64_t, 4 + ((static_cast<int64_t>(N) + 3) & ~int64_t{3})> {};

template <typename T>
constexpr int64_t fixedWireSize() {
  return FixedWireSize<T>::value;
}

template <typename T, typename = std::enable_if_t<(fixedWireSize<T>() > 0)>>
int64_t wireSize(const T& /*value*/) {
  return fixedWireSize<T>();
}
inline int64_t wireSize(const std::vector<int8_t>& value) {
  return 4 + ((static_cast<int64_t>(value.size()) + 3) & ~int64_t{3});
}

inline binder_status_t readValue(const AParcel* parcel, int32_t* value) {
  return AParcel_readInt32(parcel, value);
}

inline binder_status_t readValue(const AParcel* parcel, bool* value) {
  return AParcel_readBool(parcel, value);
}

// The allocator refuses a null string, so one never arrives.
inline binder_status_t readValue(const AParcel* parcel, std::string* value) {
  return AParcel_readString(parcel, value, ndk::AParcel_stdStringAllocator);
}

// A null array is refused and leaves the vector as it was; any other count resizes it.
inline binder_status_t readValue(const AParcel* parcel, std::vector<int8_t>* value) {
  return AParcel_readByteArray(parcel, value, ndk::AParcel_stdVectorAllocator<int8_t>);
}

// Only a stored count of exactly N is accepted; anything else leaves the array as it was.
template <size_t N>
binder_status_t readValue(const AParcel* parcel, std::array<int8_t, N>* value) {
  return AParcel_readByteArray(parcel, value, ndk::AParcel_stdArrayAllocator<int8_t, N>);
}

// A record as a value: a presence marker of 0 means none came, which this package never allows.
template <typename Record, typename = IfRecordRead<Record>>
binder_status_t readValue(const AParcel* parcel, Record* value) {
  int32_t present = 0;
  binder_status_t status = AParcel_readInt32(parcel, &present);
  if (status != STATUS_OK) return status;
  if (present == 0) return STATUS_UNEXPECTED_NULL;
  return value->readFromParcel(parcel);
}

// Resizes the caller's vector to the stored count and reads each element into it in place.
template <typename Record, typename = IfRecordRead<Record>>
binder_status_t readValue(const AParcel* parcel, std::vector<Record>* values) {
  return AParcel_readParcelableArray(parcel, values,
                                     ndk::AParcel_stdVectorExternalAllocator<Record>,
                                     ndk::AParcel_readStdVectorParcelableElement<Record>);
}

template <typename Interface>
auto readValue(const AParcel* parcel, std::shared_ptr<Interface>* value)
    -> decltype(Interface::readFromParcel(parcel, value)) {
  return Interface::readFromParcel(parcel, value);
}

// Values in order; the first failure ends the sequence with its status.
inline binder_status_t writeValues(AParcel* /*parcel*/) { return STATUS_OK; }

template <typename First, typename... Rest>
binder_status_t writeValues(AParcel* parcel, const First& first, const Rest&... rest) {
  binder_status_t status = writeValue(parcel, first);
  if (status != STATUS_OK) return status;
  return writeValues(parcel, rest...);
}

inline binder_status_t readValues(const AParcel* /*parcel*/) { return STATUS_OK; }

template <typename First, typename... Rest>
binder_status_t readValues(const AParcel* parcel, First* first, Rest*... rest) {
  binder_status_t status = readValue(parcel, first);
  if (status != STATUS_OK) return status;
  return readValues(parcel, rest...);
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

// Helpers of the parcel tests: parcels from and to bytes, allocators that
// record how they were called, and a local binder to put in parcels.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "parcel.h"

namespace parcel_test {

// Every transport status the platform's header names.
inline constexpr binder_status_t kAllStatuses[] = {
    STATUS_OK,
    STATUS_UNKNOWN_ERROR,
    STATUS_NO_MEMORY,
    STATUS_INVALID_OPERATION,
    STATUS_BAD_VALUE,
    STATUS_BAD_TYPE,
    STATUS_NAME_NOT_FOUND,
    STATUS_PERMISSION_DENIED,
    STATUS_NO_INIT,
    STATUS_ALREADY_EXISTS,
    STATUS_DEAD_OBJECT,
    STATUS_FAILED_TRANSACTION,
    STATUS_BAD_INDEX,
    STATUS_NOT_ENOUGH_DATA,
    STATUS_WOULD_BLOCK,
    STATUS_TIMED_OUT,
    STATUS_UNKNOWN_TRANSACTION,
    STATUS_FDS_NOT_ALLOWED,
    STATUS_UNEXPECTED_NULL,
};

inline ndk::ScopedAParcel newParcel() { return ndk::ScopedAParcel(AParcel_create()); }

// The raw bytes, taken from the parcel object so that parcels holding
// objects (which AParcel_marshal refuses) can be inspected too.
inline std::vector<uint8_t> bytesOf(const AParcel* parcel) {
  return std::vector<uint8_t>(parcel->data(), parcel->data() + parcel->dataSize());
}

inline std::vector<binder_size_t> objectsOf(const AParcel* parcel) {
  return std::vector<binder_size_t>(parcel->objects(), parcel->objects() + parcel->objectCount());
}

inline ndk::ScopedAParcel parcelOf(const std::vector<uint8_t>& bytes) {
  ndk::ScopedAParcel parcel = newParcel();
  AParcel_unmarshal(parcel.get(), bytes.data(), bytes.size());
  return parcel;
}

inline std::vector<uint8_t> le32(std::initializer_list<int64_t> values) {
  std::vector<uint8_t> bytes;
  for (int64_t value : values) {
    const uint32_t word = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<uint8_t>(word >> shift));
  }
  return bytes;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What an allocator was asked for; `accept` says whether it gives memory.
struct AllocationLog {
  bool accept = true;
  int calls = 0;
  int32_t length = 0;  // of the last call
};

// A string target whose allocator logs its calls.
struct LoggedString {
  AllocationLog log;
  bool isNull = false;
  std::string value;

  static bool allocate(void* data, int32_t length, char** buffer) {
    auto* self = static_cast<LoggedString*>(data);
    ++self->log.calls;
    self->log.length = length;
    if (!self->log.accept) return false;
    self->isNull = length < 0;
    if (length <= 0) return true;
    self->value.assign(static_cast<size_t>(length), '\x7f');
    *buffer = &self->value[0];
    return true;
  }
  // The value without the terminator the allocator made room for.
  std::string text() const { return value.empty() ? value : value.substr(0, value.size() - 1); }
};

// A vector target of any scalar type whose allocator logs its calls.
template <typename T>
struct LoggedArray {
  AllocationLog log;
  bool isNull = false;
  std::vector<T> values;

  static bool allocate(void* data, int32_t length, T** buffer) {
    auto* self = static_cast<LoggedArray*>(data);
    ++self->log.calls;
    self->log.length = length;
    if (!self->log.accept) return false;
    self->isNull = length < 0;
    if (length < 0) return true;
    self->values.assign(static_cast<size_t>(length), T{});
    *buffer = self->values.data();
    return true;
  }
  // For reads that fill elements one by one (bools, strings, records).
  static bool allocateCount(void* data, int32_t length) {
    T* unused = nullptr;
    return allocate(data, length, &unused);
  }
};

// A local binder of a class defined once for these tests, and the number of
// binders of it destroyed so far.
inline int& destroyedHeldBinders() {
  static int count = 0;
  return count;
}

inline AIBinder* newHeldBinder() {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "parcel.test.IHeld", [](void* args) { return args; }, [](void*) { ++destroyedHeldBinders(); },
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_UNKNOWN_TRANSACTION;
      });
  return AIBinder_new(clazz, nullptr);
}

}  // namespace parcel_test

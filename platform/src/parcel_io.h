// Helpers shared by the typed AParcel_* functions: argument checks, scalar
// copies, array counts checked against the bytes that remain, and a guard
// that gives a failed read its position back.
#pragma once

#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>

#include "parcel.h"

namespace binder::internal {

// Puts the read position back where it was unless the read succeeded, so that
// a failed read of any item leaves the parcel as it found it.
class ReadGuard {
 public:
  explicit ReadGuard(const AParcel* parcel) : mParcel(parcel), mStart(parcel->dataPosition()) {}
  ~ReadGuard() {
    if (!mSucceeded) mParcel->setPosition(mStart);
  }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

  [[nodiscard]] binder_status_t finish(binder_status_t status) {
    mSucceeded = status == STATUS_OK;
    return status;
  }

 private:
  const AParcel* mParcel;
  size_t mStart;
  bool mSucceeded = false;
};

// Out of line, so that the inline path of writeScalar keeps the value in a
// register and needs no stack frame.
template <typename T>
[[gnu::noinline]] binder_status_t writeScalarSlow(AParcel* parcel, T value) {
  return parcel->write(&value, sizeof(T));
}

template <typename T>
[[nodiscard]] binder_status_t writeScalar(AParcel* parcel, T value) {
  static_assert(sizeof(T) % 4 == 0, "scalars on the wire are 4 or 8 bytes");
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (parcel->append(&value, sizeof(T))) return STATUS_OK;
  return writeScalarSlow(parcel, value);
}

template <typename T>
[[nodiscard]] binder_status_t readScalar(const AParcel* parcel, T* value) {
  static_assert(sizeof(T) % 4 == 0, "scalars on the wire are 4 or 8 bytes");
  if (parcel == nullptr || value == nullptr) return STATUS_UNEXPECTED_NULL;
  return parcel->read(value, sizeof(T));
}

// The status of an allocator that refused: a null (-1) it will not take is
// an unexpected null; any other count is memory it could not give.
[[nodiscard]] inline binder_status_t refusedAllocation(int32_t count) {
  return count < 0 ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
}

// Reads an array's int32 count: -1 for null, or a count whose elements,
// `minWireSize` bytes each at least, fit in what remains of the parcel. A
// count below -1 is STATUS_BAD_VALUE; one that does not fit, padding to 4
// included, STATUS_NOT_ENOUGH_DATA, so no input makes a reader allocate more
// than the parcel holds. The position moves past the count only on success.
[[nodiscard]] inline binder_status_t readArrayCount(const AParcel* parcel, size_t minWireSize,
                                                    int32_t* count) {
  ReadGuard guard(parcel);
  int32_t value = 0;
  binder_status_t status = parcel->read(&value, sizeof(value));
  if (status != STATUS_OK) return status;
  if (value < -1) return STATUS_BAD_VALUE;
  size_t bytes = 0;
  if (value > 0 && (__builtin_mul_overflow(static_cast<size_t>(value), minWireSize, &bytes) ||
                    bytes > SIZE_MAX - 3 || ((bytes + 3) & ~size_t{3}) > parcel->dataAvailable())) {
    return STATUS_NOT_ENOUGH_DATA;
  }
  *count = value;
  return guard.finish(STATUS_OK);
}

// Checks the (length, data) pair of an array or string being written: -1 is
// null, a negative length other than that is refused, and so is null data
// with elements.
[[nodiscard]] inline binder_status_t checkWrittenLength(const void* data, int32_t length) {
  if (length < -1) return STATUS_BAD_VALUE;
  if (length > 0 && data == nullptr) return STATUS_BAD_VALUE;
  return STATUS_OK;
}

// AParcel_writeString and AParcel_readString without their fault points,
// for the items that contain strings (string arrays, status headers).
[[nodiscard]] binder_status_t writeStringItem(AParcel* parcel, const char* string, int32_t length);
[[nodiscard]] binder_status_t readStringItem(const AParcel* parcel, void* stringData,
                                             AParcel_stringAllocator allocator);

}  // namespace binder::internal

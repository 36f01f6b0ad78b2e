// Strings and arrays of strings. UTF-8 in memory, UTF-16 on the wire: an
// int32 count of UTF-16 code units (-1 for null), the units, a 16-bit 0,
// zero padding to 4. A string array is an int32 count (-1 for null) and then
// each string so.

#include <android/binder_parcel.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "fault_injection.h"
#include "hot_tls.h"
#include "parcel.h"
#include "parcel_io.h"
#include "utf.h"

using binder::internal::checkFault;
using binder::internal::checkWrittenLength;
using binder::internal::convertUtf16LeToUtf8;
using binder::internal::convertUtf8ToUtf16Le;
using binder::internal::FaultPoint;
using binder::internal::isAsciiUtf16Le;
using binder::internal::narrowAsciiUtf16Le;
using binder::internal::readArrayCount;
using binder::internal::ReadGuard;
using binder::internal::readStringItem;
using binder::internal::refusedAllocation;
using binder::internal::utf16LeToUtf8;
using binder::internal::utf8LengthOfUtf16Le;
using binder::internal::widenAsciiUtf8;
using binder::internal::writeScalar;
using binder::internal::writeStringItem;

namespace {

constexpr int32_t kNullString = -1;
constexpr size_t kUnitSize = 2;
// The smallest string on the wire: its count alone.
constexpr size_t kMinStringWireSize = sizeof(int32_t);

// One element of a string array read: the element allocator with its index
// bound, in the shape of a string allocator.
struct ElementTarget {
  void* arrayData;
  size_t index;
  AParcel_stringArrayElementAllocator allocator;
};

bool allocateElement(void* target, int32_t length, char** buffer) {
  const ElementTarget* element = static_cast<const ElementTarget*>(target);
  return element->allocator(element->arrayData, element->index, length, buffer);
}

// Strings are read in one pass, converted into a scratch buffer and then
// copied into the allocator's (which can only be asked for once the length is
// known). Up to kStackScratchBytes of UTF-8 (each unit makes at most 3) the
// scratch is on the stack; up to kMaxThreadScratchBytes it is the thread's
// own, kept from read to read. Longer strings, and a read the thread's
// scratch is busy with (an allocator reading another string), are measured
// first and then converted into the allocator's buffer, so that they never
// take more memory than their result.
constexpr size_t kMaxUtf8PerUnit = 3;
constexpr size_t kStackScratchBytes = 4096;
constexpr size_t kMaxThreadScratchBytes = 256 * 1024;

struct ThreadScratch {
  std::unique_ptr<char[]> data;
  size_t capacity = 0;
  bool busy = false;
};

BINDER_HOT_TLS thread_local ThreadScratch tScratch;

// The thread's scratch with room for `size` bytes while it lives, when it is
// free and may be that large; null otherwise.
class ScratchLease {
 public:
  explicit ScratchLease(size_t size) {
    ThreadScratch& scratch = tScratch;
    if (scratch.busy || size > kMaxThreadScratchBytes) return;
    if (scratch.capacity < size) {
      const size_t grown = std::min(std::max(size, 2 * scratch.capacity), kMaxThreadScratchBytes);
      scratch.data.reset(new (std::nothrow) char[grown]);
      scratch.capacity = scratch.data == nullptr ? 0 : grown;
      if (scratch.data == nullptr) return;
    }
    scratch.busy = true;
    mData = scratch.data.get();
  }
  ~ScratchLease() {
    if (mData != nullptr) tScratch.busy = false;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;

  char* data() const { return mData; }

 private:
  char* mData = nullptr;
};

// Hands `bytes` of UTF-8 and a terminator to the allocator's buffer, which
// `fill` fills.
template <typename Fill>
binder_status_t deliver(size_t bytes, void* stringData, AParcel_stringAllocator allocator,
                        Fill fill) {
  if (bytes >= INT32_MAX) return STATUS_BAD_VALUE;
  char* buffer = nullptr;
  const int32_t length = static_cast<int32_t>(bytes + 1);
  if (!allocator(stringData, length, &buffer)) return refusedAllocation(length);
  if (buffer == nullptr) return STATUS_NO_MEMORY;
  fill(buffer);
  buffer[bytes] = '\0';
  return STATUS_OK;
}

// One pass: checks and converts into `scratch` (room for 3 bytes a unit),
// then copies the result into the allocator's buffer.
binder_status_t readThrough(const uint8_t* wire, size_t units, char* scratch, void* stringData,
                            AParcel_stringAllocator allocator) {
  size_t bytes = 0;
  if (!convertUtf16LeToUtf8(wire, units, scratch, &bytes)) return STATUS_BAD_VALUE;
  return deliver(bytes, stringData, allocator,
                 [&](char* buffer) { std::memcpy(buffer, scratch, bytes); });
}

// Most strings a call carries are short and ASCII (commands, names): they are
// told so by a scan and narrowed or widened in place, with no conversion set
// up and no copy from a scratch buffer. Longer ones go faster through the
// conversions' vector paths.
constexpr size_t kShortString = 64;

// Reads the code units after a non-negative count, checks them and the
// terminator, and converts them into the buffer the allocator gives.
binder_status_t readUnits(const AParcel* parcel, int32_t count, void* stringData,
                          AParcel_stringAllocator allocator) {
  const size_t units = static_cast<size_t>(count);
  const uint8_t* wire = parcel->readInPlace(units * kUnitSize + kUnitSize);
  if (wire == nullptr) return STATUS_NOT_ENOUGH_DATA;
  if (wire[units * kUnitSize] != 0 || wire[units * kUnitSize + 1] != 0) return STATUS_BAD_VALUE;
  if (units <= kShortString && isAsciiUtf16Le(wire, units)) {
    return deliver(units, stringData, allocator,
                   [&](char* buffer) { narrowAsciiUtf16Le(wire, units, buffer); });
  }
  size_t bytes = 0;
  const size_t most = units * kMaxUtf8PerUnit;
  if (most <= kStackScratchBytes) {
    char scratch[kStackScratchBytes];
    return readThrough(wire, units, scratch, stringData, allocator);
  }
  ScratchLease lease(most);
  if (lease.data() != nullptr) return readThrough(wire, units, lease.data(), stringData, allocator);
  if (!utf8LengthOfUtf16Le(wire, units, &bytes)) return STATUS_BAD_VALUE;
  return deliver(bytes, stringData, allocator,
                 [&](char* buffer) { utf16LeToUtf8(wire, units, bytes, buffer); });
}

// The count, the units, the terminator and the padding of a string written
// at the end of the parcel in one pass: converted straight into room for the
// most units `size` bytes can make, then taken as written as far as they go.
// False when the parcel gave no such room (nothing is written then).
bool appendUnits(AParcel* parcel, const char* string, size_t size, binder_status_t* status) {
  uint8_t* at = parcel->reserveAppend(sizeof(int32_t) + size * kUnitSize + kUnitSize);
  if (at == nullptr) return false;
  size_t units = size;
  const bool ascii = size <= kShortString && widenAsciiUtf8(string, size, at + sizeof(int32_t));
  if (!ascii && !convertUtf8ToUtf16Le(string, size, at + sizeof(int32_t), &units)) {
    *status = STATUS_BAD_VALUE;
    return true;
  }
  // No more units than bytes, so the count fits as the length did.
  const int32_t count = static_cast<int32_t>(units);
  std::memcpy(at, &count, sizeof(count));
  uint8_t* terminator = at + sizeof(count) + units * kUnitSize;
  terminator[0] = 0;
  terminator[1] = 0;
  parcel->commitAppend(sizeof(count) + units * kUnitSize + kUnitSize);
  *status = STATUS_OK;
  return true;
}

}  // namespace

namespace binder::internal {

binder_status_t writeStringItem(AParcel* parcel, const char* string, int32_t length) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  binder_status_t status = checkWrittenLength(string, length);
  if (status != STATUS_OK) return status;
  if (length == kNullString) return writeScalar(parcel, kNullString);
  if (appendUnits(parcel, string, static_cast<size_t>(length), &status)) return status;
  // Over earlier data, or in a received buffer: measured first, then
  // written in exactly the bytes it takes.
  size_t units = 0;
  if (!utf16LengthOfUtf8(string, static_cast<size_t>(length), &units) || units > INT32_MAX) {
    return STATUS_BAD_VALUE;
  }
  uint8_t* at = parcel->writeInPlace(sizeof(int32_t) + units * kUnitSize + kUnitSize);
  if (at == nullptr) return STATUS_NO_MEMORY;
  const int32_t count = static_cast<int32_t>(units);
  std::memcpy(at, &count, sizeof(count));
  // The terminator and the padding are already zero.
  utf8ToUtf16Le(string, static_cast<size_t>(length), units, at + sizeof(count));
  return STATUS_OK;
}

binder_status_t readStringItem(const AParcel* parcel, void* stringData,
                               AParcel_stringAllocator allocator) {
  if (parcel == nullptr || allocator == nullptr) return STATUS_UNEXPECTED_NULL;
  ReadGuard guard(parcel);
  int32_t count = 0;
  // Each code unit takes 2 bytes, and the terminator 2 more: the count is
  // checked against the bytes that remain before the allocator sees it.
  binder_status_t status = readArrayCount(parcel, kUnitSize, &count);
  if (status != STATUS_OK) return status;
  if (count == kNullString) {
    char* unused = nullptr;
    if (!allocator(stringData, kNullString, &unused)) return refusedAllocation(kNullString);
    return guard.finish(STATUS_OK);
  }
  return guard.finish(readUnits(parcel, count, stringData, allocator));
}

}  // namespace binder::internal

extern "C" {

binder_status_t AParcel_writeString(AParcel* parcel, const char* string, int32_t length) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelWriteString)) return fault;
  return writeStringItem(parcel, string, length);
}

binder_status_t AParcel_readString(const AParcel* parcel, void* stringData,
                                   AParcel_stringAllocator allocator) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelReadString)) return fault;
  return readStringItem(parcel, stringData, allocator);
}

binder_status_t AParcel_writeStringArray(AParcel* parcel, const void* arrayData, int32_t length,
                                         AParcel_stringArrayElementGetter getter) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (length < -1 || (length > 0 && getter == nullptr)) return STATUS_BAD_VALUE;
  binder_status_t status = writeScalar(parcel, length);
  for (int32_t i = 0; status == STATUS_OK && i < length; ++i) {
    int32_t elementLength = 0;
    const char* element = getter(arrayData, static_cast<size_t>(i), &elementLength);
    status = writeStringItem(parcel, element, element == nullptr ? kNullString : elementLength);
  }
  return status;
}

binder_status_t AParcel_readStringArray(const AParcel* parcel, void* arrayData,
                                        AParcel_stringArrayAllocator allocator,
                                        AParcel_stringArrayElementAllocator elementAllocator) {
  if (parcel == nullptr || allocator == nullptr || elementAllocator == nullptr) {
    return STATUS_UNEXPECTED_NULL;
  }
  ReadGuard guard(parcel);
  int32_t count = 0;
  binder_status_t status = readArrayCount(parcel, kMinStringWireSize, &count);
  if (status != STATUS_OK) return status;
  if (!allocator(arrayData, count)) return refusedAllocation(count);
  for (int32_t i = 0; i < count; ++i) {
    ElementTarget element{arrayData, static_cast<size_t>(i), elementAllocator};
    status = readStringItem(parcel, &element, allocateElement);
    if (status != STATUS_OK) return status;
  }
  return guard.finish(STATUS_OK);
}

}  // extern "C"

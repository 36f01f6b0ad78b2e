// Scalars and arrays of scalars. A scalar takes 4 bytes (int64 and double 8);
// bool, char and byte travel as int32. Arrays are an int32 count (-1 for
// null) then the elements: 4 or 8 bytes each, bools as int32, chars and bytes
// packed and padded to 4.

#include <android/binder_parcel.h>

#include <cstring>

#include "fault_injection.h"
#include "parcel.h"
#include "parcel_io.h"

using binder::internal::checkFault;
using binder::internal::checkWrittenLength;
using binder::internal::FaultPoint;
using binder::internal::readArrayCount;
using binder::internal::ReadGuard;
using binder::internal::readScalar;
using binder::internal::refusedAllocation;
using binder::internal::writeScalar;

namespace {

// Compared with before a length is cast to size_t: -1 would turn into a huge unsigned count there,
// so the null case has to leave first.
constexpr int32_t kNullCount = -1;

// Reads an int32 and narrows it: the wire carries bools, chars and bytes
// widened, and a reader keeps the low bits as the writer gave them.
template <typename T>
binder_status_t readNarrowed(const AParcel* parcel, T* value) {
  // Checked here because readScalar is handed the local `wide` and so cannot notice a null
  // `value`.
  if (value == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t wide = 0;
  binder_status_t status = readScalar(parcel, &wide);
  // Stored only on success, so a failed read leaves the caller's variable alone. The cast drops
  // the high bits without a range check: a wire value of 0x141 read as int8_t gives 0x41, which is
  // 65.
  if (status == STATUS_OK) *value = static_cast<T>(wide);
  return status;
}

// Asks for one block holding the count and the elements, then fills it, so a refused block means
// neither has been written. T comes from the data pointer and sets the element width: three
// char16_t need 4 + 3 * 2 = 10 bytes. Null and empty stay distinct on the wire, as counts -1 and
// 0.
template <typename T>
binder_status_t writePackedArray(AParcel* parcel, const T* data, int32_t length) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  binder_status_t status = checkWrittenLength(data, length);
  if (status != STATUS_OK) return status;
  if (length == kNullCount) return writeScalar(parcel, kNullCount);
  const size_t bytes = static_cast<size_t>(length) * sizeof(T);
  uint8_t* at = parcel->writeInPlace(sizeof(int32_t) + bytes);
  if (at == nullptr) return STATUS_NO_MEMORY;
  std::memcpy(at, &length, sizeof(length));
  // An empty array may come with null data, which checkWrittenLength accepts, and memcpy must not
  // be given a null pointer even for zero bytes. Elements start right after the 4-byte count, so
  // 8-byte ones need not be 8-aligned; copying bytes avoids relying on that.
  if (bytes != 0) std::memcpy(at + sizeof(length), data, bytes);
  return STATUS_OK;
}

// Checks the count, lets the caller's allocator provide the buffer, then copies the elements in
// one read. T follows from the allocator's out parameter. The guard is made before the count is
// read, so a failure at any later step, a refusing allocator included, puts the position back in
// front of the count.
template <typename T>
binder_status_t readPackedArray(const AParcel* parcel, void* arrayData,
                                bool (*allocator)(void*, int32_t, T**)) {
  if (parcel == nullptr || allocator == nullptr) return STATUS_UNEXPECTED_NULL;
  ReadGuard guard(parcel);
  int32_t count = 0;
  // This runs before the allocator so that a false count never reaches it. With 20 bytes left, a
  // count of 3 int64 needs 24 and fails here with STATUS_NOT_ENOUGH_DATA.
  binder_status_t status = readArrayCount(parcel, sizeof(T), &count);
  if (status != STATUS_OK) return status;
  T* buffer = nullptr;
  // Called for null (-1) and empty (0) arrays too, which is how the caller learns which of them
  // arrived.
  if (!allocator(arrayData, count, &buffer)) return refusedAllocation(count);
  // Null and empty arrays have no elements to copy, so the allocator may leave `buffer` null for
  // them; with elements, a null buffer is an error even if the allocator returned true.
  if (count <= 0) return guard.finish(STATUS_OK);
  if (buffer == nullptr) return STATUS_NO_MEMORY;
  const size_t bytes = static_cast<size_t>(count) * sizeof(T);
  return guard.finish(parcel->read(buffer, bytes));
}

}  // namespace

extern "C" {

// The fault check comes before the argument checks, so an injected status is returned with the
// parcel untouched, even when the parcel is null.
binder_status_t AParcel_writeInt32(AParcel* parcel, int32_t value) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelWriteInt32)) return fault;
  return writeScalar(parcel, value);
}

binder_status_t AParcel_writeUint32(AParcel* parcel, uint32_t value) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelWriteUint32)) return fault;
  return writeScalar(parcel, value);
}

binder_status_t AParcel_writeInt64(AParcel* parcel, int64_t value) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelWriteInt64)) return fault;
  return writeScalar(parcel, value);
}

binder_status_t AParcel_writeUint64(AParcel* parcel, uint64_t value) {
  return writeScalar(parcel, value);
}

// The value's bytes are copied without conversion, so -0.0 keeps its sign.
binder_status_t AParcel_writeFloat(AParcel* parcel, float value) {
  return writeScalar(parcel, value);
}

binder_status_t AParcel_writeDouble(AParcel* parcel, double value) {
  return writeScalar(parcel, value);
}

// Widened to int32 because writeScalar accepts only types whose size is a multiple of 4.
binder_status_t AParcel_writeBool(AParcel* parcel, bool value) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelWriteBool)) return fault;
  return writeScalar(parcel, static_cast<int32_t>(value ? 1 : 0));
}

// char16_t is unsigned, so it widens with zeros: 0xFFFF travels as 65535.
binder_status_t AParcel_writeChar(AParcel* parcel, char16_t value) {
  return writeScalar(parcel, static_cast<int32_t>(value));
}

// int8_t widens with its sign: -1 travels as the int32 -1, and readNarrowed turns it back into -1.
binder_status_t AParcel_writeByte(AParcel* parcel, int8_t value) {
  return writeScalar(parcel, static_cast<int32_t>(value));
}

binder_status_t AParcel_readInt32(const AParcel* parcel, int32_t* value) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelReadInt32)) return fault;
  return readScalar(parcel, value);
}

// The wire carries no type or sign: an int32 of -1 read here succeeds and gives 4294967295.
binder_status_t AParcel_readUint32(const AParcel* parcel, uint32_t* value) {
  return readScalar(parcel, value);
}

binder_status_t AParcel_readInt64(const AParcel* parcel, int64_t* value) {
  return readScalar(parcel, value);
}

binder_status_t AParcel_readUint64(const AParcel* parcel, uint64_t* value) {
  return readScalar(parcel, value);
}

binder_status_t AParcel_readFloat(const AParcel* parcel, float* value) {
  return readScalar(parcel, value);
}

binder_status_t AParcel_readDouble(const AParcel* parcel, double* value) {
  return readScalar(parcel, value);
}

binder_status_t AParcel_readBool(const AParcel* parcel, bool* value) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelReadBool)) return fault;
  if (value == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t wide = 0;
  binder_status_t status = readScalar(parcel, &wide);
  // Any nonzero int32 counts as true, 256 as well as 1, though the writer here puts only 0 or 1.
  if (status == STATUS_OK) *value = wide != 0;
  return status;
}

binder_status_t AParcel_readChar(const AParcel* parcel, char16_t* value) {
  return readNarrowed(parcel, value);
}

binder_status_t AParcel_readByte(const AParcel* parcel, int8_t* value) {
  return readNarrowed(parcel, value);
}

binder_status_t AParcel_writeInt32Array(AParcel* parcel, const int32_t* arrayData, int32_t length) {
  return writePackedArray(parcel, arrayData, length);
}

binder_status_t AParcel_writeUint32Array(AParcel* parcel, const uint32_t* arrayData,
                                         int32_t length) {
  return writePackedArray(parcel, arrayData, length);
}

binder_status_t AParcel_writeInt64Array(AParcel* parcel, const int64_t* arrayData, int32_t length) {
  return writePackedArray(parcel, arrayData, length);
}

binder_status_t AParcel_writeUint64Array(AParcel* parcel, const uint64_t* arrayData,
                                         int32_t length) {
  return writePackedArray(parcel, arrayData, length);
}

binder_status_t AParcel_writeFloatArray(AParcel* parcel, const float* arrayData, int32_t length) {
  return writePackedArray(parcel, arrayData, length);
}

binder_status_t AParcel_writeDoubleArray(AParcel* parcel, const double* arrayData, int32_t length) {
  return writePackedArray(parcel, arrayData, length);
}

// Packed at 2 bytes per element, while AParcel_writeChar takes 4, so the elements cannot be read
// back with AParcel_readChar.
binder_status_t AParcel_writeCharArray(AParcel* parcel, const char16_t* arrayData, int32_t length) {
  return writePackedArray(parcel, arrayData, length);
}

binder_status_t AParcel_writeByteArray(AParcel* parcel, const int8_t* arrayData, int32_t length) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelWriteByteArray)) return fault;
  return writePackedArray(parcel, arrayData, length);
}

// Elements are fetched through `getter`, since the caller's container is opaque here; `arrayData`
// is passed on unchecked, null included. The getter may be null when the length is -1 or 0, as it
// is then not called.
binder_status_t AParcel_writeBoolArray(AParcel* parcel, const void* arrayData, int32_t length,
                                       AParcel_boolArrayGetter getter) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (length < -1 || (length > 0 && getter == nullptr)) return STATUS_BAD_VALUE;
  if (length == kNullCount) return writeScalar(parcel, kNullCount);
  const size_t count = static_cast<size_t>(length);
  // Count and elements are reserved together: three bools take 4 * (1 + 3) = 16 bytes.
  uint8_t* at = parcel->writeInPlace(sizeof(int32_t) * (1 + count));
  if (at == nullptr) return STATUS_NO_MEMORY;
  std::memcpy(at, &length, sizeof(length));
  for (size_t i = 0; i < count; ++i) {
    // The getter runs while `at` is still in use, so it must not write to this parcel: growth
    // could move the bytes under the pointer.
    const int32_t value = getter(arrayData, i) ? 1 : 0;
    // The 1 skips the count: element 2 lands at offset 4 * (1 + 2) = 12.
    std::memcpy(at + sizeof(int32_t) * (1 + i), &value, sizeof(value));
  }
  return STATUS_OK;
}

binder_status_t AParcel_readInt32Array(const AParcel* parcel, void* arrayData,
                                       AParcel_int32ArrayAllocator allocator) {
  return readPackedArray(parcel, arrayData, allocator);
}

binder_status_t AParcel_readUint32Array(const AParcel* parcel, void* arrayData,
                                        AParcel_uint32ArrayAllocator allocator) {
  return readPackedArray(parcel, arrayData, allocator);
}

binder_status_t AParcel_readInt64Array(const AParcel* parcel, void* arrayData,
                                       AParcel_int64ArrayAllocator allocator) {
  return readPackedArray(parcel, arrayData, allocator);
}

binder_status_t AParcel_readUint64Array(const AParcel* parcel, void* arrayData,
                                        AParcel_uint64ArrayAllocator allocator) {
  return readPackedArray(parcel, arrayData, allocator);
}

binder_status_t AParcel_readFloatArray(const AParcel* parcel, void* arrayData,
                                       AParcel_floatArrayAllocator allocator) {
  return readPackedArray(parcel, arrayData, allocator);
}

binder_status_t AParcel_readDoubleArray(const AParcel* parcel, void* arrayData,
                                        AParcel_doubleArrayAllocator allocator) {
  return readPackedArray(parcel, arrayData, allocator);
}

binder_status_t AParcel_readCharArray(const AParcel* parcel, void* arrayData,
                                      AParcel_charArrayAllocator allocator) {
  return readPackedArray(parcel, arrayData, allocator);
}

// The room check includes padding: a count of 5 bytes needs 8 remaining after the count, so with 6
// left the read fails before the allocator is called.
binder_status_t AParcel_readByteArray(const AParcel* parcel, void* arrayData,
                                      AParcel_byteArrayAllocator allocator) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelReadByteArray)) return fault;
  return readPackedArray(parcel, arrayData, allocator);
}

// Here the allocator gives no buffer; each element goes to `setter` by index. Unlike the writer's
// getter, the setter is required even if the array turns out null or empty.
binder_status_t AParcel_readBoolArray(const AParcel* parcel, void* arrayData,
                                      AParcel_boolArrayAllocator allocator,
                                      AParcel_boolArraySetter setter) {
  if (parcel == nullptr || allocator == nullptr || setter == nullptr) {
    return STATUS_UNEXPECTED_NULL;
  }
  ReadGuard guard(parcel);
  int32_t count = 0;
  binder_status_t status = readArrayCount(parcel, sizeof(int32_t), &count);
  if (status != STATUS_OK) return status;
  if (!allocator(arrayData, count)) return refusedAllocation(count);
  // A count of -1 or 0 skips the loop and still succeeds. If a read fails midway the position goes
  // back to the count, but elements already given to the setter stay set.
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    status = parcel->read(&value, sizeof(value));
    if (status != STATUS_OK) return status;
    setter(arrayData, static_cast<size_t>(i), value != 0);
  }
  return guard.finish(STATUS_OK);
}

}  // extern "C"

// Arrays of records: an int32 count (-1 for null), then each element as the
// caller's element writer puts it. Every element takes at least one 4-byte
// item, which bounds the count a reader accepts by the bytes that remain.

#include <android/binder_parcel.h>

#include "fault_injection.h"
#include "parcel.h"
#include "parcel_io.h"

using binder::internal::checkFault;
using binder::internal::FaultPoint;
using binder::internal::readArrayCount;
using binder::internal::ReadGuard;
using binder::internal::refusedAllocation;
using binder::internal::writeScalar;

namespace {
constexpr size_t kMinElementWireSize = sizeof(int32_t);
}  // namespace

extern "C" {

binder_status_t AParcel_writeParcelableArray(AParcel* parcel, const void* arrayData, int32_t length,
                                             AParcel_writeParcelableElement elementWriter) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelWriteParcelableArray)) return fault;
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (length < -1 || (length > 0 && elementWriter == nullptr)) return STATUS_BAD_VALUE;
  binder_status_t status = writeScalar(parcel, length);
  for (int32_t i = 0; status == STATUS_OK && i < length; ++i) {
    status = elementWriter(parcel, arrayData, static_cast<size_t>(i));
  }
  return status;
}

binder_status_t AParcel_readParcelableArray(const AParcel* parcel, void* arrayData,
                                            AParcel_parcelableArrayAllocator allocator,
                                            AParcel_readParcelableElement elementReader) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelReadParcelableArray)) return fault;
  if (parcel == nullptr || allocator == nullptr || elementReader == nullptr) {
    return STATUS_UNEXPECTED_NULL;
  }
  ReadGuard guard(parcel);
  int32_t count = 0;
  binder_status_t status = readArrayCount(parcel, kMinElementWireSize, &count);
  if (status != STATUS_OK) return status;
  if (!allocator(arrayData, count)) return refusedAllocation(count);
  for (int32_t i = 0; i < count; ++i) {
    status = elementReader(parcel, arrayData, static_cast<size_t>(i));
    if (status != STATUS_OK) return status;
  }
  return guard.finish(STATUS_OK);
}

}  // extern "C"

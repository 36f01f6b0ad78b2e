// The frame every record of the package travels in: an int32 size, counted from the size field's
// own first byte to the end of the last field, then the fields in declaration order. A reader
// reads only the fields that begin inside the size and then jumps to its end, so a record from an
// older writer leaves the later fields as they were and one from a newer writer is skipped past.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>

#include "runtime/parcel_values.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

// Writes the size placeholder, the fields, then patches the size in. A failing field write ends
// the frame with its status and leaves the placeholder at 0.
template <typename... Fields>
binder_status_t writeFrame(AParcel* parcel, const Fields&... fields) {
  const int32_t start = AParcel_getDataPosition(parcel);
  binder_status_t status = AParcel_writeInt32(parcel, 0);
  if (status != STATUS_OK) return status;
  status = writeValues(parcel, fields...);
  if (status != STATUS_OK) return status;
  const int32_t end = AParcel_getDataPosition(parcel);
  // The fields are all in; moving back to patch the size cannot lose any of them, so these
  // statuses are not looked at.
  (void)AParcel_setDataPosition(parcel, start);
  (void)AParcel_writeInt32(parcel, end - start);
  (void)AParcel_setDataPosition(parcel, end);
  return STATUS_OK;
}

// Where one frame being read began and how long it says it is.
struct FrameBounds {
  int32_t start = 0;
  int32_t size = 0;

  bool covers(int32_t position) const { return position - start < size; }
  int32_t end() const { return start + size; }
};

// Reads the size field. A size below the field's own 4 bytes, or one whose end would not fit a
// parcel position, is refused with STATUS_BAD_VALUE.
inline binder_status_t openFrame(const AParcel* parcel, FrameBounds* frame) {
  frame->start = AParcel_getDataPosition(parcel);
  binder_status_t status = AParcel_readInt32(parcel, &frame->size);
  if (status != STATUS_OK) return status;
  if (frame->size < 4 || frame->start > INT32_MAX - frame->size) return STATUS_BAD_VALUE;
  return STATUS_OK;
}

inline binder_status_t readFrameFields(const AParcel* /*parcel*/, const FrameBounds& /*frame*/) {
  return STATUS_OK;
}

// Each field is read only when it begins inside the frame; a field that begins inside but runs
// past the end is still read whole.
template <typename First, typename... Rest>
binder_status_t readFrameFields(const AParcel* parcel, const FrameBounds& frame, First* first,
                                Rest*... rest) {
  if (!frame.covers(AParcel_getDataPosition(parcel))) return STATUS_OK;
  binder_status_t status = readValue(parcel, first);
  if (status != STATUS_OK) return status;
  return readFrameFields(parcel, frame, rest...);
}

// Reads one frame into the fields in place, without resetting them first.
template <typename... Fields>
binder_status_t readFrame(const AParcel* parcel, Fields*... fields) {
  FrameBounds frame;
  binder_status_t status = openFrame(parcel, &frame);
  if (status != STATUS_OK) return status;
  status = readFrameFields(parcel, frame, fields...);
  if (status != STATUS_OK) return status;
  (void)AParcel_setDataPosition(parcel, frame.end());
  return STATUS_OK;
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

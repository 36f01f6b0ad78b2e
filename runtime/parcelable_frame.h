// The frame every record of the package travels in: an int32 size, counted from the size field's
// own first byte to the end of the last field, then the fields in declaration order. A reader
// reads only the fields that begin inside the size and then jumps to its end, so a record from an
// older writer leaves the later fields as they were and one from a newer writer is skipped past.
//
// Each field goes through its own platform call. The frame does not ask the parcel where it is
// between them: it knows each field's size on the wire (wireSize in parcel_values.h), so a writer
// puts the size first and a reader keeps its own offset into the frame.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>

#include "runtime/parcel_values.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

constexpr int32_t kFrameSizeField = 4;

// A field's status, expected to be STATUS_OK: the compiler lays out the calls of a frame one after
// the other and puts the early returns aside.
inline bool fieldFailed(binder_status_t status) { return __builtin_expect(status != STATUS_OK, 0); }

// Writes the fields in order after the size; `*written` counts the bytes of those that went in.
inline binder_status_t writeFrameFields(AParcel* /*parcel*/, int64_t* /*written*/) {
  return STATUS_OK;
}

template <typename First, typename... Rest>
binder_status_t writeFrameFields(AParcel* parcel, int64_t* written, const First& first,
                                 const Rest&... rest) {
  binder_status_t status = writeValue(parcel, first);
  if (fieldFailed(status)) return status;
  *written += wireSize(first);
  return writeFrameFields(parcel, written, rest...);
}

// After a field failed, `written` bytes of fields into the frame: the size goes back to 0 and the
// position back behind the last field in. A failed write moves nothing, so the frame began
// `written` bytes and the size field before the position.
inline void zeroFrameSize(AParcel* parcel, int64_t written) {
  const int32_t end = AParcel_getDataPosition(parcel);
  (void)AParcel_setDataPosition(parcel, end - kFrameSizeField - static_cast<int32_t>(written));
  (void)AParcel_writeInt32(parcel, 0);
  (void)AParcel_setDataPosition(parcel, end);
}

// Writes the size, then the fields. A failing field write ends the frame with its status, what
// was written staying in the parcel with the size 0. A frame too large for an int32 size cannot
// be written whole: its size goes out as 0 and a field write fails.
template <typename... Fields>
binder_status_t writeFrame(AParcel* parcel, const Fields&... fields) {
  const int64_t size = (int64_t{kFrameSizeField} + ... + wireSize(fields));
  const bool fits = size <= INT32_MAX;
  binder_status_t status = AParcel_writeInt32(parcel, fits ? static_cast<int32_t>(size) : 0);
  if (fieldFailed(status)) return status;
  int64_t written = 0;
  status = writeFrameFields(parcel, &written, fields...);
  if (fieldFailed(status) && fits) zeroFrameSize(parcel, written);
  return status;
}

// Reads the size field of a frame that begins at `start`. A size below the field's own 4 bytes,
// or one whose end would not fit a parcel position, is refused with STATUS_BAD_VALUE.
inline binder_status_t openFrame(const AParcel* parcel, int32_t start, int32_t* size) {
  int32_t read = 0;
  binder_status_t status = AParcel_readInt32(parcel, &read);
  if (fieldFailed(status)) return status;
  if (read < kFrameSizeField || start > INT32_MAX - read) return STATUS_BAD_VALUE;
  *size = read;
  return STATUS_OK;
}

// Reads the fields in order while they begin inside the frame (at `*offset` from its start); a
// field that begins inside but runs past the end is still read whole.
inline binder_status_t readFrameFields(const AParcel* /*parcel*/, int32_t /*size*/,
                                       int64_t* /*offset*/) {
  return STATUS_OK;
}

template <typename First, typename... Rest>
binder_status_t readFrameFields(const AParcel* parcel, int32_t size, int64_t* offset, First* first,
                                Rest*... rest) {
  if (*offset >= size) return STATUS_OK;
  binder_status_t status = readValue(parcel, first);
  if (fieldFailed(status)) return status;
  *offset += wireSize(*first);
  return readFrameFields(parcel, size, offset, rest...);
}

// Reads one frame into the fields in place, without resetting them first, and leaves the
// position at the frame's end (moving it only when the fields read did not end there).
template <typename... Fields>
binder_status_t readFrame(const AParcel* parcel, Fields*... fields) {
  const int32_t start = AParcel_getDataPosition(parcel);
  int32_t size = 0;
  binder_status_t status = openFrame(parcel, start, &size);
  if (fieldFailed(status)) return status;
  int64_t offset = kFrameSizeField;
  status = readFrameFields(parcel, size, &offset, fields...);
  if (fieldFailed(status)) return status;
  if (offset != size) (void)AParcel_setDataPosition(parcel, start + size);
  return STATUS_OK;
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

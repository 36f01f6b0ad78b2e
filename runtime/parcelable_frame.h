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

// After a field failed with `status`, `written` bytes of fields into the frame: the size goes back
// to 0 and the position back behind the last field in; the field's status is the frame's. A failed
// write moves nothing, so the frame began `written` bytes and the size field before the position.
// Out of line, so that the writer need not keep each field's status for it.
[[gnu::noinline]] inline binder_status_t zeroFrameSize(AParcel* parcel, int64_t written,
                                                       binder_status_t status) {
  const int32_t end = AParcel_getDataPosition(parcel);
  (void)AParcel_setDataPosition(parcel, end - kFrameSizeField - static_cast<int32_t>(written));
  (void)AParcel_writeInt32(parcel, 0);
  (void)AParcel_setDataPosition(parcel, end);
  return status;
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
  if (fieldFailed(status) && fits) return zeroFrameSize(parcel, written, status);
  return status;
}

// Checks the size field of a frame that begins at `start`: a size below the field's own 4 bytes,
// or one whose end would not fit a parcel position, is refused with STATUS_BAD_VALUE.
inline binder_status_t checkFrameSize(int32_t start, int32_t size) {
  if (size < kFrameSizeField || start > INT32_MAX - size) return STATUS_BAD_VALUE;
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

// The rest of a frame of `size` that begins at `start`, its size field already read: the fields
// that begin inside it, then the position moved to its end unless the fields ended there.
template <typename... Fields>
binder_status_t readFrameBody(const AParcel* parcel, int32_t start, int32_t size,
                              Fields*... fields) {
  binder_status_t status = checkFrameSize(start, size);
  if (fieldFailed(status)) return status;
  int64_t offset = kFrameSizeField;
  status = readFrameFields(parcel, size, &offset, fields...);
  if (fieldFailed(status)) return status;
  if (offset != size) (void)AParcel_setDataPosition(parcel, start + size);
  return STATUS_OK;
}

// The type of the member a pointer to member names.
template <typename Member>
struct MemberOf;
template <typename Record, typename Field>
struct MemberOf<Field Record::*> {
  using Type = Field;
};

// A record's fields in wire order, named by pointers to its members, so that the record states
// its layout once for both directions.
template <auto... Members>
struct FrameLayout {
  // Every field takes the same bytes whatever its value (0 when one does not).
  static constexpr bool kFixed =
      (... && (fixedWireSize<typename MemberOf<decltype(Members)>::Type>() > 0));
  static constexpr int64_t kFixedSize =
      (int64_t{kFrameSizeField} + ... +
       fixedWireSize<typename MemberOf<decltype(Members)>::Type>());
};

template <typename Record, auto... Members>
binder_status_t writeFrame(AParcel* parcel, const Record& record, FrameLayout<Members...>) {
  return writeFrame(parcel, record.*Members...);
}

// readFrameBody for a frame of fixed fields whose size is not theirs: out of line and given only
// the record, so that the straight read in readFrame keeps no field's address for it.
template <typename Record, auto... Members>
[[gnu::noinline]] binder_status_t readResizedFrame(const AParcel* parcel, int32_t size,
                                                   Record* record) {
  const int32_t start = AParcel_getDataPosition(parcel) - kFrameSizeField;
  return readFrameBody(parcel, start, size, &(record->*Members)...);
}

// Reads one frame into the fields in place, without resetting them first, and leaves the
// position at the frame's end (moving it only when the fields read did not end there).
//
// When every field takes the same bytes whatever its value, a frame of exactly their size (what
// a writer of this version sends) is read straight through: each field begins inside it and the
// last ends at its end, so neither the frame's start, nor the offsets, nor a move to its end are
// needed, and no position is computed that could pass INT32_MAX.
template <typename Record, auto... Members>
binder_status_t readFrame(const AParcel* parcel, Record* record, FrameLayout<Members...>) {
  using Layout = FrameLayout<Members...>;
  if constexpr (Layout::kFixed) {
    int32_t size = 0;
    binder_status_t status = AParcel_readInt32(parcel, &size);
    if (fieldFailed(status)) return status;
    if (__builtin_expect(size != Layout::kFixedSize, 0)) {
      return readResizedFrame<Record, Members...>(parcel, size, record);
    }
    return readValues(parcel, &(record->*Members)...);
  } else {
    const int32_t start = AParcel_getDataPosition(parcel);
    int32_t size = 0;
    binder_status_t status = AParcel_readInt32(parcel, &size);
    if (fieldFailed(status)) return status;
    return readFrameBody(parcel, start, size, &(record->*Members)...);
  }
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

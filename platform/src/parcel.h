// The parcel object behind AParcel: a growable little-endian buffer, the
// offsets of the binder and file-descriptor objects in it, and the
// references that keep those objects alive while the parcel lives.
//
// Not thread-safe, as parcels are used by one thread at a time.
#pragma once

#include <android/binder_parcel.h>
#include <linux/android/binder.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "binder_ref.h"
#include "object_registry.h"

struct AParcel {
 public:
  AParcel();
  ~AParcel();
  AParcel(const AParcel&) = delete;
  AParcel& operator=(const AParcel&) = delete;

  const uint8_t* data() const { return mData; }
  size_t dataSize() const { return mSize; }
  size_t dataPosition() const { return mPosition; }
  void setPosition(size_t position) const { mPosition = position; }
  const binder_size_t* objects() const { return mObjects; }
  size_t objectCount() const { return mObjectCount; }

  // Raw access for the typed readers and writers. Positions need not be
  // aligned, so the bytes are copied with memcpy, never dereferenced in place.
  //
  // Writes go at the position (overwriting, and zero-filling a gap when the
  // position is past the end), move it past the item padded to 4 and grow the
  // buffer geometrically; a failed write writes nothing. Writing over a listed
  // object unlists it. Reads leave the position unchanged when they fail.
  //
  // write(): copies `size` bytes and zero padding to 4; STATUS_NO_MEMORY when
  // the buffer cannot grow (or would pass INT32_MAX bytes).
  [[nodiscard]] binder_status_t write(const void* bytes, size_t size) {
    if (append(bytes, size)) return STATUS_OK;
    return writeSlow(bytes, size);
  }
  // The inline part of write(): a whole-word item appended within capacity,
  // else false with nothing written. The append limit never passes INT32_MAX,
  // so neither does the size, and with `size` capped as well the sum cannot
  // wrap; for a scalar both size checks fold away. The new end is stored
  // before the copy so that nothing is loaded again after it.
  [[nodiscard]] bool append(const void* bytes, size_t size) {
    const size_t end = mSize;
    if (__builtin_expect(mPosition != end || size == 0 || (size & 3) != 0 || size > INT32_MAX ||
                             end + size > mAppendLimit,
                         0)) {
      return false;
    }
    uint8_t* at = mData + end;
    mSize = end + size;
    mPosition = end + size;
    std::memcpy(at, bytes, size);
    return true;
  }
  // Reserves `size` bytes (padded to 4) at the position and returns a
  // pointer to them, or null on failure; the bytes are zero.
  [[nodiscard]] uint8_t* writeInPlace(size_t size);
  // For an item whose length is known only once it is written (a string
  // converted on the way in): room for up to `maxSize` bytes at the end of an
  // owned buffer, not zeroed; null when the position is not at the end, the
  // buffer is a received one, or it cannot grow that far. Nothing counts as
  // written until commitAppend.
  [[nodiscard]] uint8_t* reserveAppend(size_t maxSize);
  // Takes the first `size` bytes of the room reserveAppend gave (at most its
  // maxSize) as written, padded to 4 with zeros, and moves the position past.
  void commitAppend(size_t size);
  // Reads `size` bytes (position moves by size padded to 4); fails with
  // STATUS_NOT_ENOUGH_DATA when they are not all there, padding included.
  [[nodiscard]] binder_status_t read(void* bytes, size_t size) const {
    const size_t position = mPosition;
    if (__builtin_expect((size & 3) == 0 && size <= INT32_MAX && position + size <= mSize, 1)) {
      mPosition = position + size;
      if (size != 0) std::memcpy(bytes, mData + position, size);
      return STATUS_OK;
    }
    return readSlow(bytes, size);
  }
  // Points at `size` readable bytes at the position and moves past them
  // (padded), or null when they are not all there.
  [[nodiscard]] const uint8_t* readInPlace(size_t size) const;
  // Bytes between the position and the end (0 when the position is past it).
  size_t dataAvailable() const { return mPosition < mSize ? mSize - mPosition : 0; }
  // Bytes the owned buffer holds before it must grow.
  size_t capacity() const { return mCapacity; }

  // Replaces the contents by a copy of `size` bytes without objects, the
  // position at 0. The size is kept exactly, even when not a multiple of 4.
  [[nodiscard]] binder_status_t setData(const uint8_t* bytes, size_t size);

  // Objects (flat_binder_object or binder_fd_object, both 24 bytes): written
  // at the position and, when `listed`, entered among the parcel's objects in
  // ascending offset order, as the kernel wants them.
  [[nodiscard]] binder_status_t writeObject(const void* object, size_t size, bool listed);
  // Reads an object at the position; accepted only at a listed offset, so
  // bytes that merely look like one are refused (STATUS_BAD_TYPE, position
  // unchanged); STATUS_NOT_ENOUGH_DATA when the bytes are not all there.
  [[nodiscard]] binder_status_t readObject(void* object, size_t size) const;

  // Keeps a strong reference to a binder until reset or deletion; null is
  // ignored. Not a mutation of the data, so it may be called on a received
  // parcel.
  void holdBinder(binder::internal::Strong<AIBinder> binder);
  // Takes ownership of a file descriptor (closed on reset or deletion); not a
  // mutation of the data either, so a received parcel may own its fds.
  void ownFd(int fd);

  // Replaces the contents by a buffer that `from`'s driver delivered,
  // without a copy, and makes `from` the parcel's registry. The buffer goes
  // back to `from` (ObjectRegistry::releaseBuffer) once, when the parcel is
  // reset, deleted or first written to (which copies the data first); it is
  // never written.
  void adoptReceived(const binder::internal::ReceivedBuffer& buffer,
                     std::shared_ptr<binder::internal::ObjectRegistry> from);
  // Empties the parcel, keeping its buffer for reuse. Drops held binders,
  // closes owned fds, releases an adopted buffer. `registry` is kept. Inline
  // for the parcel of most calls, which holds none of those.
  void reset() {
    if (__builtin_expect(!mBorrowed && mOwnedFds.empty() && mHeldBinders.empty(), 1)) {
      mSize = 0;
      mPosition = 0;
      mObjectCount = 0;
      return;
    }
    releaseContents();
  }

  // Who keeps the binders the parcel's objects name: the binder process
  // whose handles they are; null for a parcel that never held a handle nor
  // crossed a driver. Set by the binder layer and adoptReceived only (and by
  // appendFrom, which carries it over to a parcel that has none).
  std::shared_ptr<binder::internal::ObjectRegistry> registry;
  // Set on a parcel a driver delivered: its BINDER objects name our binders
  // only as the registry knows them, never by the pointers themselves.
  bool fromDriver = false;

 private:
  [[nodiscard]] binder_status_t writeSlow(const void* bytes, size_t size);
  [[nodiscard]] binder_status_t readSlow(void* bytes, size_t size) const;
  [[nodiscard]] binder_status_t reserve(size_t capacity);
  [[nodiscard]] binder_status_t reserveObjects(size_t count);
  [[nodiscard]] binder_status_t makeWritable();
  void releaseContents();
  void unlistObjectsIn(size_t begin, size_t end);
  bool isListed(size_t offset) const;

  // mData is mOwnedData, or a received buffer while mBorrowed; likewise
  // mObjects. Owned storage survives a borrow so that reset can reuse it.
  // mPosition is kept apart from mSize: an append stores both, and as
  // neighbours the compiler would store them as one 16-byte word that the
  // next append's two 8-byte loads cannot take straight from the store.
  //
  // mAppendLimit is where append() may write up to: mCapacity for an owned
  // buffer, 0 for a borrowed one, so that the inline path checks one bound
  // and no flag. Positions stay far below SIZE_MAX - INT32_MAX (they are
  // set from int32 values and sizes), so position + size cannot wrap.
  uint8_t* mData = nullptr;
  size_t mSize = 0;
  size_t mAppendLimit = 0;
  binder_size_t* mObjects = nullptr;
  size_t mObjectCount = 0;
  mutable size_t mPosition = 0;
  bool mBorrowed = false;
  // While mBorrowed: the buffer, and who takes it back.
  binder::internal::ReceivedBuffer mReceived;
  std::shared_ptr<binder::internal::ObjectRegistry> mReceivedFrom;

  uint8_t* mOwnedData = nullptr;
  size_t mCapacity = 0;
  binder_size_t* mOwnedObjects = nullptr;
  size_t mObjectCapacity = 0;

  std::vector<binder::internal::Strong<AIBinder>> mHeldBinders;
  std::vector<int> mOwnedFds;
};

inline uint8_t* AParcel::reserveAppend(size_t maxSize) {
  if (mBorrowed || mPosition != mSize || maxSize > INT32_MAX - 3) return nullptr;
  const size_t length = (maxSize + 3) & ~size_t{3};
  if (length > INT32_MAX - mSize || reserve(mSize + length) != STATUS_OK) return nullptr;
  return mData + mSize;
}

inline void AParcel::commitAppend(size_t size) {
  const size_t length = (size + 3) & ~size_t{3};
  for (size_t i = size; i < length; ++i) mData[mSize + i] = 0;  // at most 3: no memset call
  mSize += length;
  mPosition = mSize;
}

namespace binder::internal {
// A new strong reference to the binder that a listed object of `parcel`
// names (null for an fd object, a null binder, or one nobody keeps), so that
// copying objects between parcels keeps them alive.
Strong<AIBinder> binderForObject(const AParcel* parcel, const flat_binder_object& object);
}  // namespace binder::internal

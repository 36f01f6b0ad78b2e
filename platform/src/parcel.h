// The parcel object behind AParcel: a growable little-endian buffer, the
// offsets of the binder and file-descriptor objects in it, and the
// references that keep those objects alive while the parcel lives.
//
// Not thread-safe, as parcels are used by one thread at a time.
#pragma once

#include <android/binder_parcel.h>
#include <linux/android/binder.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace binder::internal {
class Process;
}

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

  // Raw, aligned-by-caller access for the typed readers and writers.
  // write(): appends `size` bytes at the position (growing geometrically),
  // padding to 4 with zeros; false when out of memory.
  binder_status_t write(const void* bytes, size_t size);
  // Reserves `size` bytes (padded to 4) at the position and returns a
  // pointer to them, or null on failure; the bytes are zero.
  uint8_t* writeInPlace(size_t size);
  // Reads `size` bytes (position moves by size padded to 4); fails with
  // STATUS_NOT_ENOUGH_DATA when they are not all there.
  binder_status_t read(void* bytes, size_t size) const;
  // Points at `size` readable bytes at the position and moves past them
  // (padded), or null when they are not all there.
  const uint8_t* readInPlace(size_t size) const;

  // Objects (flat_binder_object or binder_fd_object, both 24 bytes): written
  // at the position and listed among the parcel's objects.
  binder_status_t writeObject(const void* object, size_t size, bool listed);
  // Reads an object at the position; accepted only at a listed offset, so
  // bytes that merely look like one are refused (STATUS_BAD_TYPE).
  binder_status_t readObject(void* object, size_t size) const;

  // Keeps a strong reference to a binder for as long as the parcel lives
  // (or until reset).
  void holdBinder(AIBinder* binder);
  // Takes ownership of a file descriptor written into the parcel.
  void ownFd(int fd);

  // Replaces the contents by a buffer received from a driver, without a
  // copy; `release` runs once when the parcel is reset, deleted or first
  // written to (which copies the data first).
  void adoptReceived(const uint8_t* data, size_t size, const binder_size_t* objects,
                     size_t objectCount, std::function<void()> release);
  // Empties the parcel, keeping its buffer for reuse.
  void reset();

  // The binder process whose handles the parcel's objects name; null for a
  // parcel that never crossed a driver.
  std::shared_ptr<binder::internal::Process> process;

 private:
  bool grow(size_t needed);
  bool makeWritable();
  void releaseContents();

  uint8_t* mData = nullptr;        // owned unless mRelease is set
  size_t mSize = 0;
  size_t mCapacity = 0;
  mutable size_t mPosition = 0;
  binder_size_t* mObjects = nullptr;  // owned unless mRelease is set
  size_t mObjectCount = 0;
  size_t mObjectCapacity = 0;
  std::vector<AIBinder*> mHeldBinders;
  std::vector<int> mOwnedFds;
  std::function<void()> mRelease;
};

namespace binder::internal {
// Provided by the binder layer: a new strong reference to the binder that a
// listed object of `parcel` names (null for an fd object or a null binder),
// so that copying objects between parcels keeps them alive.
AIBinder* binderForObject(const AParcel* parcel, const flat_binder_object& object);
}  // namespace binder::internal

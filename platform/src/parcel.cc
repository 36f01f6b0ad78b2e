#include "parcel.h"

#include <android/binder_ibinder.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the wire is little-endian and scalars are copied as they are in memory");
static_assert(sizeof(flat_binder_object) == 24 && sizeof(binder_fd_object) == 24,
              "objects are 24 bytes on a 64-bit binder");

namespace {

// Positions and sizes travel as int32 through the C API.
constexpr size_t kMaxDataSize = INT32_MAX;
constexpr size_t kMinCapacity = 256;
constexpr size_t kObjectSize = sizeof(flat_binder_object);

// `size` rounded up to 4, or SIZE_MAX when that overflows.
size_t padded(size_t size) { return size > SIZE_MAX - 3 ? SIZE_MAX : (size + 3) & ~size_t{3}; }

}  // namespace

AParcel::AParcel() = default;

AParcel::~AParcel() {
  releaseContents();
  std::free(mOwnedData);
  std::free(mOwnedObjects);
}

binder_status_t AParcel::reserve(size_t capacity) {
  if (capacity <= mCapacity) return STATUS_OK;
  if (capacity > kMaxDataSize) return STATUS_NO_MEMORY;
  size_t grown = std::max(
      {capacity, kMinCapacity, mCapacity > kMaxDataSize / 2 ? kMaxDataSize : mCapacity * 2});
  void* data = std::realloc(mOwnedData, grown);
  if (data == nullptr) return STATUS_NO_MEMORY;
  mOwnedData = static_cast<uint8_t*>(data);
  mCapacity = grown;
  if (!mBorrowed) {
    mData = mOwnedData;
    mAppendLimit = mCapacity;
  }
  return STATUS_OK;
}

binder_status_t AParcel::reserveObjects(size_t count) {
  if (count <= mObjectCapacity) return STATUS_OK;
  size_t grown = std::max<size_t>({count, 8, mObjectCapacity * 2});
  void* objects = std::realloc(mOwnedObjects, grown * sizeof(binder_size_t));
  if (objects == nullptr) return STATUS_NO_MEMORY;
  mOwnedObjects = static_cast<binder_size_t*>(objects);
  mObjectCapacity = grown;
  if (!mBorrowed) mObjects = mOwnedObjects;
  return STATUS_OK;
}

// A received buffer is read-only (it is the driver's mapping): the first
// mutation copies it into owned storage and gives it back at once.
binder_status_t AParcel::makeWritable() {
  if (!mBorrowed) return STATUS_OK;
  const uint8_t* data = mData;
  const binder_size_t* objects = mObjects;
  mBorrowed = false;
  mData = mOwnedData;
  mObjects = mOwnedObjects;
  binder_status_t status = reserve(mSize);
  if (status == STATUS_OK) status = reserveObjects(mObjectCount);
  if (status != STATUS_OK) {
    mBorrowed = true;
    mAppendLimit = 0;
    mData = const_cast<uint8_t*>(data);
    mObjects = const_cast<binder_size_t*>(objects);
    return status;
  }
  mAppendLimit = mCapacity;
  if (mSize != 0) std::memcpy(mData, data, mSize);
  if (mObjectCount != 0) std::memcpy(mObjects, objects, mObjectCount * sizeof(binder_size_t));
  if (std::shared_ptr<binder::internal::ObjectRegistry> from = std::move(mReceivedFrom)) {
    from->releaseBuffer(mReceived, nullptr);
  }
  return STATUS_OK;
}

uint8_t* AParcel::writeInPlace(size_t size) {
  const size_t length = padded(size);
  if (length > kMaxDataSize || mPosition > kMaxDataSize - length) return nullptr;
  const size_t end = mPosition + length;
  if (makeWritable() != STATUS_OK || reserve(end) != STATUS_OK) return nullptr;
  if (mPosition > mSize) std::memset(mData + mSize, 0, mPosition - mSize);
  if (mObjectCount != 0 && mPosition < mSize) unlistObjectsIn(mPosition, end);
  uint8_t* at = mData + mPosition;
  std::memset(at, 0, length);
  mPosition = end;
  if (end > mSize) mSize = end;
  return at;
}

binder_status_t AParcel::writeSlow(const void* bytes, size_t size) {
  if (size == 0) return STATUS_OK;
  uint8_t* at = writeInPlace(size);
  if (at == nullptr) return STATUS_NO_MEMORY;
  std::memcpy(at, bytes, size);
  return STATUS_OK;
}

const uint8_t* AParcel::readInPlace(size_t size) const {
  const size_t length = padded(size);
  if (mPosition > mSize || length > mSize - mPosition) return nullptr;
  const uint8_t* at = mData + mPosition;
  mPosition += length;
  return at;
}

binder_status_t AParcel::readSlow(void* bytes, size_t size) const {
  const uint8_t* at = readInPlace(size);
  if (at == nullptr) return STATUS_NOT_ENOUGH_DATA;
  if (size != 0) std::memcpy(bytes, at, size);
  return STATUS_OK;
}

binder_status_t AParcel::setData(const uint8_t* bytes, size_t size) {
  if (size > kMaxDataSize) return STATUS_BAD_VALUE;
  reset();
  binder_status_t status = reserve(size);
  if (status != STATUS_OK) return status;
  if (size != 0) std::memcpy(mData, bytes, size);
  mSize = size;
  return STATUS_OK;
}

binder_status_t AParcel::writeObject(const void* object, size_t size, bool listed) {
  const size_t offset = mPosition;
  if (listed) {
    // Reserved first so that a listed object is never written unlisted.
    binder_status_t status = makeWritable();
    if (status == STATUS_OK) status = reserveObjects(mObjectCount + 1);
    if (status != STATUS_OK) return status;
  }
  binder_status_t status = write(object, size);
  if (status != STATUS_OK || !listed) return status;
  binder_size_t* end = mObjects + mObjectCount;
  binder_size_t* at = std::lower_bound(mObjects, end, static_cast<binder_size_t>(offset));
  std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof(binder_size_t));
  *at = offset;
  ++mObjectCount;
  return STATUS_OK;
}

binder_status_t AParcel::readObject(void* object, size_t size) const {
  const size_t offset = mPosition;
  if (offset > mSize || padded(size) > mSize - offset) return STATUS_NOT_ENOUGH_DATA;
  if (!isListed(offset)) return STATUS_BAD_TYPE;
  return read(object, size);
}

bool AParcel::isListed(size_t offset) const {
  // Offsets written here are kept in order; a received list is in order too,
  // as the kernel checks it.
  const binder_size_t* begin = mObjects;
  const binder_size_t* end = begin + mObjectCount;
  const binder_size_t* at = std::lower_bound(begin, end, static_cast<binder_size_t>(offset));
  return at != end && *at == offset;
}

void AParcel::unlistObjectsIn(size_t begin, size_t end) {
  // The bytes of an overwritten object mean nothing any more; listing them
  // would let a reader take arbitrary data for a binder or an fd.
  binder_size_t* last = std::remove_if(mObjects, mObjects + mObjectCount, [&](binder_size_t o) {
    return o < end && o + kObjectSize > begin;
  });
  mObjectCount = static_cast<size_t>(last - mObjects);
}

void AParcel::holdBinder(binder::internal::Strong<AIBinder> binder) {
  if (binder) mHeldBinders.push_back(std::move(binder));
}

void AParcel::ownFd(int fd) {
  if (fd >= 0) mOwnedFds.push_back(fd);
}

void AParcel::adoptReceived(const binder::internal::ReceivedBuffer& buffer,
                            std::shared_ptr<binder::internal::ObjectRegistry> from) {
  reset();
  mBorrowed = true;
  mAppendLimit = 0;
  mReceived = buffer;
  mData = const_cast<uint8_t*>(buffer.data);
  mSize = buffer.size;
  mObjects = const_cast<binder_size_t*>(buffer.objects);
  mObjectCount = buffer.objectCount;
  registry = from;
  fromDriver = true;
  mReceivedFrom = std::move(from);
}

// Every parcel of every call passes here, most with nothing to let go of.
void AParcel::releaseContents() {
  std::shared_ptr<binder::internal::ObjectRegistry> from;
  if (mBorrowed) from = std::move(mReceivedFrom);
  mBorrowed = false;
  mAppendLimit = mCapacity;
  mData = mOwnedData;
  mObjects = mOwnedObjects;
  mSize = 0;
  mPosition = 0;
  mObjectCount = 0;
  if (!mOwnedFds.empty()) {
    for (int fd : mOwnedFds) ::close(fd);
    mOwnedFds.clear();
  }
  if (mHeldBinders.empty()) {
    if (from != nullptr) from->releaseBuffer(mReceived, nullptr);
    return;
  }
  // Dropping a reference may run a binder's onDestroy, which may use this
  // parcel's thread's parcels: the parcel is already empty by then, and its
  // list keeps its storage for reuse. A received buffer's registry drops
  // them itself, before it takes the buffer back.
  std::vector<binder::internal::Strong<AIBinder>> binders;
  binders.swap(mHeldBinders);
  if (from != nullptr) from->releaseBuffer(mReceived, &binders);
  binders.clear();
  if (mHeldBinders.empty()) mHeldBinders.swap(binders);
}

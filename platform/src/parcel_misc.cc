// Parcel lifetime, positions and whole-parcel operations: creation,
// deletion, reset, appendFrom, marshal and unmarshal.

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <fcntl.h>
#include <linux/android/binder.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "hot_tls.h"
#include "parcel.h"

namespace {

constexpr size_t kObjectSize = sizeof(flat_binder_object);

// One listed object of the source range, with the reference or the
// descriptor that keeps its copy alive in the destination.
struct CopiedObject {
  size_t offset = 0;  // in the source
  flat_binder_object object{};
  binder::internal::Strong<AIBinder> binder;
  int fd = -1;
};

void dropCopies(std::vector<CopiedObject>& copies) {
  for (CopiedObject& copy : copies) {
    if (copy.fd >= 0) ::close(copy.fd);
  }
  copies.clear();
}

// An fd object shares the binder object's 24 bytes; its descriptor sits in
// the first half of the binder-or-handle word.
int fdOf(const flat_binder_object& object) {
  binder_fd_object fdObject;
  std::memcpy(&fdObject, &object, sizeof(fdObject));
  return static_cast<int>(fdObject.fd);
}

void setFdOf(flat_binder_object* object, int fd) {
  binder_fd_object fdObject;
  std::memcpy(&fdObject, object, sizeof(fdObject));
  fdObject.fd = static_cast<__u32>(fd);
  std::memcpy(object, &fdObject, sizeof(fdObject));
}

bool isBinderType(__u32 type) {
  return type == BINDER_TYPE_BINDER || type == BINDER_TYPE_WEAK_BINDER ||
         type == BINDER_TYPE_HANDLE || type == BINDER_TYPE_WEAK_HANDLE;
}

// Takes a reference or a duplicate for every listed object that lies wholly
// inside [start, end) of `from`; objects cut by the range's edges are plain
// bytes in the copy.
binder_status_t copyObjects(const AParcel* from, size_t start, size_t end,
                            std::vector<CopiedObject>* copies) {
  for (size_t i = 0; i < from->objectCount(); ++i) {
    const size_t offset = static_cast<size_t>(from->objects()[i]);
    if (offset < start || offset > end || end - offset < kObjectSize) continue;
    CopiedObject copy;
    copy.offset = offset;
    std::memcpy(&copy.object, from->data() + offset, kObjectSize);
    if (copy.object.hdr.type == BINDER_TYPE_FD) {
      copy.fd = ::fcntl(fdOf(copy.object), F_DUPFD_CLOEXEC, 0);
      if (copy.fd < 0) return errno == EBADF ? STATUS_BAD_VALUE : -errno;
    } else if (isBinderType(copy.object.hdr.type)) {
      copy.binder = binder::internal::binderForObject(from, copy.object);
      if (!copy.binder) return STATUS_BAD_VALUE;
    } else {
      return STATUS_BAD_TYPE;
    }
    copies->push_back(std::move(copy));
  }
  return STATUS_OK;
}

// Rewrites each copied object at its place in `to` so that it is listed, and
// hands `to` the reference or descriptor taken for it.
binder_status_t listCopies(AParcel* to, size_t base, size_t start,
                           std::vector<CopiedObject>& copies) {
  const size_t end = to->dataPosition();
  for (CopiedObject& copy : copies) {
    if (copy.fd >= 0) setFdOf(&copy.object, copy.fd);
    to->setPosition(base + (copy.offset - start));
    binder_status_t status = to->writeObject(&copy.object, kObjectSize, /*listed=*/true);
    if (status != STATUS_OK) {
      to->setPosition(end);
      return status;
    }
    if (copy.fd >= 0) to->ownFd(copy.fd);
    copy.fd = -1;
    to->holdBinder(std::move(copy.binder));
  }
  to->setPosition(end);
  return STATUS_OK;
}

}  // namespace

namespace {

// Every call makes a request and a reply: a few parcels kept per thread, with
// their buffers, spare those allocations.
struct ParcelPool {
  static constexpr size_t kSize = 4;
  static constexpr size_t kMaxCapacity = 64 * 1024;
  AParcel* parcels[kSize] = {};
  size_t count = 0;
  ~ParcelPool() {
    for (size_t i = 0; i < count; ++i) delete parcels[i];
  }
};

// The thread's pool, found through a trivially destructible thread_local: one
// TLS lookup and no guard on every parcel made or deleted. `gone` is set once
// the pool is destroyed: calls the thread makes later (from the destructor of
// a static or of another thread_local object) go without it.
struct PoolSlot {
  ParcelPool* pool;
  bool gone;
};
BINDER_HOT_TLS thread_local PoolSlot tPool = {nullptr, false};

// Made with the pool, on the thread's first use of it; its end is the pool's.
struct PoolOwner {
  PoolOwner() { tPool.pool = new (std::nothrow) ParcelPool; }
  ~PoolOwner() {
    delete tPool.pool;
    tPool = {nullptr, true};
  }
};

__attribute__((noinline)) ParcelPool* makeParcelPool() {
  thread_local PoolOwner owner;
  return tPool.pool;
}

// Null once the thread's pool is gone.
ParcelPool* parcelPool() {
  PoolSlot& slot = tPool;
  if (__builtin_expect(slot.pool != nullptr, 1)) return slot.pool;
  return slot.gone ? nullptr : makeParcelPool();
}

}  // namespace

extern "C" {

AParcel* AParcel_create(void) {
  ParcelPool* pool = parcelPool();
  if (pool != nullptr && pool->count > 0) return pool->parcels[--pool->count];
  return new (std::nothrow) AParcel;
}

void AParcel_delete(AParcel* parcel) {
  if (parcel == nullptr) return;
  parcel->reset();
  parcel->registry.reset();
  parcel->fromDriver = false;
  ParcelPool* pool = parcelPool();
  if (pool != nullptr && pool->count < ParcelPool::kSize &&
      parcel->capacity() <= ParcelPool::kMaxCapacity) {
    pool->parcels[pool->count++] = parcel;
    return;
  }
  delete parcel;
}

binder_status_t AParcel_setDataPosition(const AParcel* parcel, int32_t position) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (position < 0) return STATUS_BAD_VALUE;
  parcel->setPosition(static_cast<size_t>(position));
  return STATUS_OK;
}

int32_t AParcel_getDataPosition(const AParcel* parcel) {
  if (parcel == nullptr) return 0;
  const size_t position = parcel->dataPosition();
  return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

int32_t AParcel_getDataSize(const AParcel* parcel) {
  return parcel == nullptr ? 0 : static_cast<int32_t>(parcel->dataSize());
}

binder_status_t AParcel_reset(AParcel* parcel) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  parcel->reset();
  return STATUS_OK;
}

binder_status_t AParcel_appendFrom(const AParcel* from, AParcel* to, int32_t start, int32_t size) {
  if (from == nullptr || to == nullptr) return STATUS_UNEXPECTED_NULL;
  // Growing `to` would move the bytes being copied.
  if (from == to) return STATUS_BAD_VALUE;
  if (start < 0 || size < 0) return STATUS_BAD_VALUE;
  const size_t first = static_cast<size_t>(start);
  const size_t length = static_cast<size_t>(size);
  if (first > from->dataSize() || length > from->dataSize() - first) return STATUS_BAD_VALUE;

  std::vector<CopiedObject> copies;
  binder_status_t status = copyObjects(from, first, first + length, &copies);
  const size_t base = to->dataPosition();
  if (status == STATUS_OK && !copies.empty()) {
    // Objects must stay 4-aligned, and handles name nodes of one process.
    if ((base - first) % 4 != 0) status = STATUS_BAD_VALUE;
    if (to->registry != nullptr && from->registry != nullptr && to->registry != from->registry) {
      status = STATUS_BAD_VALUE;
    }
  }
  if (status == STATUS_OK) status = to->write(from->data() + first, length);
  if (status == STATUS_OK) status = listCopies(to, base, first, copies);
  if (status == STATUS_OK && !copies.empty() && to->registry == nullptr) {
    to->registry = from->registry;
  }
  dropCopies(copies);
  return status;
}

binder_status_t AParcel_marshal(const AParcel* parcel, uint8_t* buffer, size_t start, size_t len) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  // Binders and descriptors mean nothing outside a transaction.
  if (parcel->objectCount() != 0) return STATUS_INVALID_OPERATION;
  if (start > parcel->dataSize() || len > parcel->dataSize() - start) return STATUS_BAD_VALUE;
  if (len == 0) return STATUS_OK;
  if (buffer == nullptr) return STATUS_BAD_VALUE;
  std::memcpy(buffer, parcel->data() + start, len);
  return STATUS_OK;
}

binder_status_t AParcel_unmarshal(AParcel* parcel, const uint8_t* buffer, size_t len) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (len != 0 && buffer == nullptr) return STATUS_BAD_VALUE;
  return parcel->setData(buffer, len);
}

}  // extern "C"

// What the parcel layer needs of the binder process whose driver a parcel
// crossed, without knowing the process layer: the binders that the parcel's
// objects name, and where its received buffer goes back. The process layer
// implements it for each binder process; parcel tests and fuzzers may give
// one of their own.
//
// Implementations are thread-safe; a parcel keeps its registry alive.
#pragma once

#include <linux/android/binder.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct AIBinder;

namespace binder::internal {

template <typename T>
class Strong;  // binder_ref.h

// A buffer a driver delivered, as a parcel adopts it.
struct ReceivedBuffer {
  const uint8_t* data = nullptr;
  size_t size = 0;
  const binder_size_t* objects = nullptr;  // offsets of the objects in data
  size_t objectCount = 0;
  uint32_t flags = 0;  // the transaction's (TF_CLEAR_BUF: to be cleared when given back)
};

class ObjectRegistry {
 public:
  // A new strong reference to the local binder that a BINDER object from the
  // driver names by its pointer and cookie, or null when it names none of ours.
  virtual Strong<AIBinder> localForObject(binder_uintptr_t ptr, binder_uintptr_t cookie) = 0;
  // A new strong reference to the proxy for a handle (one proxy per handle
  // while it lives), or null when none can be made.
  virtual Strong<AIBinder> proxyForHandle(uint32_t handle) = 0;
  // Takes back a buffer the driver delivered, with the descriptors installed for its fd objects.
  // `held` (when given) are the binders its parcel kept while it had the buffer: the registry may
  // let go of them first, to give up their references in the same write as the buffer; the
  // parcel lets go of whatever is left.
  virtual void releaseBuffer(const ReceivedBuffer& buffer, std::vector<Strong<AIBinder>>* held) = 0;

 protected:
  ~ObjectRegistry() = default;
};

}  // namespace binder::internal

// How the parcel layer reaches the binders that a received parcel's objects
// name, without knowing who keeps them: the process layer implements it for
// each binder process, and parcel tests and fuzzers may give one of their own.
//
// Implementations are thread-safe; a parcel keeps its registry alive.
#pragma once

#include <linux/android/binder.h>

#include <cstdint>

struct AIBinder;

namespace binder::internal {

class ObjectRegistry {
 public:
  // A new strong reference to the local binder that a BINDER object from the
  // driver names by its pointer and cookie, or null when it names none of ours.
  virtual AIBinder* localForObject(binder_uintptr_t ptr, binder_uintptr_t cookie) = 0;
  // A new strong reference to the proxy for a handle (one proxy per handle
  // while it lives), or null when none can be made.
  virtual AIBinder* proxyForHandle(uint32_t handle) = 0;

 protected:
  ~ObjectRegistry() = default;
};

}  // namespace binder::internal

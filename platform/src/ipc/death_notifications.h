// The proxies of one binder process with a death notification the driver
// knows of: from the request until the driver confirms it cleared (or the
// process shuts down), each is held by a weak reference, so that the cookie
// the driver hands back always names a proxy in memory.
//
// Thread-safe. O(1) on average in the notifications held.
#pragma once

#include <unordered_map>

#include "binder_ref.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {

class RemoteBinder;

class DeathNotifications {
 public:
  // A notification is being requested for `proxy` (it may be again before
  // the driver confirms an earlier one cleared); false once releaseAll ran.
  [[nodiscard]] bool requested(RemoteBinder* proxy) BINDER_EXCLUDES(mMutex);
  // The proxy a cookie from the driver names, if a notification for it is
  // still known (weakly held: it may have no strong reference left).
  Weak<RemoteBinder> find(binder_uintptr_t cookie) BINDER_EXCLUDES(mMutex);
  // The driver confirmed one notification of `cookie` cleared.
  void cleared(binder_uintptr_t cookie) BINDER_EXCLUDES(mMutex);
  // The driver is gone and will confirm nothing more; nothing is requested
  // any more either (a proxy held here holds its process: that would be a
  // cycle nobody breaks).
  void releaseAll() BINDER_EXCLUDES(mMutex);

 private:
  Mutex mMutex;
  bool mClosed BINDER_GUARDED_BY(mMutex) = false;
  std::unordered_multimap<binder_uintptr_t, Weak<RemoteBinder>> mPending BINDER_GUARDED_BY(mMutex);
};

}  // namespace binder::internal

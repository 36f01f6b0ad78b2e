// The object behind AIBinder_DeathRecipient: its callbacks and the remote
// binders it is linked to, so that deleting it ends every link.
//
// Thread-safe; links may be made and ended on any thread. O(1) on average
// in the binders it is linked to.
#pragma once

#include <android/binder_ibinder.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "binder_ref.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {
class RemoteBinder;
}

struct AIBinder_DeathRecipient {
  AIBinder_DeathRecipient_onBinderDied onDied = nullptr;
  AIBinder_DeathRecipient_onBinderUnlinked onUnlinked = nullptr;

  // One more, or one less, link to `binder`; a binder linked at least once
  // is held by a weak reference. Each link also holds the recipient, so that
  // a link a death is ending may finish after AIBinder_DeathRecipient_delete;
  // untrack() may free the recipient and must be its caller's last use of it.
  void track(binder::internal::RemoteBinder* binder) BINDER_EXCLUDES(mutex);
  void untrack(binder::internal::RemoteBinder* binder) BINDER_EXCLUDES(mutex);

  // The handle's own reference, given up by AIBinder_DeathRecipient_delete,
  // after which no callback starts.
  void release();
  bool isDeleted() const { return deleted.load(std::memory_order_acquire); }
  std::atomic<bool> deleted{false};
  std::atomic<int32_t> refs{1};

  struct Linked {
    binder::internal::Weak<binder::internal::RemoteBinder> binder;
    size_t links = 0;
  };
  binder::internal::Mutex mutex;
  std::unordered_map<binder::internal::RemoteBinder*, Linked> linked BINDER_GUARDED_BY(mutex);
};

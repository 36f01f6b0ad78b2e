// The object behind AIBinder_DeathRecipient: its callbacks and the remote
// binders it is linked to, so that deleting it ends every link.
#pragma once

#include <android/binder_ibinder.h>

#include <mutex>
#include <vector>

namespace binder::internal {
class RemoteBinder;
}

struct AIBinder_DeathRecipient {
  AIBinder_DeathRecipient_onBinderDied onDied = nullptr;
  AIBinder_DeathRecipient_onBinderUnlinked onUnlinked = nullptr;

  // One entry per link, each holding a weak reference to its binder.
  void track(binder::internal::RemoteBinder* binder);
  void untrack(binder::internal::RemoteBinder* binder);

  std::mutex mutex;
  std::vector<binder::internal::RemoteBinder*> linked;
};

/*
 * Keeps a weak reference for each death notification requested, keyed by the proxy's address,
 * which doubles as the cookie. A proxy requested twice has two entries, and cleared() removes one
 * of them. After releaseAll() further requests are refused.
 */
#include "ipc/death_notifications.h"

#include <utility>

#include "ipc/remote_binder.h"

namespace binder::internal {

bool DeathNotifications::requested(RemoteBinder* proxy) {
  Weak<RemoteBinder> held(proxy);
  MutexLock lock(mMutex);
  if (mClosed) return false;
  mPending.emplace(reinterpret_cast<binder_uintptr_t>(proxy), std::move(held));
  return true;
}

Weak<RemoteBinder> DeathNotifications::find(binder_uintptr_t cookie) {
  MutexLock lock(mMutex);
  auto it = mPending.find(cookie);
  return it != mPending.end() ? it->second : Weak<RemoteBinder>();
}

void DeathNotifications::cleared(binder_uintptr_t cookie) {
  // Declared before the lock, so it is destroyed after the mutex is released; dropping the
  // reference never runs under the lock. releaseAll() does the same with the whole map.
  Weak<RemoteBinder> released;
  MutexLock lock(mMutex);
  auto it = mPending.find(cookie);
  if (it == mPending.end()) return;
  released = std::move(it->second);
  mPending.erase(it);
}

void DeathNotifications::releaseAll() {
  std::unordered_multimap<binder_uintptr_t, Weak<RemoteBinder>> pending;
  MutexLock lock(mMutex);
  mClosed = true;
  pending.swap(mPending);
}

}  // namespace binder::internal

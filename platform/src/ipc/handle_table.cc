#include "ipc/handle_table.h"

#include <utility>

#include "ipc/remote_binder.h"

namespace binder::internal {

Strong<RemoteBinder> HandleTable::proxyFor(const std::shared_ptr<Process>& process, uint32_t handle,
                                           bool* made) {
  // A proxy on its way out (no strong reference left) is replaced; its weak
  // reference goes once the lock is released.
  Weak<RemoteBinder> replaced;
  MutexLock lock(mMutex);
  Weak<RemoteBinder>& entry = mProxies[handle];
  if (Strong<RemoteBinder> live = entry.promote()) {
    *made = false;
    return live;
  }
  Strong<RemoteBinder> proxy(new RemoteBinder(process, handle));
  replaced = std::exchange(entry, Weak<RemoteBinder>(proxy.get()));
  *made = true;
  return proxy;
}

void HandleTable::forget(RemoteBinder* proxy) {
  Weak<RemoteBinder> forgotten;
  MutexLock lock(mMutex);
  auto it = mProxies.find(proxy->handle());
  if (it == mProxies.end() || it->second.get() != proxy) return;
  forgotten = std::move(it->second);
  mProxies.erase(it);
}

}  // namespace binder::internal

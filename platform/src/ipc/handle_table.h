// The proxies of one binder process, one per handle while it lives. The
// table holds a weak reference to each, so a proxy goes when its last strong
// reference does and then leaves the table (forget).
//
// Thread-safe. Looking a handle up costs O(1) on average in the handles held.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "binder_ref.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {

class Process;
class RemoteBinder;

class HandleTable {
 public:
  // A new strong reference to the live proxy for `handle`, else to a new one
  // for `process`; *made says which.
  Strong<RemoteBinder> proxyFor(const std::shared_ptr<Process>& process, uint32_t handle,
                                bool* made) BINDER_EXCLUDES(mMutex);
  // Drops `proxy` from the table, unless a newer proxy has its handle since.
  void forget(RemoteBinder* proxy) BINDER_EXCLUDES(mMutex);

 private:
  Mutex mMutex;
  std::unordered_map<uint32_t, Weak<RemoteBinder>> mProxies BINDER_GUARDED_BY(mMutex);
};

}  // namespace binder::internal

// The service registry's state and rules: the names published and who holds
// them, the callbacks watching names, and the declarations of a manifest.
// Names reaching it are valid already (service_name.h); the request layer
// (registry_binder.cc) reads and answers the transactions.
//
// Rules: "manager" is the registry's own name and nobody may take it. A name
// held by a live service is replaced only by a caller of the same uid. A uid
// holds at most maxNamesPerUid names. With a manifest, a binder marked
// vendor-interface stable is published only under a declared name. A service
// or a callback whose process dies drops out.
//
// Thread-safe: requests arrive on any binder thread. No lock is held while
// the driver is spoken to, so a callback may call back into the registry.
#pragma once

#include <android/binder_auto_utils.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mutex.h"
#include "servicemanager/manifest.h"
#include "thread_annotations.h"

namespace binder::internal {

struct RegistryOptions {
  std::optional<Manifest> manifest;  // none: nothing declared, nothing refused for it
  uint32_t maxNamesPerUid = 0;       // 0: the default
};

// Who sent a request, as the driver reports them.
struct RegistryCaller {
  uid_t uid = 0;
  pid_t pid = 0;
};

class ServiceRegistry : public std::enable_shared_from_this<ServiceRegistry> {
 public:
  explicit ServiceRegistry(RegistryOptions options);
  ~ServiceRegistry();
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;

  // The registry's own binder, answered for "manager"; held weakly.
  void setSelf(AIBinder* binder) BINDER_EXCLUDES(mMutex);

  // The live service of a name, else null.
  ndk::SpAIBinder find(const std::string& name) BINDER_EXCLUDES(mMutex);
  ndk::ScopedAStatus add(const std::string& name, ndk::SpAIBinder binder,
                         const RegistryCaller& caller, bool allowIsolated, int32_t dumpPriority)
      BINDER_EXCLUDES(mMutex);
  // The names whose dump priority shares a bit with `mask`, in byte order.
  std::vector<std::string> list(int32_t mask) BINDER_EXCLUDES(mMutex);

  // `callback` hears of every registration of `name` from now on, and at once
  // of the one in place.
  ndk::ScopedAStatus watch(const std::string& name, ndk::SpAIBinder callback)
      BINDER_EXCLUDES(mMutex);
  ndk::ScopedAStatus unwatch(const std::string& name, const ndk::SpAIBinder& callback)
      BINDER_EXCLUDES(mMutex);

  bool isDeclared(const std::string& name) const;
  std::vector<std::string> declaredInstances(const std::string& interface) const;

  // Called for a death link made by this registry.
  void onLinkDied(uintptr_t link, const std::string& name, bool isWatcher);

 private:
  struct Service {
    ndk::SpAIBinder binder;
    uid_t uid = 0;
    pid_t pid = 0;
    bool allowIsolated = false;  // kept for the protocol; the host has no isolated processes
    int32_t dumpPriority = 0;
    uintptr_t link = 0;  // the death link's cookie; 0 for a binder of this process
  };
  struct Watcher {
    ndk::SpAIBinder callback;
    uintptr_t link = 0;
  };

  ndk::ScopedAStatus checkAddLocked(const std::string& name, const Service& service,
                                    const Service** replaced) BINDER_REQUIRES(mMutex);
  size_t namesOfLocked(uid_t uid) const BINDER_REQUIRES(mMutex);
  const Service* liveLocked(const std::string& name) const BINDER_REQUIRES(mMutex);
  ndk::SpAIBinder self() const BINDER_EXCLUDES(mMutex);
  // A link for a binder of another process; *link is 0 for one of this process.
  ndk::ScopedAStatus linkToDeath(const std::string& name, AIBinder* binder, bool isWatcher,
                                 uintptr_t* link);
  void dropService(const std::string& name, uintptr_t link) BINDER_EXCLUDES(mMutex);
  void dropWatcher(const std::string& name, uintptr_t link) BINDER_EXCLUDES(mMutex);
  std::vector<ndk::SpAIBinder> watchersOfLocked(const std::string& name) const
      BINDER_REQUIRES(mMutex);

  const RegistryOptions mOptions;
  const uint32_t mMaxNamesPerUid;
  mutable Mutex mMutex;
  AIBinder_Weak* mSelf BINDER_GUARDED_BY(mMutex) = nullptr;
  std::map<std::string, Service> mServices BINDER_GUARDED_BY(mMutex);
  std::map<std::string, std::vector<Watcher>> mWatchers BINDER_GUARDED_BY(mMutex);
};

// A new registry binder of class "android.os.IServiceManager", holding one
// strong reference for the caller; the registry lives while the binder does.
ndk::SpAIBinder newServiceRegistryBinder(RegistryOptions options);

// Makes `process` the context manager serving `registry` and starts its
// thread pool; the status of becoming the context manager on failure.
class Process;
binder_status_t serveServiceRegistry(Process& process, AIBinder* registry);

}  // namespace binder::internal

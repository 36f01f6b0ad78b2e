// The death links of every registry, by the cookie given to the platform. A
// death notification hands back only the cookie: one that races with a
// replacement or with the registry's end finds its link gone here instead of
// following a dangling pointer. Thread-safe; lives for the OS process.
#pragma once

#include <android/binder_ibinder.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {

class ServiceRegistry;

class RegistryDeathLinks {
 public:
  static RegistryDeathLinks& instance();

  // One recipient for every registry, never deleted, so that a registry may
  // end even inside a death callback.
  AIBinder_DeathRecipient* recipient();

  // A new link's cookie (never 0, which means "not linked").
  uintptr_t add(std::weak_ptr<ServiceRegistry> registry, std::string name, bool isWatcher)
      BINDER_EXCLUDES(mMutex);
  void remove(uintptr_t link) BINDER_EXCLUDES(mMutex);

 private:
  struct Link {
    std::weak_ptr<ServiceRegistry> registry;
    std::string name;
    bool isWatcher = false;
  };

  static void onDied(void* cookie);

  Mutex mMutex;
  uintptr_t mNext BINDER_GUARDED_BY(mMutex) = 1;
  std::unordered_map<uintptr_t, Link> mLinks BINDER_GUARDED_BY(mMutex);
};

inline void* cookieOf(uintptr_t link) { return reinterpret_cast<void*>(link); }

}  // namespace binder::internal

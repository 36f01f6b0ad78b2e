// The two binder classes of the service manager protocol, each defined once
// per OS process on first use: the registry's ("android.os.IServiceManager",
// served by registry_binder.cc, also given to proxies of it) and the
// notification callback's ("android.os.IServiceCallback", served by
// notifications.cc, also given to proxies the registry sends to). Null when
// the platform refuses to define one. Any thread.
#pragma once

#include <android/binder_ibinder.h>

#include <memory>

#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {

const AIBinder_Class* serviceManagerClass();
const AIBinder_Class* serviceCallbackClass();

// A class defined on first use and kept for the process; a definition the
// platform refused is tried again on the next use. Thread-safe.
class LazyClass {
 public:
  LazyClass(const char* descriptor, AIBinder_Class_onCreate onCreate,
            AIBinder_Class_onDestroy onDestroy, AIBinder_Class_onTransact onTransact)
      : mDescriptor(descriptor),
        mOnCreate(onCreate),
        mOnDestroy(onDestroy),
        mOnTransact(onTransact) {}

  const AIBinder_Class* get() BINDER_EXCLUDES(mMutex) {
    MutexLock lock(mMutex);
    if (mClass == nullptr) {
      mClass = AIBinder_Class_define(mDescriptor, mOnCreate, mOnDestroy, mOnTransact);
    }
    return mClass;
  }

 private:
  const char* const mDescriptor;
  const AIBinder_Class_onCreate mOnCreate;
  const AIBinder_Class_onDestroy mOnDestroy;
  const AIBinder_Class_onTransact mOnTransact;
  Mutex mMutex;
  const AIBinder_Class* mClass BINDER_GUARDED_BY(mMutex) = nullptr;
};

// A local binder's user data that is a shared object: AIBinder_new takes a
// new std::shared_ptr<T>, which the binder deletes when it goes.
template <typename T>
struct SharedUserData {
  static void* onCreate(void* args) { return args; }
  static void onDestroy(void* userData) { delete static_cast<std::shared_ptr<T>*>(userData); }
  // The object of a binder of such a class; null for a proxy.
  static T* of(AIBinder* binder) {
    auto* data = static_cast<std::shared_ptr<T>*>(AIBinder_getUserData(binder));
    return data != nullptr ? data->get() : nullptr;
  }
};

}  // namespace binder::internal

// The client side of the registry's notifications: a listener (served as a
// local "android.os.IServiceCallback" binder) and the watch that registers it
// for one name with the calling thread's registry, for
// AServiceManager_registerForServiceNotifications and the waiting of
// AServiceManager_getService / AServiceManager_waitForService.
//
// Notifications arrive on the process's binder threads (or, from a registry
// in the same process, on the registering thread). Thread-safe.
#pragma once

#include <android/binder_auto_utils.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {

class RegistrationListener {
 public:
  using OnRegister = std::function<void(const char* name, AIBinder* service)>;
  explicit RegistrationListener(OnRegister onRegister) : mOnRegister(std::move(onRegister)) {}

  // Runs the callback unless stopped.
  void deliver(const char* name, AIBinder* service) BINDER_EXCLUDES(mMutex);
  // Once it returns no delivery starts, and none still runs but one that
  // called it.
  void stop() BINDER_EXCLUDES(mMutex);

 private:
  const OnRegister mOnRegister;
  // Whether a delivery other than the calling thread's runs.
  bool othersDelivering() BINDER_REQUIRES(mMutex);

  Mutex mMutex;
  ConditionVariable mIdle;
  bool mStopped BINDER_GUARDED_BY(mMutex) = false;
  std::vector<std::thread::id> mDelivering BINDER_GUARDED_BY(mMutex);
};

class RegistryWatch {
 public:
  enum class Outcome {
    kWatching,
    kRefused,  // the registry answered with an error: it may not know notifications
    kFailed,   // no registry, or the request could not be made; logged
  };

  // Registers `listener` for `instance` with the calling thread's registry.
  // `function` names the caller in log lines and must outlive the watch; a
  // refusal is logged only when `logRefusal`.
  static Outcome start(const char* function, const char* instance,
                       std::shared_ptr<RegistrationListener> listener, bool logRefusal,
                       std::unique_ptr<RegistryWatch>* watch);

  // Stops the listener, then unregisters it.
  ~RegistryWatch();
  RegistryWatch(const RegistryWatch&) = delete;
  RegistryWatch& operator=(const RegistryWatch&) = delete;

  const ndk::SpAIBinder& registry() const { return mRegistry; }

 private:
  RegistryWatch(const char* function, std::string instance)
      : mFunction(function), mInstance(std::move(instance)) {}

  const char* mFunction;
  const std::string mInstance;
  ndk::SpAIBinder mRegistry;
  ndk::SpAIBinder mCallback;
  std::shared_ptr<RegistrationListener> mListener;
};

}  // namespace binder::internal

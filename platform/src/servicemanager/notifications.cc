/*
 * Receives the registry's notifications in a client and hands them to a listener.
 * RegistryWatch::start wraps the listener in a local callback binder and sends that to the
 * registry; an onRegistration call that can be read then passes from onTransact to deliver(),
 * which runs the listener's function. Destroying the watch first stops the listener, waiting for
 * deliveries on other threads, and then asks the same registry to forget the callback.
 */
#include "servicemanager/notifications.h"

#include <android/binder_parcel_utils.h>
#include <service_manager_protocol.h>

#include <algorithm>

#include "ipc/process.h"
#include "log.h"
#include "servicemanager/classes.h"
#include "servicemanager/client_call.h"

namespace binder::internal {

namespace {

namespace protocol = binder::service_manager;

// The callback binder's user data.
using ListenerData = SharedUserData<RegistrationListener>;

binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* /*out*/) {
  RegistrationListener* listener = ListenerData::of(binder);
  if (listener == nullptr || code != protocol::kOnRegistration) return STATUS_UNKNOWN_TRANSACTION;
  std::string name;
  ndk::SpAIBinder service;
  binder_status_t status = AParcel_readString(in, &name, ndk::AParcel_stdStringAllocator);
  if (status == STATUS_OK) status = AParcel_readStrongBinder(in, service.getR());
  if (status != STATUS_OK) {
    logLine(LogLevel::kWarn, "onRegistration: the notification could not be read (%d)", status);
    return status;
  }
  // `service` gives up its reference when this returns, so a listener that keeps the binder must
  // take its own.
  listener->deliver(name.c_str(), service.get());
  return STATUS_OK;
}

bool threadPoolStarted() {
  std::shared_ptr<Process> process = Process::current();
  return process != nullptr && process->isThreadPoolStarted();
}

}  // namespace

const AIBinder_Class* serviceCallbackClass() {
  static LazyClass clazz(protocol::kCallbackDescriptor, ListenerData::onCreate,
                         ListenerData::onDestroy, onTransact);
  return clazz.get();
}

void RegistrationListener::deliver(const char* name, AIBinder* service) {
  {
    // Checking mStopped and adding this thread happen under one lock, so stop() either prevents
    // the delivery or sees it and waits. The callback runs unlocked and may itself call stop().
    MutexLock lock(mMutex);
    if (mStopped) return;
    mDelivering.push_back(std::this_thread::get_id());
  }
  mOnRegister(name, service);
  MutexLock lock(mMutex);
  // Removes one entry only: a thread inside nested deliveries has one for each.
  mDelivering.erase(std::find(mDelivering.begin(), mDelivering.end(), std::this_thread::get_id()));
  mIdle.notifyAll();
}

// The calling thread is left out, or a callback that calls stop() would wait for itself forever.
bool RegistrationListener::othersDelivering() {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(mDelivering.begin(), mDelivering.end(),
                     [&](std::thread::id id) { return id != self; });
}

void RegistrationListener::stop() {
  MutexLock lock(mMutex);
  mStopped = true;
  while (othersDelivering()) mIdle.wait(mMutex);
}

RegistryWatch::Outcome RegistryWatch::start(const char* function, const char* instance,
                                            std::shared_ptr<RegistrationListener> listener,
                                            bool logRefusal,
                                            std::unique_ptr<RegistryWatch>* watch) {
  RegistryCall call(function, instance);
  const AIBinder_Class* clazz = serviceCallbackClass();
  if (clazz == nullptr) {
    call.complain("the callback's class could not be defined");
    return Outcome::kFailed;
  }
  ndk::ScopedAParcel request;
  if (call.begin(&request) != STATUS_OK) return Outcome::kFailed;
  // Until mRegistry is set, destroying `made` stops the listener but sends no request to
  // unregister.
  std::unique_ptr<RegistryWatch> made(new RegistryWatch(function, instance));
  made->mListener = listener;
  auto* handle = new std::shared_ptr<RegistrationListener>(std::move(listener));
  made->mCallback.set(AIBinder_new(clazz, handle));
  if (made->mCallback.get() == nullptr) {
    // Without a binder, nothing else owns the handle.
    delete handle;
    call.complain("the callback binder could not be made");
    return Outcome::kFailed;
  }
  binder_status_t status = AParcel_writeStrongBinder(request.get(), made->mCallback.get());
  if (status != STATUS_OK) {
    call.fail(status, "the request could not be made");
    return Outcome::kFailed;
  }
  ndk::ScopedAParcel reply;
  status = call.sendQuietly(protocol::kRegisterForNotifications, &request, &reply);
  // A missing registry is logged whatever logRefusal says; the other errors count as a refusal,
  // which the caller may work around.
  if (status == STATUS_DEAD_OBJECT || status == STATUS_NO_INIT) {
    call.fail(STATUS_NO_INIT, "no service manager is running");
    return Outcome::kFailed;
  }
  if (status != STATUS_OK) {
    if (logRefusal) call.fail(status, "the service manager failed the request");
    return Outcome::kRefused;
  }
  binder_exception_t exception = EX_NONE;
  if (call.readStatus(reply.get(), &exception, /*quiet=*/!logRefusal) != STATUS_OK) {
    return Outcome::kFailed;
  }
  if (exception != EX_NONE) return Outcome::kRefused;
  // Only a warning, since the pool may still be started later; the watch goes ahead.
  if (!threadPoolStarted() && AIBinder_isRemote(call.registry().get())) {
    call.complain(
        "notifications arrive on a binder thread, and this process has none: start its thread "
        "pool (ABinderProcess_startThreadPool) to receive them");
  }
  made->mRegistry = call.registry();
  *watch = std::move(made);
  return Outcome::kWatching;
}

RegistryWatch::~RegistryWatch() {
  mListener->stop();
  if (mRegistry.get() == nullptr) return;
  // Goes to the registry that took the callback, whatever thread destroys the watch. The same
  // binder is sent, as the registry matches callbacks by identity.
  RegistryCall call(mFunction, mInstance.c_str());
  ndk::ScopedAParcel request;
  if (call.beginWith(mRegistry, &request) != STATUS_OK) return;
  binder_status_t status = AParcel_writeStrongBinder(request.get(), mCallback.get());
  if (status != STATUS_OK) {
    call.fail(status, "the request to unregister could not be made");
    return;
  }
  ndk::ScopedAParcel reply;
  // A registry that died has forgotten the callback already.
  status = call.sendQuietly(protocol::kUnregisterForNotifications, &request, &reply);
  if (status == STATUS_DEAD_OBJECT) return;
  binder_exception_t exception = EX_NONE;
  // A destructor has no caller to report to, so failures are only logged.
  if (status != STATUS_OK) {
    call.fail(status, "the service manager failed the request to unregister");
  } else {
    call.readStatus(reply.get(), &exception);
  }
}

}  // namespace binder::internal

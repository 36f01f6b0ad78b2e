// The client side of the service registry (android/binder_manager.h).
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <service_manager_protocol.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "log.h"
#include "servicemanager/client_call.h"
#include "servicemanager/notifications.h"
#include "servicemanager/waiting.h"

using binder::internal::LogLevel;
using binder::internal::logLine;
using binder::internal::RegistryCall;
using binder::internal::RegistryWatch;

namespace protocol = binder::service_manager;

// What a C caller holds for one registration. It owns the watch, so deleting it destroys the watch
// as well.
struct AServiceManager_NotificationRegistration {
  std::unique_ptr<RegistryWatch> watch;
};

namespace {

constexpr std::chrono::milliseconds kGetServicePatience{1000};

// A request that takes only the name and answers after the status header;
// false after a failure, which is logged.
bool ask(RegistryCall& call, transaction_code_t code, ndk::ScopedAParcel* reply) {
  ndk::ScopedAParcel request;
  if (call.begin(&request) != STATUS_OK) return false;
  if (call.send(code, &request, reply) != STATUS_OK) return false;
  // A reply can be read intact and still carry an exception, so both are checked. After true, the
  // caller goes on reading its answer from the same reply.
  binder_exception_t exception = EX_NONE;
  return call.readStatus(reply->get(), &exception) == STATUS_OK && exception == EX_NONE;
}

// Gives true for a null value, so callers chain checks with || and leave at the first null with
// one line logged. Function pointers reach it through reinterpret_cast because it takes a const
// void*.
bool refuseNull(const char* function, const char* what, const void* value) {
  if (value != nullptr) return false;
  logLine(LogLevel::kWarn, "%s: %s is null", function, what);
  return true;
}

}  // namespace

extern "C" {

// Folds two kinds of failure into one integer: a status when the request could not be made or sent
// or its reply not read, else the exception code the registry answered. Success is 0 either way,
// since STATUS_OK and EX_NONE are both 0.
binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance) {
  RegistryCall call("AServiceManager_addService", instance);
  ndk::ScopedAParcel request;
  binder_status_t status = call.begin(&request);
  if (status != STATUS_OK) return status;
  // The registry's addService reads the binder, allowIsolated and the dump priority in this order
  // after the name, so the writes here must keep it.
  status = AParcel_writeStrongBinder(request.get(), binder);
  if (status == STATUS_OK) status = AParcel_writeBool(request.get(), false);
  if (status == STATUS_OK)
    status = AParcel_writeInt32(request.get(), protocol::kDumpPriorityDefault);
  if (status != STATUS_OK) return call.fail(status, "the request could not be made");
  ndk::ScopedAParcel reply;
  status = call.send(protocol::kAddService, &request, &reply);
  if (status != STATUS_OK) return status;
  binder_exception_t exception = EX_NONE;
  status = call.readStatus(reply.get(), &exception);
  return status != STATUS_OK ? status : exception;
}

// Looks up once without waiting. Null means a missing service or a failed look-up; the caller
// cannot tell which.
AIBinder* AServiceManager_checkService(const char* instance) {
  return binder::internal::lookUpService("AServiceManager_checkService", protocol::kCheckService,
                                         instance)
      .binder;
}

// Returns as soon as the service is found, or null after about 1000 ms without it.
AIBinder* AServiceManager_getService(const char* instance) {
  return binder::internal::awaitService("AServiceManager_getService", instance,
                                        kGetServicePatience);
}

// Without a patience there is no deadline, yet null is still possible: a failed look-up or the
// death of the registry or of this process ends the wait.
AIBinder* AServiceManager_waitForService(const char* instance) {
  return binder::internal::awaitService("AServiceManager_waitForService", instance, std::nullopt);
}

// False covers both "not declared" and any failure on the way; the log tells them apart.
bool AServiceManager_isDeclared(const char* instance) {
  static constexpr char kFunction[] = "AServiceManager_isDeclared";
  if (refuseNull(kFunction, "the instance", instance)) return false;
  RegistryCall call(kFunction, instance);
  ndk::ScopedAParcel reply;
  bool declared = false;
  if (!ask(call, protocol::kIsDeclared, &reply)) return false;
  binder_status_t status = AParcel_readBool(reply.get(), &declared);
  if (status != STATUS_OK) {
    call.fail(status, "the service manager's reply has no answer");
    return false;
  }
  return declared;
}

// The interface travels where other requests carry a service name, and the registry holds it to
// the same name rule. The whole array is read before the first callback, so an unreadable reply
// leads to no callback at all.
void AServiceManager_forEachDeclaredInstance(const char* interface, void* context,
                                             void (*callback)(const char* instance,
                                                              void* context)) {
  static constexpr char kFunction[] = "AServiceManager_forEachDeclaredInstance";
  if (refuseNull(kFunction, "the interface", interface) ||
      refuseNull(kFunction, "the callback", reinterpret_cast<const void*>(callback))) {
    return;
  }
  RegistryCall call(kFunction, interface);
  ndk::ScopedAParcel reply;
  if (!ask(call, protocol::kGetDeclaredInstances, &reply)) return;
  std::vector<std::string> instances;
  binder_status_t status = AParcel_readStringArray(
      reply.get(), &instances, ndk::AParcel_stdVectorExternalAllocator<std::string>,
      ndk::AParcel_stdVectorStringElementAllocator);
  if (status != STATUS_OK) {
    call.fail(status, "the service manager's reply has no instances");
    return;
  }
  // The strings belong to the local vector: a callback that wants to keep an instance must copy
  // it.
  for (const std::string& instance : instances) callback(instance.c_str(), context);
}

AServiceManager_NotificationRegistration* AServiceManager_registerForServiceNotifications(
    const char* instance, AServiceManager_onRegister onRegister, void* cookie) {
  static constexpr char kFunction[] = "AServiceManager_registerForServiceNotifications";
  if (refuseNull(kFunction, "the instance", instance) ||
      refuseNull(kFunction, "the callback", reinterpret_cast<const void*>(onRegister))) {
    return nullptr;
  }
  // Adapts the listener's two arguments to the C callback by adding the cookie. The cookie is kept
  // as a bare pointer and is not freed here, so it must stay valid as long as the callback can
  // run.
  auto listener = std::make_shared<binder::internal::RegistrationListener>(
      [onRegister, cookie](const char* name, AIBinder* service) {
        onRegister(name, service, cookie);
      });
  // Made before the watch starts, so that start() can store the watch straight into it. On any
  // outcome but kWatching the unique_ptr frees it; otherwise release() hands it to the caller.
  auto registration = std::make_unique<AServiceManager_NotificationRegistration>();
  if (RegistryWatch::start(kFunction, instance, std::move(listener), /*logRefusal=*/true,
                           &registration->watch) != RegistryWatch::Outcome::kWatching) {
    return nullptr;
  }
  return registration.release();
}

void AServiceManager_NotificationRegistration_delete(
    AServiceManager_NotificationRegistration* registration) {
  delete registration;
}

}  // extern "C"

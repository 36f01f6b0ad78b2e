// The service registry: publishing and finding binders by name, waiting for
// them, and hearing of their registration. Instances are named
// "<descriptor>/<instance>", e.g.
// "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface/default"; a
// name is 1 to 127 bytes of [A-Za-z0-9._/-].
//
// Every function may be called from any thread and acts for the calling
// thread's binder process. Failures are logged on standard error
// (BINDER_LOG=off silences them).
#pragma once

#include <android/binder_ibinder.h>

#ifdef __cplusplus
extern "C" {
#endif

// Publishes a binder under a name. EX_NONE on success; a name held by a live
// service of another uid is refused (EX_SECURITY), and so is "manager", the
// registry's own; an invalid name is EX_ILLEGAL_ARGUMENT. Without a registry
// the answer is a transport status (STATUS_NO_INIT).
BINDER_API binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance);
// The service (a new strong reference), or null at once when there is none.
BINDER_API AIBinder* AServiceManager_checkService(const char* instance);
// The service, waiting about a second for it to appear; null when it does not.
BINDER_API AIBinder* AServiceManager_getService(const char* instance);
// The service, waiting for as long as it takes. The wait is the registry's
// notification, which arrives on a binder thread: without a started thread
// pool (ABinderProcess_startThreadPool) the call looks the name up from time
// to time instead. Null when the registry or this process dies.
BINDER_API AIBinder* AServiceManager_waitForService(const char* instance);

// Whether the registry's manifest declares the instance; false without one.
BINDER_API bool AServiceManager_isDeclared(const char* instance);
// Calls `callback` (on the calling thread, before returning) with each
// instance part (after the '/') declared for the interface descriptor.
BINDER_API void AServiceManager_forEachDeclaredInstance(const char* interface, void* context,
                                                        void (*callback)(const char* instance,
                                                                         void* context));

typedef struct AServiceManager_NotificationRegistration AServiceManager_NotificationRegistration;
// `registered` is lent for the call only: AIBinder_incStrong it to keep it.
typedef void (*AServiceManager_onRegister)(const char* instance, AIBinder* registered,
                                           void* cookie);
// Calls onRegister for the instance's registration in place, if any, and for
// every later one, until the registration is deleted. onRegister runs on one
// of the process's binder threads: start the thread pool first. Null when the
// registry refuses (or an argument is null).
BINDER_API AServiceManager_NotificationRegistration*
AServiceManager_registerForServiceNotifications(const char* instance,
                                                AServiceManager_onRegister onRegister,
                                                void* cookie);
// Ends the registration: once it returns, onRegister is not running (unless
// it is the caller) and is not called again. Takes null.
BINDER_API void AServiceManager_NotificationRegistration_delete(
    AServiceManager_NotificationRegistration* registration);

#ifdef __cplusplus
}  // extern "C"
#endif

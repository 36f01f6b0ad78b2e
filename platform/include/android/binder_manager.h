// The service registry: publishing and finding binders by name.
#pragma once

#include <android/binder_ibinder.h>

#ifdef __cplusplus
extern "C" {
#endif

// Publishes a binder under a name. EX_NONE on success; a name held by a live
// service of another uid is refused (EX_SECURITY). Without a registry the
// answer is a transport status (STATUS_NO_INIT).
BINDER_API binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance);
// The service, or null at once when there is none.
BINDER_API AIBinder* AServiceManager_checkService(const char* instance);
// The service, waiting briefly for it to appear; null when it does not.
BINDER_API AIBinder* AServiceManager_getService(const char* instance);
// The service, waiting for as long as it takes.
BINDER_API AIBinder* AServiceManager_waitForService(const char* instance);

#ifdef __cplusplus
}  // extern "C"
#endif

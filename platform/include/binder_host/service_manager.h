// The service registry as a host program serves it: for a program that runs
// its own service manager over a binder driver (as binder-servicemanager
// does), and for tools that must tell "no service manager" from "not
// registered". On the embedded device, ABinderMemoryDevice_startServiceManager
// (binder_host/memory_device.h) does all of this in one call.
//
// Every function is thread-safe.
#pragma once

#include <android/binder_ibinder.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The calling thread's context object: a new strong reference to handle 0 (the
// local object in the context manager's own process), whether or not a context
// manager runs. STATUS_NO_INIT when there is no driver.
BINDER_API binder_status_t ABinderProcess_getContextObject(AIBinder** object);

// How a service registry is made; zero-initialised means the defaults.
typedef struct {
  // The manifest's text: one full instance name a line, '#' comments. Null:
  // no manifest, so nothing is declared and nothing is refused for it.
  const char* manifest;
  // Names the manifest in messages (its file's path).
  const char* manifestOrigin;
  // The most names one uid may hold; 0: 1,024.
  uint32_t maxNamesPerUid;
} ABinderServiceManagerOptions;

// A new service registry ("android.os.IServiceManager"), a local binder
// holding one strong reference for the caller; null options are the
// defaults. Null when the options are refused, with why in `error`
// (nul-terminated, cut to errorSize; may be null).
BINDER_API AIBinder* ABinderServiceManager_new(const ABinderServiceManagerOptions* options,
                                               char* error, size_t errorSize);
// Makes the calling thread's binder process the context manager serving
// `registry` and starts its thread pool. On failure, the status of becoming
// the context manager (STATUS_NO_INIT without a driver, STATUS_ALREADY_EXISTS
// when another process holds the role).
BINDER_API binder_status_t ABinderServiceManager_serve(AIBinder* registry);

#ifdef __cplusplus
}  // extern "C"
#endif

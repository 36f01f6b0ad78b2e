// Test-only entry points of the binder platform. Production code never calls
// these; the header is not installed.
#pragma once

#include <android/binder_ibinder.h>

#include "binder_private.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes the nth call (counted from 1, from now on) of the named platform
// function fail with `status`, without doing anything else. Several faults
// may be armed at once, one per function. Names are the C function names,
// e.g. "AParcel_writeString", "AIBinder_transact", "AIBinder_Class_define".
// Returns false for a function that has no injection point.
BINDER_API bool ABinder_failNthCallForTesting(const char* function, int32_t nth,
                                              binder_status_t status);
// Disarms every fault.
BINDER_API void ABinder_clearFaultsForTesting(void);

// The classes defined so far, in order of definition.
BINDER_API size_t AIBinder_Class_definedCountForTesting(void);
BINDER_API const AIBinder_Class* AIBinder_Class_definedAtForTesting(size_t index);

// What a class was defined with.
typedef struct {
  const char* descriptor;
  AIBinder_Class_onCreate onCreate;
  AIBinder_Class_onDestroy onDestroy;
  AIBinder_Class_onTransact onTransact;
  AIBinder_onDump onDump;
  AIBinder_handleShellCommand handleShellCommand;
  const char** functionNames;
  size_t functionNameCount;
} AIBinder_ClassInfoForTesting;
BINDER_API AIBinder_ClassInfoForTesting AIBinder_Class_infoForTesting(const AIBinder_Class* clazz);

// The stability level a binder carries on the wire (0x00, 0x03, 0x0c, 0x3f).
BINDER_API int32_t AIBinder_getStabilityForTesting(const AIBinder* binder);

// Sees every transaction and reply the in-memory device carries, on the
// sending thread, with the bytes as the sender wrote them (null: stop).
typedef struct {
  pid_t senderPid;
  bool reply;
  uint32_t code;
  uint32_t flags;
  const uint8_t* data;
  size_t size;
  size_t objectCount;
} ABinderMemoryTransactionForTesting;
typedef void (*ABinderMemoryObserverForTesting)(void* cookie,
                                                const ABinderMemoryTransactionForTesting* t);
BINDER_API void ABinderMemoryDevice_observeForTesting(ABinderMemoryDevice* device,
                                                      ABinderMemoryObserverForTesting observer,
                                                      void* cookie);

#ifdef __cplusplus
}  // extern "C"
#endif

// Platform entry points for the project's own programs (the service manager
// daemon, the demo, the cross-process tests). Not part of the public API and
// not installed.
#pragma once

#include <android/binder_ibinder.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Makes the calling thread's binder process the context manager: every other
// process reaches `binder` as handle 0. The process keeps a strong reference.
BINDER_API binder_status_t ABinderProcess_becomeContextManager(AIBinder* binder);

// The in-memory driver: several binder processes inside one OS process,
// with the kernel driver's semantics.
typedef struct ABinderMemoryDevice ABinderMemoryDevice;
typedef struct ABinderMemoryProcess ABinderMemoryProcess;

BINDER_API ABinderMemoryDevice* ABinderMemoryDevice_create(void);
// Kills every process still on it first.
BINDER_API void ABinderMemoryDevice_delete(ABinderMemoryDevice* device);
// A new binder process on the device, seen by peers with this pid and uid.
BINDER_API ABinderMemoryProcess* ABinderMemoryProcess_create(ABinderMemoryDevice* device, pid_t pid,
                                                             uid_t uid);
// Makes the calling thread act for the process in every platform call (null:
// back to the default process). Threads of a process's pool are bound to it.
BINDER_API void ABinderMemoryProcess_bindThread(ABinderMemoryProcess* process);
// The process dies: its connection closes, peers get death notifications
// and dead replies, its loopers return. Calls from it then fail.
BINDER_API void ABinderMemoryProcess_kill(ABinderMemoryProcess* process);
// Frees the handle of a killed process.
BINDER_API void ABinderMemoryProcess_delete(ABinderMemoryProcess* process);

// What the device holds now: nodes, references, and received buffers not yet
// given back.
typedef struct {
  size_t nodes;
  size_t refs;
  size_t outstandingBuffers;
} ABinderMemoryDeviceStats;
BINDER_API ABinderMemoryDeviceStats ABinderMemoryDevice_stats(ABinderMemoryDevice* device);

#ifdef __cplusplus
}  // extern "C"
#endif

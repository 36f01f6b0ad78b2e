// The embedded binder device: several binder processes inside one OS
// process, with the kernel driver's semantics, and a service manager on it.
// Programs and tests use it where there is no /dev/binder (no driver, no VM):
//
//   ABinderMemoryDevice* device = ABinderMemoryDevice_create();
//   ABinderMemoryProcess* manager = ABinderMemoryDevice_startServiceManager(device);
//   ABinderMemoryProcess* service = ABinderMemoryProcess_create(device, 100, 1010);
//   ABinderMemoryProcess_bindThread(service);   // this thread now acts for it
//   ABinderProcess_startThreadPool();           // the pool's threads act for it too
//   AServiceManager_addService(binder, "<descriptor>/default");
//
// A thread acts for the process it is bound to in every platform call; an
// unbound thread acts for the OS process's own binder process (the kernel
// driver). Every function is thread-safe unless it says otherwise.
#pragma once

#include <android/binder_ibinder.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ABinderMemoryDevice ABinderMemoryDevice;
typedef struct ABinderMemoryProcess ABinderMemoryProcess;

// A new, empty device. Never null.
BINDER_API ABinderMemoryDevice* ABinderMemoryDevice_create(void);
// Kills every process still on it, then frees it. The process handles stay
// valid, for ABinderMemoryProcess_delete only. Takes null.
BINDER_API void ABinderMemoryDevice_delete(ABinderMemoryDevice* device);

// A new binder process on the device, seen by its peers with this pid and
// uid (pid 1 is the service manager's). The caller owns the handle: free it
// with ABinderMemoryProcess_delete, before or after deleting the device.
// Null for a null device.
BINDER_API ABinderMemoryProcess* ABinderMemoryProcess_create(ABinderMemoryDevice* device, pid_t pid,
                                                             uid_t uid);
// Makes the calling thread act for the process in every platform call (null:
// back to the OS process's own). Threads of a process's thread pool are bound
// to it already. The binding lasts until changed or the thread ends.
BINDER_API void ABinderMemoryProcess_bindThread(ABinderMemoryProcess* process);
// The process dies, as if it crashed: its connection closes, peers get death
// notifications (-32, STATUS_DEAD_OBJECT, for calls to it), its thread pool's
// threads return. Calls from it then fail. Takes null; a second kill does
// nothing.
BINDER_API void ABinderMemoryProcess_kill(ABinderMemoryProcess* process);
// Kills the process if it still lives and frees the handle. Takes null.
BINDER_API void ABinderMemoryProcess_delete(ABinderMemoryProcess* process);

// Makes the calling thread's binder process the context manager: every other
// process of its device (or driver) reaches `binder`, a local binder, as
// handle 0. The process keeps a strong reference. STATUS_ALREADY_EXISTS when
// another process holds the role.
BINDER_API binder_status_t ABinderProcess_becomeContextManager(AIBinder* binder);

// A new process on the device (pid 1, uid 1000) serving the service registry
// as its context manager, with the rules of binder-servicemanager (no
// manifest: nothing is declared), on threads of its own, until it is killed
// or the device is deleted. Threads bound to the device's other processes
// reach it through AServiceManager_*. The caller owns the handle, as for
// ABinderMemoryProcess_create. Null, with a log line, for a null device or
// one that has a context manager already.
BINDER_API ABinderMemoryProcess* ABinderMemoryDevice_startServiceManager(
    ABinderMemoryDevice* device);

// What the device holds now: nodes, references, and received buffers not yet
// given back. A snapshot; for checks that a program let go of what it held.
typedef struct {
  size_t nodes;
  size_t refs;
  size_t outstandingBuffers;
} ABinderMemoryDeviceStats;
BINDER_API ABinderMemoryDeviceStats ABinderMemoryDevice_stats(ABinderMemoryDevice* device);

#ifdef __cplusplus
}  // extern "C"
#endif

// The service registry: the binder a context manager serves so that processes
// can publish binders by name and find each other's ("android.os.IServiceManager").
//
// Requests, after the interface token (replies start with a status header):
//   1 getService(string name)    -> binder; waits up to the registry's wait
//                                   for the name to appear, null after it
//   2 checkService(string name)  -> binder, null when there is none
//   3 addService(string name, binder, bool allowIsolated, int32 dumpPriority)
//   4 listServices(int32 dumpPriority) -> string array, sorted; the names whose
//                                   priority shares a bit with the mask
// A name is 1 to 127 bytes of printable ASCII, else EX_ILLEGAL_ARGUMENT; a null
// binder is EX_NULL_POINTER. A name held by a live service is replaced only by
// a caller of the same uid, else EX_SECURITY. A registered remote binder whose
// process dies drops out. A request that cannot be read is answered with the
// read's transport status and changes nothing.
//
// The registry is thread-safe: every request may arrive on any binder thread,
// and a waiting getService holds only its own thread.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace servicemanager {

inline constexpr char kServiceManagerDescriptor[] = "android.os.IServiceManager";

enum : transaction_code_t {
  kGetServiceTransaction = FIRST_CALL_TRANSACTION + 0,
  kCheckServiceTransaction = FIRST_CALL_TRANSACTION + 1,
  kAddServiceTransaction = FIRST_CALL_TRANSACTION + 2,
  kListServicesTransaction = FIRST_CALL_TRANSACTION + 3,
};

// Dump priorities, a bit mask. AServiceManager_addService registers with the
// default one; listing with kDumpPriorityAll gives every name.
enum : int32_t {
  kDumpPriorityCritical = 1 << 0,
  kDumpPriorityHigh = 1 << 1,
  kDumpPriorityNormal = 1 << 2,
  kDumpPriorityDefault = 1 << 3,
  kDumpPriorityAll =
      kDumpPriorityCritical | kDumpPriorityHigh | kDumpPriorityNormal | kDumpPriorityDefault,
};

inline constexpr size_t kMaxServiceNameLength = 127;
inline constexpr std::chrono::milliseconds kDefaultGetServiceWait{1000};

// The name the daemon publishes its registry under, so that clients can reach
// it as a service too.
inline constexpr char kRegistryServiceName[] = "manager";

// A new registry, a local binder holding one strong reference for the caller.
// The registry lives while the binder does; registered binders are released
// with it.
ndk::SpAIBinder newServiceRegistry(
    std::chrono::milliseconds getServiceWait = kDefaultGetServiceWait);

// Makes the calling thread's binder process the context manager serving
// `registry` and starts the process's thread pool with up to `maxThreads`
// threads. On failure, the status of becoming the context manager
// (STATUS_NO_INIT without a driver, STATUS_ALREADY_EXISTS when another process
// holds the role).
binder_status_t hostServiceRegistry(const ndk::SpAIBinder& registry, uint32_t maxThreads);

// The number of getService requests waiting in a registry binder made by
// newServiceRegistry (0 for any other binder).
size_t waitingGetServiceCountForTesting(AIBinder* registry);

}  // namespace servicemanager

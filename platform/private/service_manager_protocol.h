// The service manager protocol: what the context manager serves
// ("android.os.IServiceManager") and the callback it sends registrations to
// ("android.os.IServiceCallback"). Shared by the registry, its clients in the
// platform and the project's own programs; not installed.
//
// Requests carry an interface token; every reply starts with a status header.
//   1 getService(string name)          -> binder, null when none (no wait)
//   2 checkService(string name)        -> binder, null when none
//   3 addService(string name, binder, bool allowIsolated, int32 dumpPriority)
//   4 listServices(int32 dumpPriority) -> string[], sorted
//   5 registerForNotifications(string name, IServiceCallback callback)
//   6 unregisterForNotifications(string name, IServiceCallback callback)
//   7 isDeclared(string name)          -> bool
//   8 getDeclaredInstances(string interface) -> string[] of instance parts
// IServiceCallback, one-way:
//   1 onRegistration(string name, binder service)
#pragma once

#include <android/binder_ibinder.h>

#include <cstddef>
#include <cstdint>

namespace binder::service_manager {

inline constexpr char kDescriptor[] = "android.os.IServiceManager";
inline constexpr char kCallbackDescriptor[] = "android.os.IServiceCallback";

enum : transaction_code_t {
  kGetService = FIRST_CALL_TRANSACTION + 0,
  kCheckService = FIRST_CALL_TRANSACTION + 1,
  kAddService = FIRST_CALL_TRANSACTION + 2,
  kListServices = FIRST_CALL_TRANSACTION + 3,
  kRegisterForNotifications = FIRST_CALL_TRANSACTION + 4,
  kUnregisterForNotifications = FIRST_CALL_TRANSACTION + 5,
  kIsDeclared = FIRST_CALL_TRANSACTION + 6,
  kGetDeclaredInstances = FIRST_CALL_TRANSACTION + 7,
};

enum : transaction_code_t {
  kOnRegistration = FIRST_CALL_TRANSACTION + 0,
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

// The registry's own name: it answers it with itself and lets nobody take it.
inline constexpr char kRegistryName[] = "manager";

inline constexpr size_t kMaxNameLength = 127;
inline constexpr uint32_t kDefaultMaxNamesPerUid = 1024;

}  // namespace binder::service_manager

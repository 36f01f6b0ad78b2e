// The service registry for the project's programs: the registry the
// platform serves (binder_private.h), made and hosted in the calling
// thread's binder process, and the protocol's names the programs use.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_process.h>
#include <binder_private.h>
#include <service_manager_protocol.h>

#include <cstdint>

namespace servicemanager {

inline constexpr const char* kServiceManagerDescriptor = binder::service_manager::kDescriptor;
inline constexpr const char* kRegistryServiceName = binder::service_manager::kRegistryName;
inline constexpr int32_t kDumpPriorityAll = binder::service_manager::kDumpPriorityAll;
inline constexpr transaction_code_t kListServicesTransaction =
    binder::service_manager::kListServices;

// A new registry with the defaults (no manifest), one strong reference for
// the caller.
inline ndk::SpAIBinder newServiceRegistry() {
  return ndk::SpAIBinder(ABinderServiceManager_new(nullptr, nullptr, 0));
}

// Makes the calling thread's binder process the context manager serving
// `registry` and starts its thread pool with up to `maxThreads` threads. On
// failure, the status of becoming the context manager.
inline binder_status_t hostServiceRegistry(const ndk::SpAIBinder& registry, uint32_t maxThreads) {
  if (registry.get() == nullptr) return STATUS_UNEXPECTED_NULL;
  binder_status_t status = ABinderProcess_becomeContextManager(registry.get());
  if (status != STATUS_OK) return status;
  // False only once the pool runs, when its size is already settled.
  ABinderProcess_setThreadPoolMaxThreadCount(maxThreads);
  ABinderProcess_startThreadPool();
  return STATUS_OK;
}

}  // namespace servicemanager

// The C entry points that host a service registry: for binder-servicemanager
// (any driver) and for the embedded device.
#include <binder_private.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ipc/process.h"
#include "log.h"
#include "memory_device_handle.h"
#include "servicemanager/registry.h"

using binder::internal::LogLevel;
using binder::internal::logLine;
using binder::internal::Process;

namespace {

// The pid and uid under which the embedded registry joins its memory device.
constexpr pid_t kEmbeddedPid = 1;
constexpr uid_t kEmbeddedUid = 1000;

// Cuts a long message to fit and always terminates what it writes: with errorSize 8, a 10-byte
// message leaves 7 bytes and the terminator. A null or zero-sized buffer is left alone.
void copyError(const std::string& message, char* error, size_t errorSize) {
  if (error == nullptr || errorSize == 0) return;
  size_t length = std::min(message.size(), errorSize - 1);
  std::memcpy(error, message.data(), length);
  error[length] = '\0';
}

}  // namespace

extern "C" {

// Null options give a registry without a manifest and with the default limit of names per uid. The
// error buffer is written only on failure, so a caller should go by the returned pointer, not by
// the buffer.
AIBinder* ABinderServiceManager_new(const ABinderServiceManagerOptions* options, char* error,
                                    size_t errorSize) {
  binder::internal::RegistryOptions made;
  if (options != nullptr) {
    made.maxNamesPerUid = options->maxNamesPerUid;
    if (options->manifest != nullptr) {
      std::string origin =
          options->manifestOrigin != nullptr ? options->manifestOrigin : "the manifest";
      binder::internal::Manifest manifest;
      std::string why;
      // A manifest that does not parse ends the call: going on without it would give a registry
      // that refuses nothing as undeclared.
      if (!binder::internal::Manifest::parse(options->manifest, origin, &manifest, &why)) {
        copyError(why, error, errorSize);
        return nullptr;
      }
      made.manifest = std::move(manifest);
    }
  }
  ndk::SpAIBinder registry = binder::internal::newServiceRegistryBinder(std::move(made));
  if (registry.get() == nullptr)
    copyError("the registry's class could not be defined", error, errorSize);
  // Passes the one strong reference to the caller, or null after the failure above.
  return registry.release();
}

binder_status_t ABinderServiceManager_serve(AIBinder* registry) {
  if (registry == nullptr) return STATUS_UNEXPECTED_NULL;
  binder_status_t error = STATUS_OK;
  std::shared_ptr<Process> process = Process::current(&error);
  // The fallback status keeps a missing process from being reported as STATUS_OK.
  if (process == nullptr) return error != STATUS_OK ? error : STATUS_NO_INIT;
  return binder::internal::serveServiceRegistry(*process, registry);
}

// Runs a registry without a manifest in a new process on the device. On success the caller gets
// that process to delete; a failure returns null.
ABinderMemoryProcess* ABinderMemoryDevice_startServiceManager(ABinderMemoryDevice* device) {
  if (device == nullptr) {
    logLine(LogLevel::kWarn, "ABinderMemoryDevice_startServiceManager: the device is null");
    return nullptr;
  }
  // Made before the process, so a failure here leaves no process to undo.
  ndk::SpAIBinder registry = binder::internal::newServiceRegistryBinder({});
  if (registry.get() == nullptr) {
    logLine(LogLevel::kWarn,
            "ABinderMemoryDevice_startServiceManager: the registry's class could not be defined");
    return nullptr;
  }
  ABinderMemoryProcess* process = ABinderMemoryProcess_create(device, kEmbeddedPid, kEmbeddedUid);
  if (process == nullptr) return nullptr;
  binder_status_t status =
      binder::internal::serveServiceRegistry(*process->process, registry.get());
  if (status != STATUS_OK) {
    logLine(LogLevel::kWarn, "ABinderMemoryDevice_startServiceManager: %s",
            status == STATUS_ALREADY_EXISTS ? "the device has a context manager already"
                                            : "the registry could not become the context manager");
    // The process was created for this registry alone, so it goes when the registry cannot serve.
    ABinderMemoryProcess_delete(process);
    return nullptr;
  }
  return process;
}

}  // extern "C"

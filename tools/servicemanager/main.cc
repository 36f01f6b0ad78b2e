// binder-servicemanager: the context manager of a binder driver, serving the
// service registry to every process that opens the driver.
//
// Usage: binder-servicemanager   (the driver: $BINDER_DEVICE, else /dev/binder)
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>
#include <cstdlib>

#include "service_registry.h"

namespace {

constexpr uint32_t kMaxThreads = 15;

const char* devicePath() {
  const char* path = std::getenv("BINDER_DEVICE");
  return path != nullptr && path[0] != '\0' ? path : "/dev/binder";
}

void explainFailure(binder_status_t status) {
  const char* device = devicePath();
  switch (status) {
    case STATUS_NO_INIT:
      std::fprintf(stderr, "binder-servicemanager: cannot open the binder driver at %s\n", device);
      break;
    case STATUS_ALREADY_EXISTS:
      std::fprintf(stderr,
                   "binder-servicemanager: another process is already the context manager of %s\n",
                   device);
      break;
    case STATUS_PERMISSION_DENIED:
      std::fprintf(stderr,
                   "binder-servicemanager: not allowed to become the context manager of %s\n",
                   device);
      break;
    default:
      std::fprintf(stderr,
                   "binder-servicemanager: cannot become the context manager of %s (status %d)\n",
                   device, status);
      break;
  }
}

}  // namespace

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    std::fprintf(stderr,
                 "usage: binder-servicemanager\n"
                 "Serves the service registry on $BINDER_DEVICE (default /dev/binder).\n");
    return 2;
  }
  ndk::SpAIBinder registry = servicemanager::newServiceRegistry();
  binder_status_t status = servicemanager::hostServiceRegistry(registry, kMaxThreads);
  if (status != STATUS_OK) {
    explainFailure(status);
    return 1;
  }
  binder_exception_t published =
      AServiceManager_addService(registry.get(), servicemanager::kRegistryServiceName);
  if (published != EX_NONE) {
    std::fprintf(stderr, "binder-servicemanager: cannot publish the registry as \"%s\" (%d)\n",
                 servicemanager::kRegistryServiceName, published);
    return 1;
  }
  std::fprintf(stderr, "binder-servicemanager: serving on %s\n", devicePath());
  ABinderProcess_joinThreadPool();
  return 0;
}

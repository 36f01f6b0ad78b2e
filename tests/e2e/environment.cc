/*
 * Chooses between the two binder drivers from environment variables, which are read again on each
 * call; the availability check and the factory both follow that choice.
 */
#include "environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace mesk_e2e {

Driver selectedDriver() {
  const char* name = std::getenv("E2E_DRIVER");
  // An unset variable or another spelling, such as "Kernel", selects the in-memory driver.
  return name != nullptr && std::strcmp(name, "kernel") == 0 ? Driver::kKernel : Driver::kMemory;
}

std::string kernelDevicePath() {
  const char* path = std::getenv("BINDER_DEVICE");
  return path != nullptr && path[0] != '\0' ? path : "/dev/binder";
}

std::string driverUnavailableReason() {
  if (selectedDriver() == Driver::kMemory) return "";
  std::string device = kernelDevicePath();
  if (access(device.c_str(), R_OK | W_OK) != 0) {
    return "no kernel binder driver here (" + device + ": " + std::strerror(errno) + ")";
  }
  return "";
}

std::unique_ptr<Environment> newEnvironment() {
  return selectedDriver() == Driver::kKernel ? newKernelEnvironment() : newMemoryEnvironment();
}

}  // namespace mesk_e2e

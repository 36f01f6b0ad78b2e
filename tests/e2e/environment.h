// Where the suite runs: a service registry, a service process publishing the test service
// (test_service.h) and the client, which is the thread running the test. One implementation
// hosts all three as processes of one in-memory binder device; the other runs them as separate OS
// processes over the kernel driver. The tests see only this interface, so the same test code runs
// on both.
//
// An Environment is made and started by a test's fixture and used from its thread; threads the
// test starts call enterClient() first.
#pragma once

#include <binder_private.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "service_names.h"

namespace mesk_e2e {

enum class Driver { kMemory, kKernel };

class Environment {
 public:
  virtual ~Environment() = default;

  // Starts a fresh service process (and the registry if need be); the calling thread then acts
  // for the client. Empty on success, else what went wrong.
  virtual std::string start() = 0;

  virtual Driver driver() const = 0;
  const ServiceNames& names() const { return mNames; }

  // Makes the calling thread act for the client process, or for nothing again.
  virtual void enterClient() = 0;
  virtual void leaveClient() = 0;

  // The identities the service sees, and the processes' pids as the driver reports them.
  virtual pid_t clientPid() const = 0;
  virtual uid_t clientUid() const = 0;
  virtual pid_t servicePid() const = 0;

  // The service process dies at once, as if it crashed.
  virtual void killService() = 0;

  // Runs a second client in a process of its own, which registers all three callbacks with the
  // service and then dies without releasing anything. Its exit code: 0 when it did all that.
  virtual int runDyingClient() = 0;

  // What the driver holds now, where it can be seen from here (the in-memory device).
  virtual std::optional<ABinderMemoryDeviceStats> deviceStats() = 0;
  // The in-memory device, to observe its transactions; null on the kernel driver.
  virtual ABinderMemoryDevice* memoryDevice() = 0;

 protected:
  ServiceNames mNames;
};

// The driver E2E_DRIVER names: "kernel", or "memory" (the default).
Driver selectedDriver();
// Why the selected driver cannot run on this machine; empty when it can.
std::string driverUnavailableReason();
// A new, not yet started, environment of the selected driver.
std::unique_ptr<Environment> newEnvironment();

// The two implementations.
std::unique_ptr<Environment> newMemoryEnvironment();
std::unique_ptr<Environment> newKernelEnvironment();
// The kernel device's path ($BINDER_DEVICE, else /dev/binder).
std::string kernelDevicePath();

// The kernel environment's process-wide parts: called by main() before any test runs, while the
// process is single-threaded and has not touched binder. `serviceManager` is the daemon's path.
bool prepareKernelDriver(const std::string& serviceManager, std::string* error);

}  // namespace mesk_e2e

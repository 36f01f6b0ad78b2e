#include "child_roles.h"

#include <android/binder_process.h>

#include <memory>

#include "dying_client.h"
#include "service_names.h"
#include "test_service.h"

namespace mesk_e2e {

namespace {

constexpr uint32_t kServiceThreads = 8;

enum ExitCode : int {
  kNotPublished = 100,
  kBadArguments = 101,
  kUnknownRole = 102,
};

int serveUntilKilled(const ServiceNames& names) {
  ABinderProcess_setThreadPoolMaxThreadCount(kServiceThreads);
  // Lives until the process is killed.
  static TestService* service = new TestService();
  if (service->publish(names) != STATUS_OK) return kNotPublished;
  ABinderProcess_joinThreadPool();
  return 0;
}

int dieHoldingCallbacks(const ServiceNames& names) {
  // Never released: the child ends with _exit, so the driver is left to clean up after it.
  static std::shared_ptr<void> held;
  return registerCallbacksAndStay(names, &held);
}

}  // namespace

int runChildRole(const std::string& role, const std::vector<std::string>& args) {
  if (args.size() != 4) return kBadArguments;
  ServiceNames names{args[0], args[1], args[2], args[3]};
  if (role == "service") return serveUntilKilled(names);
  if (role == "dying-client") return dieHoldingCallbacks(names);
  return kUnknownRole;
}

}  // namespace mesk_e2e

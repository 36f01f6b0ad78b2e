// The suite's main: picks the driver (E2E_DRIVER=kernel|memory) and, for the kernel driver,
// forks the zygote before any test touches binder.
//
// Usage: e2e_tests [gtest flags] [--servicemanager=PATH]
//   The service manager daemon for the kernel driver: --servicemanager, else
//   $E2E_SERVICEMANAGER, else the one built beside this suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "environment.h"

namespace {

constexpr char kServiceManagerFlag[] = "--servicemanager=";

std::string serviceManagerPath(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kServiceManagerFlag, std::strlen(kServiceManagerFlag)) == 0) {
      return argv[i] + std::strlen(kServiceManagerFlag);
    }
  }
  const char* fromEnvironment = std::getenv("E2E_SERVICEMANAGER");
  if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;
  return E2E_SERVICEMANAGER_PATH;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (mesk_e2e::selectedDriver() == mesk_e2e::Driver::kKernel &&
      mesk_e2e::driverUnavailableReason().empty()) {
    std::string error;
    if (!mesk_e2e::prepareKernelDriver(serviceManagerPath(argc, argv), &error)) {
      std::fprintf(stderr, "e2e_tests: cannot prepare the kernel driver run: %s\n", error.c_str());
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}

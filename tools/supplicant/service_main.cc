// mesk-supplicant-service: the reference supplicant, publishing its station and peer-to-peer
// services with the service manager of the binder driver and serving them until killed.
//
// Usage: mesk-supplicant-service [--instance NAME]   (the driver: $BINDER_DEVICE, else /dev/binder)
#include <android/binder_process.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "reference_service.h"

namespace {

constexpr uint32_t kMaxThreads = 8;

int usage() {
  std::fprintf(stderr,
               "usage: mesk-supplicant-service [--instance NAME]\n"
               "Publishes the reference station and peer-to-peer services as\n"
               "<descriptor>/NAME (default \"default\") and serves them.\n");
  return 2;
}

const char* whyRefused(binder_exception_t result) {
  switch (result) {
    case EX_SECURITY:
      return "the name belongs to a live service of another user";
    case EX_ILLEGAL_ARGUMENT:
      return "the service manager does not accept the name";
    default:
      return "no service manager is running, or it refused";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string instance = mesk_tools::kDefaultInstance;
  if (argc == 3 && std::strcmp(argv[1], "--instance") == 0 && argv[2][0] != '\0') {
    instance = argv[2];
  } else if (argc != 1) {
    return usage();
  }
  mesk_tools::ReferenceServices services = mesk_tools::makeReferenceServices();
  ABinderProcess_setThreadPoolMaxThreadCount(kMaxThreads);
  ABinderProcess_startThreadPool();
  std::string refused;
  binder_exception_t published = mesk_tools::publishReferenceServices(services, instance, &refused);
  if (published != EX_NONE) {
    std::fprintf(stderr, "mesk-supplicant-service: cannot publish \"%s\": %s (%d)\n",
                 refused.c_str(), whyRefused(published), published);
    return 1;
  }
  std::fprintf(stderr, "mesk-supplicant-service: serving %s and %s\n",
               mesk_tools::staServiceName(instance).c_str(),
               mesk_tools::p2pServiceName(instance).c_str());
  ABinderProcess_joinThreadPool();
  return 0;
}

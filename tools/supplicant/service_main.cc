// mesk-supplicant-service: the reference supplicant, publishing its station and peer-to-peer
// services with the service manager of the binder driver and serving them until killed.
//
// Usage: mesk-supplicant-service [--instance NAME]   (the driver: $BINDER_DEVICE, else /dev/binder)
#include <android/binder_process.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "reference_service.h"
#include "service_manager_access.h"
#include "terminal_text.h"

namespace {

// Caps the threads the binder driver may ask this process to add. As several can serve calls at
// once, the shared state needs its mutex.
constexpr uint32_t kMaxThreads = 8;
constexpr char kProgram[] = "mesk-supplicant-service";

void usage() {
  std::printf(
      "usage: mesk-supplicant-service [--instance NAME]\n"
      "Publishes the reference station and peer-to-peer services as <descriptor>/NAME\n"
      "(default \"default\") with the service manager of $BINDER_DEVICE (else /dev/binder)\n"
      "and serves them until killed. Both answer dump and shell commands (`binder-tool dump`,\n"
      "`binder-tool cmd NAME help`). Callbacks whose process dies are dropped and logged here.\n");
}

// Returns 2 for a bad command line; trouble with the service manager or with publishing ends in 1,
// so scripts can tell them apart.
int usageError(const std::string& why) {
  std::fprintf(stderr, "%s: %s; try --help\n", kProgram, why.c_str());
  return 2;
}

const char* whyRefused(binder_exception_t result) {
  switch (result) {
    case EX_SECURITY:
      return "the name belongs to a live service of another user";
    case EX_ILLEGAL_ARGUMENT:
      return "the service manager does not accept the name";
    default:
      return "the service manager refused it";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string instance = mesk_tools::kDefaultInstance;
  // Words are handled strictly from left to right: help ends the run as soon as it is reached, but
  // an unknown word before it is refused first. Of several --instance options the last one counts.
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "-h" || word == "--help") {
      usage();
      return 0;
    }
    if (word != "--instance") return usageError("unknown argument " + mesk_tools::quoted(word));
    // The count is tested first, since argv[argc] is a null pointer and must not be read as a
    // name.
    if (i + 1 == argc || argv[i + 1][0] == '\0') return usageError("--instance needs a NAME");
    instance = argv[++i];
    if (!mesk_tools::isUtf8(instance)) return usageError("--instance NAME is not valid UTF-8");
  }
  mesk_tools::quietPlatformDiagnostics();
  ndk::SpAIBinder manager;
  std::string problem;
  if (mesk_tools::reachServiceManager(&manager, &problem) != mesk_tools::Reach::kOk) {
    std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
    return 1;
  }
  mesk_tools::ReferenceServices services = mesk_tools::makeReferenceServices();
  // The limit is set before the pool starts, and the pool starts before publishing, so a call that
  // comes in as soon as a name is known finds a thread to serve it.
  ABinderProcess_setThreadPoolMaxThreadCount(kMaxThreads);
  ABinderProcess_startThreadPool();
  std::string refused;
  binder_exception_t published = mesk_tools::publishReferenceServices(services, instance, &refused);
  // When the second name is refused the first is already registered; returning ends the process,
  // and its service with it.
  if (published != EX_NONE) {
    std::fprintf(stderr, "%s: cannot publish \"%s\": %s (%d)\n", kProgram, refused.c_str(),
                 whyRefused(published), published);
    return 1;
  }
  std::fprintf(stderr, "%s: serving %s and %s\n", kProgram,
               mesk_tools::staServiceName(instance).c_str(),
               mesk_tools::p2pServiceName(instance).c_str());
  ABinderProcess_joinThreadPool();
  return 0;
}

// binder-servicemanager: the context manager of a binder driver, serving the
// platform's service registry to every process that opens the driver.
#include <android/binder_process.h>
#include <binder_private.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "daemon_options.h"
#include "service_manager_access.h"

namespace {

constexpr char kName[] = "binder-servicemanager";

// An unset and an empty BINDER_DEVICE both give the default path.
const char* devicePath() {
  const char* path = std::getenv("BINDER_DEVICE");
  return path != nullptr && path[0] != '\0' ? path : "/dev/binder";
}

void explainFailure(binder_status_t status) {
  const char* device = devicePath();
  switch (status) {
    case STATUS_NO_INIT: {
      // With the system's reason ("No such file or directory").
      std::string problem = mesk_tools::deviceOpenProblem();
      // Used when no reason came back, so that the message still names the device.
      if (problem.empty()) problem = std::string("cannot open the binder driver at ") + device;
      std::fprintf(stderr, "%s: %s\n", kName, problem.c_str());
      break;
    }
    case STATUS_ALREADY_EXISTS:
      std::fprintf(stderr, "%s: another process is already the context manager of %s\n", kName,
                   device);
      break;
    case STATUS_PERMISSION_DENIED:
      std::fprintf(stderr, "%s: not allowed to become the context manager of %s\n", kName, device);
      break;
    default:
      std::fprintf(stderr, "%s: cannot become the context manager of %s (status %d)\n", kName,
                   device, status);
      break;
  }
}

// An empty file is not a failure: it gives an empty text and true.
bool readFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream contents;
  contents << in.rdbuf();
  *text = contents.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  servicemanager::DaemonOptions options;
  std::string error;
  // A usage error exits with 2, the later failures with 1, and a request for help with 0 and its
  // text on standard output.
  if (!servicemanager::parseDaemonOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "%s: %s; try --help\n", kName, error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(servicemanager::kDaemonUsage, stdout);
    return 0;
  }
  std::string manifest;
  if (!options.manifestPath.empty() && !readFile(options.manifestPath, &manifest)) {
    std::fprintf(stderr, "%s: cannot read the manifest %s: %s\n", kName,
                 options.manifestPath.c_str(), std::strerror(errno));
    return 1;
  }
  ABinderServiceManagerOptions made{};
  // An empty manifest file is not the same as none: the file gives a pointer to an empty text, a
  // missing option gives null. Both strings are locals of main, so the pointers stay valid while
  // it runs.
  made.manifest = options.manifestPath.empty() ? nullptr : manifest.c_str();
  made.manifestOrigin = options.manifestPath.c_str();
  made.maxNamesPerUid = options.maxNamesPerUid;
  // Starts empty, so the message below prints a valid string even if no reason is written.
  char why[512] = "";
  AIBinder* registry = ABinderServiceManager_new(&made, why, sizeof(why));
  if (registry == nullptr) {
    std::fprintf(stderr, "%s: %s\n", kName, why);
    return 1;
  }
  binder_status_t status = ABinderServiceManager_serve(registry);
  if (status != STATUS_OK) {
    explainFailure(status);
    // Gives back the strong reference that ABinderServiceManager_new returned. When serving
    // succeeds, the reference is kept for as long as the process runs.
    AIBinder_decStrong(registry);
    return 1;
  }
  // Printed only after serving was accepted. Without a manifest the last two strings are empty and
  // the line ends with the device path.
  std::fprintf(stderr, "%s: serving on %s%s%s\n", kName, devicePath(),
               options.manifestPath.empty() ? "" : " with the manifest ",
               options.manifestPath.c_str());
  // Lends the main thread to the binder thread pool; the return below is reached only if this call
  // comes back.
  ABinderProcess_joinThreadPool();
  return 0;
}

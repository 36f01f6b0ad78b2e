// mesk-example-service: publishes a station service and serves it until killed.
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "station_service.h"

int main(int argc, char** argv) {
  std::string instance = "default";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "usage: mesk-example-service [--instance NAME]\n"
          "Publishes a station service as %s and serves it until killed.\n",
          example::stationName("NAME").c_str());
      return 0;
    }
    // Without a name after it, --instance is reported as an unknown argument.
    if (std::strcmp(argv[i], "--instance") == 0 && i + 1 < argc) {
      instance = argv[++i];
      continue;
    }
    std::fprintf(stderr, "mesk-example-service: unknown argument '%s'; try --help\n", argv[i]);
    return 2;
  }

  // The service's calls, and the callbacks' answers, arrive on these threads.
  ABinderProcess_setThreadPoolMaxThreadCount(4);
  // Comes after the thread limit is set and before the service is published, so a client that
  // finds the name at once already has threads to serve it.
  ABinderProcess_startThreadPool();

  auto service = ndk::SharedRefBase::make<example::StationService>();
  const std::string name = example::stationName(instance);
  // Fails with an exception code rather than a status, hence the comparison with EX_NONE.
  binder_exception_t added = AServiceManager_addService(service->asBinder().get(), name.c_str());
  if (added != EX_NONE) {
    std::fprintf(stderr, "mesk-example-service: cannot publish %s (%d)\n", name.c_str(), added);
    return 1;
  }
  std::printf("mesk-example-service: serving %s\n", name.c_str());
  // Output to a pipe or file is buffered and the next call does not return in normal service, so
  // without the flush a script waiting for this line might not see it.
  std::fflush(stdout);
  // Lends the main thread to the pool and keeps main, and with it the service reference, alive.
  ABinderProcess_joinThreadPool();
  return 0;
}

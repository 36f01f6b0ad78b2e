// The soak's supervisor: starts the reference station service and the caller processes, kills
// (SIGKILL) and restarts the service every few seconds, checks after each kill that the registry
// lets go of the dead service, and at the end judges the callers' reports and the registry's
// counts. Single-threaded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace soak {

struct SupervisorOptions {
  std::string self;     // this program, run again for each caller process
  std::string service;  // mesk-supplicant-service
  pid_t registry = 0;   // the running binder-servicemanager
  int seconds = 30;
  int killEveryMs = 3000;  // 0: no faults
  int callers = 64;
  int processes = 4;
  std::string logDir = "/tmp";
  std::string pidFile;  // where the pid of the service left running at the end goes
};

// 0 when every call answered right or failed with -32, no caller hung or crashed, the registry
// let go of every killed service and the callers' and registry's counts stayed flat.
int runSupervisor(const SupervisorOptions& options);

}  // namespace soak

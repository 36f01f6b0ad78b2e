// The demo's three binder processes (the service manager, the reference supplicant and the
// client) and the drivers they can run on.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "demo_client.h"
#include "transcript.h"

namespace mesk_demo {

// The pids the three processes had, as their peers saw them.
struct DemoPids {
  pid_t manager = 0;
  pid_t supplicant = 0;
  pid_t client = 0;
};

// What the client process runs once the other two serve.
using ClientBody = std::function<void(const ClientIdentity&)>;

// The three as binder processes on one in-memory driver inside this OS process. False, with
// the reason in `error`, when a process could not be set up.
bool runOnMemoryDriver(Transcript& transcript, const ClientBody& client, DemoPids* pids,
                       std::string* error);

// The three as OS processes over the kernel driver ($BINDER_DEVICE, else /dev/binder): the
// service manager and the supplicant are forked children, stopped when the client is done.
bool runOnKernelDriver(Transcript& transcript, const ClientBody& client, DemoPids* pids,
                       std::string* error);

// The kernel driver's device, and whether it exists.
std::string kernelDevicePath();
bool kernelDriverExists();

}  // namespace mesk_demo

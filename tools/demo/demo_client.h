// The demo's client: every method of the package's five interfaces, called across binder
// processes between this client and the reference supplicant, each answer checked against what
// the reference service gives, into the transcript.
#pragma once

#include <sys/types.h>

#include "transcript.h"

namespace mesk_demo {

// Who the client is, as the service should see it.
struct ClientIdentity {
  uid_t uid;
  pid_t pid;
};

// Runs on a thread acting for the client's binder process, whose thread pool must run: the
// callbacks' events arrive on it. The supplicant's services must be published already. Every
// binder object the client made is released when this returns.
void runDemoClient(const ClientIdentity& self, Transcript& transcript);

}  // namespace mesk_demo

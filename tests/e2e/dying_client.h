// The second client of Environment::runDyingClient: the same code runs as a child OS process
// (kernel driver) and on a thread of an in-memory binder process.
#pragma once

#include <memory>

#include "service_names.h"

namespace mesk_e2e {

// In the calling thread's binder process: finds the services, registers a station, a common and
// a peer-to-peer callback, makes a call of each kind and checks that the service holds all three
// callbacks. Everything it made stays in `*held`, so that the process can die holding it. 0 on
// success, else the step that failed (1 and up).
int registerCallbacksAndStay(const ServiceNames& names, std::shared_ptr<void>* held);

}  // namespace mesk_e2e

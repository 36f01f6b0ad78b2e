// Statuses as the tools show them: one line naming the cause, and the JSON object the --json
// output carries.
#pragma once

#include <android/binder_status.h>

#include <string>

#include "json.h"

namespace mesk_tools {

// The symbolic name of a transport status without its prefix ("DEAD_OBJECT"), or its number.
std::string statusName(binder_status_t status);
// The name of an exception ("EX_SERVICE_SPECIFIC"), or its number.
std::string exceptionName(binder_exception_t exception);

// A failed transaction, naming its cause: "the service does not know this method (-74,
// UNKNOWN_TRANSACTION)", "the service is dead (-32, DEAD_OBJECT)", ...
std::string transportFailureText(binder_status_t status);

// A status that is not ok: the transport failure as above, "service-specific error 5: message",
// or "exception EX_ILLEGAL_ARGUMENT (-3): message". "ok" for an ok status.
std::string statusText(const AStatus* status);

// {"exception":E, "errorCode":C, "message":M}: C is the service-specific code, or the transport
// status of EX_TRANSACTION_FAILED, else 0.
Json statusJson(const AStatus* status);

}  // namespace mesk_tools

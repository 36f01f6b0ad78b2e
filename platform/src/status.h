// The status object behind AStatus: an exception code with, for
// EX_TRANSACTION_FAILED, the transport status and, for EX_SERVICE_SPECIFIC,
// the service's own error code.
//
// Immutable once made; may be read from any thread.
#pragma once

#include <android/binder_status.h>

#include <cstdint>
#include <string>

struct AStatus {
  binder_exception_t exception = EX_NONE;
  // The transport status for EX_TRANSACTION_FAILED, the service-specific
  // code for EX_SERVICE_SPECIFIC, 0 otherwise.
  int32_t errorCode = 0;
  std::string message;
};

namespace binder::internal {

// A new status, or null when out of memory. EX_TRANSACTION_FAILED without a
// transport status carries STATUS_FAILED_TRANSACTION; EX_NONE drops the rest.
AStatus* newStatus(binder_exception_t exception, int32_t errorCode, const char* message);

// The symbolic name of an exception or a transport status ("EX_SECURITY",
// "STATUS_DEAD_OBJECT"), or null for a value without one.
const char* exceptionName(binder_exception_t exception);
const char* statusName(binder_status_t status);

}  // namespace binder::internal

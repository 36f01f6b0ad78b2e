// Statuses of the binder platform: transport status codes, exception codes and
// the AStatus object that carries either across a transaction.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if !defined(BINDER_API)
#define BINDER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t binder_status_t;
typedef int32_t binder_exception_t;

enum {
  STATUS_OK = 0,
  STATUS_UNKNOWN_ERROR = (-2147483647 - 1),
  STATUS_NO_MEMORY = -12,
  STATUS_INVALID_OPERATION = -38,
  STATUS_BAD_VALUE = -22,
  STATUS_BAD_TYPE = (STATUS_UNKNOWN_ERROR + 1),
  STATUS_NAME_NOT_FOUND = -2,
  STATUS_PERMISSION_DENIED = -1,
  STATUS_NO_INIT = -19,
  STATUS_ALREADY_EXISTS = -17,
  STATUS_DEAD_OBJECT = -32,
  STATUS_FAILED_TRANSACTION = (STATUS_UNKNOWN_ERROR + 2),
  STATUS_BAD_INDEX = -75,
  STATUS_NOT_ENOUGH_DATA = -61,
  STATUS_WOULD_BLOCK = -11,
  STATUS_TIMED_OUT = -110,
  STATUS_UNKNOWN_TRANSACTION = -74,
  STATUS_FDS_NOT_ALLOWED = (STATUS_UNKNOWN_ERROR + 7),
  STATUS_UNEXPECTED_NULL = (STATUS_UNKNOWN_ERROR + 8),
};

enum {
  EX_NONE = 0,
  EX_SECURITY = -1,
  EX_BAD_PARCELABLE = -2,
  EX_ILLEGAL_ARGUMENT = -3,
  EX_NULL_POINTER = -4,
  EX_ILLEGAL_STATE = -5,
  EX_NETWORK_MAIN_THREAD = -6,
  EX_UNSUPPORTED_OPERATION = -7,
  EX_SERVICE_SPECIFIC = -8,
  EX_PARCELABLE = -9,
  EX_HAS_NOTED_APPOPS_REPLY_HEADER = -127,
  EX_HAS_REPLY_HEADER = -128,
  EX_TRANSACTION_FAILED = -129,
};

// An owned status: created by one of the constructors below, released with
// AStatus_delete. Immutable once made, so it may be read from any thread.
struct AStatus;
typedef struct AStatus AStatus;

BINDER_API AStatus* AStatus_newOk(void);
BINDER_API AStatus* AStatus_fromExceptionCode(binder_exception_t exception);
BINDER_API AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception,
                                                         const char* message);
BINDER_API AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific);
BINDER_API AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific,
                                                                const char* message);
// A non-zero transport status becomes an EX_TRANSACTION_FAILED status carrying
// it; STATUS_OK gives an ok status.
BINDER_API AStatus* AStatus_fromStatus(binder_status_t status);

BINDER_API bool AStatus_isOk(const AStatus* status);
BINDER_API binder_exception_t AStatus_getExceptionCode(const AStatus* status);
BINDER_API int32_t AStatus_getServiceSpecificError(const AStatus* status);
BINDER_API binder_status_t AStatus_getStatus(const AStatus* status);
// The message given at construction, or "" when none.
BINDER_API const char* AStatus_getMessage(const AStatus* status);
// A human-readable description; release it with AStatus_deleteDescription.
BINDER_API const char* AStatus_getDescription(const AStatus* status);
BINDER_API void AStatus_deleteDescription(const char* description);
// Takes null.
BINDER_API void AStatus_delete(AStatus* status);

#ifdef __cplusplus
}  // extern "C"
#endif

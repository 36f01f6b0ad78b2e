/*
 * Turns binder statuses into a line of text or a JSON object. Two constant tables pair a code with
 * its symbol, and for transport statuses often with a cause in words; one lookup serves both. The
 * exception code of an AStatus decides which number is reported: EX_TRANSACTION_FAILED leads to
 * the transport status, EX_SERVICE_SPECIFIC to the service's own error number. A code that its
 * table lacks comes out as a decimal number.
 */
#include "status_text.h"

#include <cstdint>

namespace mesk_tools {

namespace {

// `name` must not be null, since callers copy it into a std::string; a null `cause` makes
// transportFailureText fall back to its general wording.
struct Named {
  int32_t value;
  const char* name;
  const char* cause;  // what it means for a call, or null
};

// Rows may stand in any order: lookUp compares them one by one and the first match wins, so a
// value belongs here only once.
constexpr Named kStatuses[] = {
    {STATUS_OK, "OK", nullptr},
    {STATUS_UNKNOWN_ERROR, "UNKNOWN_ERROR", nullptr},
    {STATUS_NO_MEMORY, "NO_MEMORY", "out of memory"},
    {STATUS_INVALID_OPERATION, "INVALID_OPERATION", "the object does not support this"},
    {STATUS_BAD_VALUE, "BAD_VALUE", "a value was refused"},
    {STATUS_BAD_TYPE, "BAD_TYPE", "the service refused the interface token"},
    {STATUS_NAME_NOT_FOUND, "NAME_NOT_FOUND", "not found"},
    {STATUS_PERMISSION_DENIED, "PERMISSION_DENIED", "permission denied"},
    {STATUS_NO_INIT, "NO_INIT", "no binder driver"},
    {STATUS_ALREADY_EXISTS, "ALREADY_EXISTS", nullptr},
    {STATUS_DEAD_OBJECT, "DEAD_OBJECT", "the service is dead"},
    {STATUS_FAILED_TRANSACTION, "FAILED_TRANSACTION", "the driver failed the transaction"},
    {STATUS_BAD_INDEX, "BAD_INDEX", nullptr},
    {STATUS_NOT_ENOUGH_DATA, "NOT_ENOUGH_DATA", "the data was cut short"},
    {STATUS_WOULD_BLOCK, "WOULD_BLOCK", nullptr},
    {STATUS_TIMED_OUT, "TIMED_OUT", "timed out"},
    {STATUS_UNKNOWN_TRANSACTION, "UNKNOWN_TRANSACTION", "the service does not know this method"},
    {STATUS_FDS_NOT_ALLOWED, "FDS_NOT_ALLOWED", "file descriptors are not allowed"},
    {STATUS_UNEXPECTED_NULL, "UNEXPECTED_NULL", "a value was null"},
};

constexpr Named kExceptions[] = {
    {EX_NONE, "EX_NONE", nullptr},
    {EX_SECURITY, "EX_SECURITY", nullptr},
    {EX_BAD_PARCELABLE, "EX_BAD_PARCELABLE", nullptr},
    {EX_ILLEGAL_ARGUMENT, "EX_ILLEGAL_ARGUMENT", nullptr},
    {EX_NULL_POINTER, "EX_NULL_POINTER", nullptr},
    {EX_ILLEGAL_STATE, "EX_ILLEGAL_STATE", nullptr},
    {EX_NETWORK_MAIN_THREAD, "EX_NETWORK_MAIN_THREAD", nullptr},
    {EX_UNSUPPORTED_OPERATION, "EX_UNSUPPORTED_OPERATION", nullptr},
    {EX_SERVICE_SPECIFIC, "EX_SERVICE_SPECIFIC", nullptr},
    {EX_PARCELABLE, "EX_PARCELABLE", nullptr},
    {EX_TRANSACTION_FAILED, "EX_TRANSACTION_FAILED", nullptr},
};

// N is deduced from the array, so a table can grow without a count to update. The result points
// into the table, or is null for an unlisted value, which callers must check.
template <size_t N>
const Named* lookUp(const Named (&table)[N], int32_t value) {
  for (const Named& entry : table) {
    if (entry.value == value) return &entry;
  }
  return nullptr;
}

// A null or empty message leaves the text as it is, without a dangling colon.
std::string withMessage(std::string text, const char* message) {
  if (message != nullptr && message[0] != '\0') text += std::string(": ") + message;
  return text;
}

}  // namespace

std::string statusName(binder_status_t status) {
  const Named* entry = lookUp(kStatuses, status);
  return entry != nullptr ? entry->name : std::to_string(status);
}

std::string exceptionName(binder_exception_t exception) {
  const Named* entry = lookUp(kExceptions, exception);
  return entry != nullptr ? entry->name : std::to_string(exception);
}

std::string transportFailureText(binder_status_t status) {
  const Named* entry = lookUp(kStatuses, status);
  std::string code = std::to_string(status);
  if (entry == nullptr) return "the transaction failed with status " + code;
  std::string detail = "(" + code + ", " + entry->name + ")";
  // A listed status without a cause still shows its symbol, as in "the transaction failed (-11,
  // WOULD_BLOCK)".
  if (entry->cause == nullptr) return "the transaction failed " + detail;
  return std::string(entry->cause) + " " + detail;
}

std::string statusText(const AStatus* status) {
  if (AStatus_isOk(status)) return "ok";
  binder_exception_t exception = AStatus_getExceptionCode(status);
  const char* message = AStatus_getMessage(status);
  // This exception says only that the call failed in transport; the status beneath it holds the
  // cause, so that is what gets shown.
  if (exception == EX_TRANSACTION_FAILED) {
    return withMessage(transportFailureText(AStatus_getStatus(status)), message);
  }
  if (exception == EX_SERVICE_SPECIFIC) {
    return withMessage(
        "service-specific error " + std::to_string(AStatus_getServiceSpecificError(status)),
        message);
  }
  return withMessage(
      "exception " + exceptionName(exception) + " (" + std::to_string(exception) + ")", message);
}

Json statusJson(const AStatus* status) {
  binder_exception_t exception = AStatus_getExceptionCode(status);
  // Stays 0 for an ok status and for exceptions without a number of their own. The two conditions
  // exclude each other, so at most one of them sets it.
  int32_t errorCode = 0;
  if (exception == EX_SERVICE_SPECIFIC) errorCode = AStatus_getServiceSpecificError(status);
  if (exception == EX_TRANSACTION_FAILED) errorCode = AStatus_getStatus(status);
  const char* message = AStatus_getMessage(status);
  return Json::object({{"exception", exception},
                       {"errorCode", errorCode},
                       {"message", message != nullptr ? message : ""}});
}

}  // namespace mesk_tools

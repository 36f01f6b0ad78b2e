/*
 * Builds AStatus objects, reads them and turns them into text, behind the C functions of the
 * binder NDK. The creating functions end in newStatus or in one shared ok object, and
 * AStatus_delete tells the two apart by address. The reading functions pass their pointer through
 * orNull first, so a null status reads as a failed transaction instead of being dereferenced. An
 * errorCode means nothing without its exception, which is why the getters and describe look at the
 * exception before they use it.
 */
#include "status.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace binder::internal {

namespace {

struct CodeName {
  int32_t code;
  const char* name;
};

constexpr CodeName kExceptionNames[] = {
    {EX_NONE, "EX_NONE"},
    {EX_SECURITY, "EX_SECURITY"},
    {EX_BAD_PARCELABLE, "EX_BAD_PARCELABLE"},
    {EX_ILLEGAL_ARGUMENT, "EX_ILLEGAL_ARGUMENT"},
    {EX_NULL_POINTER, "EX_NULL_POINTER"},
    {EX_ILLEGAL_STATE, "EX_ILLEGAL_STATE"},
    {EX_NETWORK_MAIN_THREAD, "EX_NETWORK_MAIN_THREAD"},
    {EX_UNSUPPORTED_OPERATION, "EX_UNSUPPORTED_OPERATION"},
    {EX_SERVICE_SPECIFIC, "EX_SERVICE_SPECIFIC"},
    {EX_PARCELABLE, "EX_PARCELABLE"},
    {EX_HAS_NOTED_APPOPS_REPLY_HEADER, "EX_HAS_NOTED_APPOPS_REPLY_HEADER"},
    {EX_HAS_REPLY_HEADER, "EX_HAS_REPLY_HEADER"},
    {EX_TRANSACTION_FAILED, "EX_TRANSACTION_FAILED"},
};

constexpr CodeName kStatusNames[] = {
    {STATUS_OK, "STATUS_OK"},
    {STATUS_UNKNOWN_ERROR, "STATUS_UNKNOWN_ERROR"},
    {STATUS_NO_MEMORY, "STATUS_NO_MEMORY"},
    {STATUS_INVALID_OPERATION, "STATUS_INVALID_OPERATION"},
    {STATUS_BAD_VALUE, "STATUS_BAD_VALUE"},
    {STATUS_BAD_TYPE, "STATUS_BAD_TYPE"},
    {STATUS_NAME_NOT_FOUND, "STATUS_NAME_NOT_FOUND"},
    {STATUS_PERMISSION_DENIED, "STATUS_PERMISSION_DENIED"},
    {STATUS_NO_INIT, "STATUS_NO_INIT"},
    {STATUS_ALREADY_EXISTS, "STATUS_ALREADY_EXISTS"},
    {STATUS_DEAD_OBJECT, "STATUS_DEAD_OBJECT"},
    {STATUS_FAILED_TRANSACTION, "STATUS_FAILED_TRANSACTION"},
    {STATUS_BAD_INDEX, "STATUS_BAD_INDEX"},
    {STATUS_NOT_ENOUGH_DATA, "STATUS_NOT_ENOUGH_DATA"},
    {STATUS_WOULD_BLOCK, "STATUS_WOULD_BLOCK"},
    {STATUS_TIMED_OUT, "STATUS_TIMED_OUT"},
    {STATUS_UNKNOWN_TRANSACTION, "STATUS_UNKNOWN_TRANSACTION"},
    {STATUS_FDS_NOT_ALLOWED, "STATUS_FDS_NOT_ALLOWED"},
    {STATUS_UNEXPECTED_NULL, "STATUS_UNEXPECTED_NULL"},
};

// Scans from the front, so the first entry with the code wins; N is deduced from the table. Null
// marks an unknown code, so that nameOrNumber and describe can each choose a fallback of their
// own.
template <size_t N>
const char* lookUp(const CodeName (&table)[N], int32_t code) {
  for (const CodeName& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

// What a null AStatus* reads as: a failure, so that a caller that forgot to
// check for null never takes it for success.
const AStatus kNullStatus{EX_TRANSACTION_FAILED, STATUS_UNEXPECTED_NULL, ""};

const AStatus& orNull(const AStatus* status) { return status != nullptr ? *status : kNullStatus; }

std::string nameOrNumber(const char* name, int32_t code) {
  return name != nullptr ? std::string(name) : std::to_string(code);
}

// "Status(<code>, <name>): '<detail>'", the detail being the transport
// status, the service-specific code or just the message.
std::string describe(const AStatus& status) {
  if (status.exception == EX_NONE) return "No error";
  std::string detail;
  if (status.exception == EX_TRANSACTION_FAILED) {
    detail = nameOrNumber(statusName(status.errorCode), status.errorCode);
    if (!status.message.empty()) detail += ": " + status.message;
  } else if (status.exception == EX_SERVICE_SPECIFIC) {
    // A service's own code is not looked up in kStatusNames, where an equal number would lend it a
    // wrong name: code 5 with the message "busy" gives the detail "5: busy".
    detail = std::to_string(status.errorCode);
    if (!status.message.empty()) detail += ": " + status.message;
  } else {
    detail = status.message;
  }
  const char* name = exceptionName(status.exception);
  return "Status(" + std::to_string(status.exception) + ", " +
         (name != nullptr ? name : "UNKNOWN_EXCEPTION") + "): '" + detail + "'";
}

}  // namespace

AStatus* newStatus(binder_exception_t exception, int32_t errorCode, const char* message) {
  AStatus* status = new (std::nothrow) AStatus;
  if (status == nullptr) return nullptr;
  status->exception = exception;
  // Returning here leaves errorCode at 0 and the message empty whatever the caller passed, so an
  // ok status carries no failure details.
  if (exception == EX_NONE) return status;
  if (exception == EX_TRANSACTION_FAILED) {
    // A failed transaction must not carry STATUS_OK, or AStatus_getStatus would report success for
    // it. AStatus_fromExceptionCode passes 0, which is STATUS_OK, and so ends up with
    // STATUS_FAILED_TRANSACTION.
    status->errorCode = errorCode != STATUS_OK ? errorCode : STATUS_FAILED_TRANSACTION;
  } else if (exception == EX_SERVICE_SPECIFIC) {
    status->errorCode = errorCode;
  }
  if (message != nullptr) status->message = message;
  return status;
}

const char* exceptionName(binder_exception_t exception) {
  return lookUp(kExceptionNames, exception);
}

const char* statusName(binder_status_t status) { return lookUp(kStatusNames, status); }

}  // namespace binder::internal

using binder::internal::newStatus;
using binder::internal::orNull;

extern "C" {

namespace {
// Every ok status without a message is this one immutable object, so an ok
// answer costs no allocation; deleting it does nothing.
AStatus* sharedOk() {
  // The first call makes the object; C++ runs the initialisation of a local static once even when
  // threads race to it.
  static AStatus* const ok = newStatus(EX_NONE, 0, nullptr);
  return ok;
}
}  // namespace

AStatus* AStatus_newOk(void) { return sharedOk(); }

AStatus* AStatus_fromExceptionCode(binder_exception_t exception) {
  return newStatus(exception, 0, nullptr);
}

AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception, const char* message) {
  return newStatus(exception, 0, message);
}

AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific) {
  return newStatus(EX_SERVICE_SPECIFIC, serviceSpecific, nullptr);
}

AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific, const char* message) {
  return newStatus(EX_SERVICE_SPECIFIC, serviceSpecific, message);
}

AStatus* AStatus_fromStatus(binder_status_t status) {
  if (status == STATUS_OK) return AStatus_newOk();
  return newStatus(EX_TRANSACTION_FAILED, status, nullptr);
}

bool AStatus_isOk(const AStatus* status) { return orNull(status).exception == EX_NONE; }

binder_exception_t AStatus_getExceptionCode(const AStatus* status) {
  return orNull(status).exception;
}

int32_t AStatus_getServiceSpecificError(const AStatus* status) {
  const AStatus& s = orNull(status);
  // 0 also answers for a status that is not service-specific, so a caller has to look at the
  // exception code to tell that from a service code of 0.
  return s.exception == EX_SERVICE_SPECIFIC ? s.errorCode : 0;
}

binder_status_t AStatus_getStatus(const AStatus* status) {
  const AStatus& s = orNull(status);
  // A failure with another exception, such as EX_SECURITY, gives STATUS_OK here too, so success is
  // for AStatus_isOk to tell. A null status gives STATUS_UNEXPECTED_NULL.
  return s.exception == EX_TRANSACTION_FAILED ? s.errorCode : STATUS_OK;
}

// The text belongs to the status and is valid until AStatus_delete; for a null status it is the
// empty message of kNullStatus.
const char* AStatus_getMessage(const AStatus* status) { return orNull(status).message.c_str(); }

const char* AStatus_getDescription(const AStatus* status) {
  // Released with free() by AStatus_deleteDescription; null when out of
  // memory, which deleteDescription also takes.
  return strdup(binder::internal::describe(orNull(status)).c_str());
}

void AStatus_deleteDescription(const char* description) {
  std::free(const_cast<char*>(description));
}

void AStatus_delete(AStatus* status) {
  // Callers delete an ok status like any other, so the shared one is skipped here; freeing it
  // would leave later ok answers pointing at dead memory.
  if (status != sharedOk()) delete status;
}

}  // extern "C"

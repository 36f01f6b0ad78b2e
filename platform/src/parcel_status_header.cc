// The status header that opens every two-way reply:
//   int32 exception code; for EX_NONE nothing more; otherwise the message as
//   a string (empty when none), int32 0 (no remote stack trace) and, for
//   EX_SERVICE_SPECIFIC, the int32 error code.
// An EX_TRANSACTION_FAILED status is never written: the call returns its
// transport status instead. A reader also accepts a reply header first
// (EX_HAS_REPLY_HEADER: int32 size counted from its own first byte, skipped,
// then the status is ok; EX_HAS_NOTED_APPOPS_REPLY_HEADER: the same, then a
// fresh exception code) and skips a non-empty remote stack trace the same way.

#include <android/binder_parcel.h>

#include <cstring>
#include <string>

#include "fault_injection.h"
#include "parcel.h"
#include "parcel_io.h"
#include "status.h"
#include "utf.h"

using binder::internal::checkFault;
using binder::internal::FaultPoint;
using binder::internal::ReadGuard;

namespace {

constexpr int32_t kNoStackTrace = 0;

bool isReplyHeader(binder_exception_t code) {
  return code == EX_HAS_REPLY_HEADER || code == EX_HAS_NOTED_APPOPS_REPLY_HEADER;
}

binder_status_t writeMessage(AParcel* parcel, const std::string& message) {
  // A message that is not valid UTF-8 cannot go on the wire; it travels
  // empty rather than losing the exception it explains.
  size_t units = 0;
  const bool valid = binder::internal::utf16LengthOfUtf8(message.data(), message.size(), &units);
  if (!valid || message.size() > INT32_MAX) return binder::internal::writeStringItem(parcel, "", 0);
  return binder::internal::writeStringItem(parcel, message.data(),
                                           static_cast<int32_t>(message.size()));
}

// Skips a block that starts with its own int32 size, counted from the
// block's first byte: a multiple of 4, at least 4.
binder_status_t skipSizedBlock(const AParcel* parcel) {
  const size_t start = parcel->dataPosition();
  int32_t size = 0;
  binder_status_t status = parcel->read(&size, sizeof(size));
  if (status != STATUS_OK) return status;
  // Every item is whole words, so is a block of them.
  if (size < static_cast<int32_t>(sizeof(size)) || size % 4 != 0) return STATUS_BAD_VALUE;
  if (static_cast<size_t>(size) > parcel->dataSize() - start) return STATUS_NOT_ENOUGH_DATA;
  parcel->setPosition(start + static_cast<size_t>(size));
  return STATUS_OK;
}

bool allocateMessage(void* stringData, int32_t length, char** buffer) {
  std::string* message = static_cast<std::string*>(stringData);
  if (length <= 0) return true;  // a null message reads as none
  message->resize(static_cast<size_t>(length));
  *buffer = &(*message)[0];
  return true;
}

// The part of a header after an exception code that is neither EX_NONE nor a
// reply header.
binder_status_t readException(const AParcel* parcel, binder_exception_t exception, AStatus** out) {
  // Only this side makes EX_TRANSACTION_FAILED; on the wire it is forged.
  if (exception == EX_TRANSACTION_FAILED || isReplyHeader(exception)) return STATUS_BAD_VALUE;
  std::string message;
  binder_status_t status = binder::internal::readStringItem(parcel, &message, allocateMessage);
  if (status != STATUS_OK) return status;
  if (!message.empty()) message.pop_back();  // the terminator the allocator made room for
  const size_t traceStart = parcel->dataPosition();
  int32_t traceSize = 0;
  status = parcel->read(&traceSize, sizeof(traceSize));
  if (status != STATUS_OK) return status;
  if (traceSize != kNoStackTrace) {
    parcel->setPosition(traceStart);
    status = skipSizedBlock(parcel);
    if (status != STATUS_OK) return status;
  }
  int32_t errorCode = 0;
  if (exception == EX_SERVICE_SPECIFIC) {
    status = parcel->read(&errorCode, sizeof(errorCode));
    if (status != STATUS_OK) return status;
  }
  AStatus* result = binder::internal::newStatus(exception, errorCode, message.c_str());
  if (result == nullptr) return STATUS_NO_MEMORY;
  *out = result;
  return STATUS_OK;
}

binder_status_t readHeader(const AParcel* parcel, AStatus** out) {
  binder_exception_t exception = EX_NONE;
  binder_status_t status = parcel->read(&exception, sizeof(exception));
  if (status != STATUS_OK) return status;
  if (isReplyHeader(exception)) {
    status = skipSizedBlock(parcel);
    if (status != STATUS_OK) return status;
    if (exception == EX_HAS_NOTED_APPOPS_REPLY_HEADER) {
      status = parcel->read(&exception, sizeof(exception));
      if (status != STATUS_OK) return status;
    } else {
      exception = EX_NONE;
    }
  }
  if (exception != EX_NONE) return readException(parcel, exception, out);
  AStatus* ok = AStatus_newOk();
  if (ok == nullptr) return STATUS_NO_MEMORY;
  *out = ok;
  return STATUS_OK;
}

}  // namespace

extern "C" {

binder_status_t AParcel_writeStatusHeader(AParcel* parcel, const AStatus* status) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelWriteStatusHeader)) return fault;
  if (parcel == nullptr || status == nullptr) return STATUS_UNEXPECTED_NULL;
  if (status->exception == EX_TRANSACTION_FAILED) return status->errorCode;
  // A reader would take these codes for a reply header.
  if (isReplyHeader(status->exception)) return STATUS_BAD_VALUE;
  binder_status_t result = binder::internal::writeScalar(parcel, status->exception);
  if (result != STATUS_OK || status->exception == EX_NONE) return result;
  result = writeMessage(parcel, status->message);
  if (result == STATUS_OK) result = binder::internal::writeScalar(parcel, kNoStackTrace);
  if (result == STATUS_OK && status->exception == EX_SERVICE_SPECIFIC) {
    result = binder::internal::writeScalar(parcel, status->errorCode);
  }
  return result;
}

binder_status_t AParcel_readStatusHeader(const AParcel* parcel, AStatus** status) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelReadStatusHeader)) return fault;
  if (parcel == nullptr || status == nullptr) return STATUS_UNEXPECTED_NULL;
  ReadGuard guard(parcel);
  return guard.finish(readHeader(parcel, status));
}

}  // extern "C"

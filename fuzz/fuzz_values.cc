/*
 * Turns fuzzer input into typed values and statuses, writes values to parcels in their wire form,
 * and compares or copies statuses. The take functions use up the input in a fixed order of fields,
 * so changing that order changes what a stored input means. The writeWire overloads put a value
 * into a parcel, and parcelBytes reads a parcel back as plain bytes that can be compared. The
 * status helpers work on the exception code, transport status, service-specific error and message
 * of an AStatus.
 */
#include "fuzz_values.h"

#include <cstring>

namespace mesk_fuzz {

namespace {

// Words that the reference service reads as commands, and numbers at the edges of int32.
constexpr const char* kWords[] = {"EVENT", "STATE", "CALLER", "CALLBACK_INFO", "FAIL",
                                  " ",     "-1",    "0",      "2147483647",    "-2147483648"};

// Adds one piece of one of eight kinds, so that a string mixes plain text, multi-byte characters,
// NULs and stray bytes. Once the input is used up, below gives 0 twice, and the piece is empty.
void appendPiece(FuzzInput& in, std::string* text) {
  switch (in.below(8)) {
    case 0: {
      const size_t length = in.below(16);
      // The remainder is 0 to 94, which gives printable ASCII from 0x20 to 0x7e: a byte of 200
      // leaves 10 and becomes 0x2a, an asterisk.
      for (size_t i = 0; i < length; ++i) text->push_back(static_cast<char>(0x20 + in.byte() % 95));
      return;
    }
    case 1:
      text->append("\xc3\xa9");  // two bytes, one UTF-16 unit
      return;
    case 2:
      text->append("\xe2\x82\xac");  // three bytes, one unit
      return;
    case 3:
      text->append("\xf0\x9f\x98\x80");  // four bytes, a surrogate pair
      return;
    case 4:
      text->push_back('\0');
      return;
    case 5:
      text->push_back(static_cast<char>(in.byte()));  // any byte, valid or not
      return;
    case 6:
      // A run of 0 to 699 copies of one lowercase letter, which makes strings far longer than the
      // other pieces do.
      text->append(in.below(700), static_cast<char>('a' + in.byte() % 26));
      return;
    default:
      text->append(in.pick(kWords));
      return;
  }
}

// An exception a status header may carry, codes no reader knows and the ones that only a
// transport makes included.
constexpr binder_exception_t kExceptions[] = {
    EX_SECURITY,
    EX_BAD_PARCELABLE,
    EX_ILLEGAL_ARGUMENT,
    EX_NULL_POINTER,
    EX_ILLEGAL_STATE,
    EX_NETWORK_MAIN_THREAD,
    EX_UNSUPPORTED_OPERATION,
    EX_SERVICE_SPECIFIC,
    EX_PARCELABLE,
    EX_HAS_REPLY_HEADER,
    EX_HAS_NOTED_APPOPS_REPLY_HEADER,
    EX_TRANSACTION_FAILED,
    12345,
    -1000,
};

// STATUS_OK is left out because takeTransportStatus has a case of its own for it.
constexpr binder_status_t kStatuses[] = {
    STATUS_UNKNOWN_ERROR,      STATUS_NO_MEMORY,
    STATUS_INVALID_OPERATION,  STATUS_BAD_VALUE,
    STATUS_BAD_TYPE,           STATUS_NAME_NOT_FOUND,
    STATUS_PERMISSION_DENIED,  STATUS_NO_INIT,
    STATUS_ALREADY_EXISTS,     STATUS_DEAD_OBJECT,
    STATUS_FAILED_TRANSACTION, STATUS_BAD_INDEX,
    STATUS_NOT_ENOUGH_DATA,    STATUS_WOULD_BLOCK,
    STATUS_TIMED_OUT,          STATUS_UNKNOWN_TRANSACTION,
    STATUS_FDS_NOT_ALLOWED,    STATUS_UNEXPECTED_NULL,
};

std::string takeMessage(FuzzInput& in) {
  std::string message;
  // The string may hold NULs and invalid UTF-8. Only the NULs are dealt with below, so a message
  // can still be invalid UTF-8, which sameAsTravelled allows for.
  take(in, &message);
  // A C string ends at its first NUL.
  return message.substr(0, std::strlen(message.c_str()));
}

template <typename Record>
binder_status_t writeRecord(AParcel* parcel, const Record& record) {
  // The 1 marks a record that is present, as AIDL writes it ahead of a parcelable that is not
  // null.
  binder_status_t status = AParcel_writeInt32(parcel, 1);
  if (status != STATUS_OK) return status;
  return record.writeToParcel(parcel);
}

int32_t takeInt32(FuzzInput& in) {
  int32_t value = 0;
  take(in, &value);
  return value;
}

}  // namespace

// Four bytes, little-endian: an input that ends after 01 02 gives 0x0201, which is 513.
void take(FuzzInput& in, int32_t* value) { *value = in.number<int32_t>(); }

void take(FuzzInput& in, bool* value) { *value = in.flag(); }

// Joins 0 to 11 pieces, so at most 11 * 699 = 7689 bytes. Used-up input gives an empty string,
// whatever the string held before.
void take(FuzzInput& in, std::string* value) {
  value->clear();
  const size_t pieces = in.below(12);
  for (size_t i = 0; i < pieces; ++i) appendPiece(in, value);
}

void take(FuzzInput& in, supplicant::WifiGenerationStatus* value) {
  value->value = takeInt32(in);
  value->flag1 = in.flag();
  value->flag2 = in.flag();
}

void take(FuzzInput& in, supplicant::MeskSignalPollResult* value) {
  // The order of this list decides which input bytes reach which field; a whole result takes 14 *
  // 4 = 56 bytes.
  for (int32_t* field :
       {&value->value1, &value->value2, &value->value3, &value->value4, &value->value5,
        &value->value6, &value->value7, &value->value8, &value->value9, &value->value10,
        &value->value11, &value->value12, &value->value13, &value->value14}) {
    *field = takeInt32(in);
  }
}

void take(FuzzInput& in, supplicant::MeskP2pIfaceStateChangeData* value) {
  value->value1 = takeInt32(in);
  value->value2 = takeInt32(in);
  // The length, 0 to 64, comes from the input first, unlike that of fixedBytes, which is always
  // filled to its own size, with zeros once the input ends.
  const std::vector<uint8_t> bytes = in.bytes(64);
  value->bytes.assign(bytes.begin(), bytes.end());
  for (int8_t& b : value->fixedBytes) b = static_cast<int8_t>(in.byte());
  value->value3 = takeInt32(in);
  value->value4 = takeInt32(in);
}

void take(FuzzInput& in, std::vector<supplicant::MeskSignalPollResult>* value) {
  // 0 to 4 elements. Those that resize keeps from before are overwritten in the loop.
  value->resize(in.below(5));
  for (supplicant::MeskSignalPollResult& element : *value) take(in, &element);
}

// Choices 0 to 3 fall to the default, so half of the byte values, and used-up input, answer ok. A
// byte of 13 gives 13 % 8 = 5, an exception without a message.
ndk::ScopedAStatus takeStatus(FuzzInput& in) {
  switch (in.below(8)) {
    case 4:
      return ndk::ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(
          takeInt32(in), in.flag() ? takeMessage(in).c_str() : nullptr));
    case 5:
      return ndk::ScopedAStatus(AStatus_fromExceptionCode(in.pick(kExceptions)));
    case 6:
      // The temporary string lives until the end of the full expression, so its pointer holds for
      // the whole call.
      return ndk::ScopedAStatus(
          AStatus_fromExceptionCodeWithMessage(in.pick(kExceptions), takeMessage(in).c_str()));
    case 7:
      // This can be ok as well, since takeTransportStatus may return STATUS_OK.
      return ndk::ScopedAStatus(AStatus_fromStatus(takeTransportStatus(in)));
    default:
      return ndk::ScopedAStatus::ok();
  }
}

binder_status_t takeTransportStatus(FuzzInput& in) {
  switch (in.below(4)) {
    case 0:
      return STATUS_OK;
    case 1:
      return STATUS_UNKNOWN_TRANSACTION;
    case 2:
      return in.pick(kStatuses);
    default:
      // Any int32, including values that no STATUS_ constant has.
      return in.number<int32_t>();
  }
}

binder_status_t writeWire(AParcel* parcel, int32_t value) {
  return AParcel_writeInt32(parcel, value);
}

binder_status_t writeWire(AParcel* parcel, bool value) { return AParcel_writeBool(parcel, value); }

binder_status_t writeWire(AParcel* parcel, const std::string& value) {
  // The length is passed along, so NULs inside the string do not end it. data() is not null even
  // for an empty string, which is thus not written as a null one.
  return AParcel_writeString(parcel, value.data(), static_cast<int32_t>(value.size()));
}

binder_status_t writeWire(AParcel* parcel, const supplicant::WifiGenerationStatus& value) {
  return writeRecord(parcel, value);
}

binder_status_t writeWire(AParcel* parcel, const supplicant::MeskSignalPollResult& value) {
  return writeRecord(parcel, value);
}

binder_status_t writeWire(AParcel* parcel, const supplicant::MeskP2pIfaceStateChangeData& value) {
  return writeRecord(parcel, value);
}

binder_status_t writeWire(AParcel* parcel,
                          const std::vector<supplicant::MeskSignalPollResult>& value) {
  // The count goes first, then each element with its own marker: two elements give 2, 1, record,
  // 1, record. An empty vector is the count 0 alone. The first failure ends the loop and is
  // returned.
  binder_status_t status = AParcel_writeInt32(parcel, static_cast<int32_t>(value.size()));
  for (size_t i = 0; status == STATUS_OK && i < value.size(); ++i) {
    status = writeRecord(parcel, value[i]);
  }
  return status;
}

// Reading moves the parcel's position even though the pointer is const, so no other thread may use
// the parcel meanwhile.
std::vector<uint8_t> parcelBytes(const AParcel* parcel) {
  const int32_t position = AParcel_getDataPosition(parcel);
  const int32_t size = AParcel_getDataSize(parcel);
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(size));
  AParcel_setDataPosition(parcel, 0);
  int32_t word = 0;
  // Only whole words are read: a size of 10 would give 8 bytes. A failed read also ends the loop,
  // and the bytes gathered so far are returned.
  while (AParcel_getDataPosition(parcel) + 4 <= size && AParcel_readInt32(parcel, &word) == 0) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&word);
    bytes.insert(bytes.end(), raw, raw + sizeof(word));
  }
  // The caller can go on reading or writing where it was.
  AParcel_setDataPosition(parcel, position);
  return bytes;
}

// Decodes each sequence to its code point, since bit patterns alone do not show overlong forms or
// surrogates. Empty text and NUL bytes are valid.
bool isValidUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const uint8_t lead = bytes[i];
    size_t length = 0;
    uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2, point = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, point = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, point = lead & 0x07;
    } else {
      // A continuation byte without a lead, such as 0x80, or a lead from 0xf8 up.
      return false;
    }
    // The sequence is cut off by the end of the text. Without this the loop below would read past
    // it.
    if (size - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xc0) != 0x80) return false;
      // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
      point = (point << 6) | (bytes[i + k] & 0x3f);
    }
    constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length, the smallest point that needs that many bytes. The overlong c0 80 decodes
    // to 0, below 0x80, and is refused; f4 90 80 80 gives 0x110000, past the last code point.
    if (point < kSmallest[length] || point > 0x10ffff) return false;
    // Surrogates are not characters of their own: ed a0 80 decodes to 0xd800 and is refused.
    if (point >= 0xd800 && point <= 0xdfff) return false;
    i += length;
  }
  return true;
}

namespace {

// Leaves the message out, because sameStatus and sameAsTravelled compare it by different rules.
bool sameCodes(const AStatus* a, const AStatus* b) {
  return AStatus_getExceptionCode(a) == AStatus_getExceptionCode(b) &&
         AStatus_getStatus(a) == AStatus_getStatus(b) &&
         AStatus_getServiceSpecificError(a) == AStatus_getServiceSpecificError(b);
}

}  // namespace

bool sameStatus(const AStatus* a, const AStatus* b) {
  return sameCodes(a, b) && std::strcmp(AStatus_getMessage(a), AStatus_getMessage(b)) == 0;
}

// The arguments are not interchangeable: a sent message that is not valid UTF-8 is expected to
// arrive empty, so a sent byte ff matches a received empty message.
bool sameAsTravelled(const AStatus* received, const AStatus* sent) {
  const std::string sentMessage = AStatus_getMessage(sent);
  const std::string expected = isValidUtf8(sentMessage) ? sentMessage : "";
  return sameCodes(received, sent) && expected == AStatus_getMessage(received);
}

std::string describe(const AStatus* status) {
  const char* description = AStatus_getDescription(status);
  std::string text = description != nullptr ? description : "(none)";
  // The description belongs to the caller, so it is freed here, after its text has been copied.
  AStatus_deleteDescription(description);
  return text;
}

// Builds a second status from the codes and message of the first, because ScopedAStatus can be
// moved but not copied. Servant::keep needs two: one for the record, one to return.
ndk::ScopedAStatus copyStatus(const AStatus* status) {
  const char* message = AStatus_getMessage(status);
  switch (AStatus_getExceptionCode(status)) {
    case EX_NONE:
      return ndk::ScopedAStatus::ok();
    case EX_TRANSACTION_FAILED:
      // Only an exception code made with a message has one here; its status is then the
      // platform's STATUS_FAILED_TRANSACTION.
      if (message[0] != '\0') {
        return ndk::ScopedAStatus(
            AStatus_fromExceptionCodeWithMessage(EX_TRANSACTION_FAILED, message));
      }
      // Keeps the exact transport status, which an exception code alone would lose.
      return ndk::ScopedAStatus(AStatus_fromStatus(AStatus_getStatus(status)));
    case EX_SERVICE_SPECIFIC:
      return ndk::ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(
          AStatus_getServiceSpecificError(status), message));
    default:
      return ndk::ScopedAStatus(
          AStatus_fromExceptionCodeWithMessage(AStatus_getExceptionCode(status), message));
  }
}

}  // namespace mesk_fuzz

#include <cstring>
#include <string>

#include "binder.h"
#include "parcel.h"

namespace binder::internal {

binder_status_t writeInterfaceToken(AParcel* out, const AIBinder_Class* clazz) {
  binder_status_t status = AParcel_writeInt32(out, kStrictModePolicy);
  if (status == STATUS_OK) status = AParcel_writeInt32(out, kWorkSourceUnset);
  if (status == STATUS_OK) status = AParcel_writeInt32(out, kTokenHeader);
  if (status == STATUS_OK) {
    status = AParcel_writeString(out, clazz->descriptor.c_str(),
                                 static_cast<int32_t>(clazz->descriptor.size()));
  }
  return status;
}

// A request whose token names another interface is refused before the class
// sees it, so a stub never parses arguments meant for someone else. The
// descriptor is compared in place, without decoding it.
binder_status_t checkInterfaceToken(const AParcel* in, const AIBinder_Class* clazz) {
  int32_t words[4] = {};  // policy, work source, header, descriptor length
  for (int32_t& word : words) {
    if (AParcel_readInt32(in, &word) != STATUS_OK) return STATUS_BAD_TYPE;
  }
  if (words[2] != kTokenHeader) return STATUS_BAD_TYPE;
  const std::vector<uint8_t>& expected = clazz->tokenDescriptor;
  if (words[3] < 0 || static_cast<size_t>(words[3]) + 1 != expected.size() / 2) {
    return STATUS_BAD_TYPE;
  }
  const uint8_t* units = in->readInPlace(expected.size());
  if (units == nullptr || std::memcmp(units, expected.data(), expected.size()) != 0) {
    return STATUS_BAD_TYPE;
  }
  return STATUS_OK;
}

}  // namespace binder::internal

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

namespace {
bool allocateString(void* data, int32_t length, char** buffer) {
  if (length <= 0) return false;
  auto* str = static_cast<std::string*>(data);
  str->resize(static_cast<size_t>(length) - 1);
  *buffer = &(*str)[0];
  return true;
}
}  // namespace

// A request whose token names another interface is refused before the class
// sees it, so a stub never parses arguments meant for someone else.
binder_status_t checkInterfaceToken(const AParcel* in, const AIBinder_Class* clazz) {
  int32_t policy = 0;
  int32_t workSource = 0;
  int32_t header = 0;
  if (AParcel_readInt32(in, &policy) != STATUS_OK ||
      AParcel_readInt32(in, &workSource) != STATUS_OK ||
      AParcel_readInt32(in, &header) != STATUS_OK || header != kTokenHeader) {
    return STATUS_BAD_TYPE;
  }
  std::string descriptor;
  if (AParcel_readString(in, &descriptor, allocateString) != STATUS_OK) return STATUS_BAD_TYPE;
  if (descriptor != clazz->descriptor) return STATUS_BAD_TYPE;
  return STATUS_OK;
}

}  // namespace binder::internal

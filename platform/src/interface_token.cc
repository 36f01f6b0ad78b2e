#include <cstring>
#include <string>
#include <vector>

#include "binder.h"
#include "parcel.h"

namespace binder::internal {

// The descriptor goes out as the UTF-16 string the class made of it when it was defined (its
// units and the 0 unit), not converted again for every request.
std::vector<uint8_t> makeInterfaceToken(const std::vector<uint8_t>& tokenDescriptor) {
  const int32_t words[4] = {kStrictModePolicy, kWorkSourceUnset, kTokenHeader,
                            static_cast<int32_t>(tokenDescriptor.size() / 2 - 1)};
  std::vector<uint8_t> token(sizeof(words) + ((tokenDescriptor.size() + 3) & ~size_t{3}), 0);
  std::memcpy(token.data(), words, sizeof(words));
  std::memcpy(token.data() + sizeof(words), tokenDescriptor.data(), tokenDescriptor.size());
  return token;
}

binder_status_t writeInterfaceToken(AParcel* out, const AIBinder_Class* clazz) {
  return out->write(clazz->token.data(), clazz->token.size());
}

// A request whose token names another interface is refused before the class
// sees it, so a stub never parses arguments meant for someone else. The
// descriptor is compared in place, without decoding it.
binder_status_t checkInterfaceToken(const AParcel* in, const AIBinder_Class* clazz) {
  int32_t words[4] = {};  // policy, work source, header, descriptor length
  if (in->read(words, sizeof(words)) != STATUS_OK) return STATUS_BAD_TYPE;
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

#include <cstring>
#include <string>
#include <vector>

#include "binder.h"
#include "parcel.h"
#include "utf.h"

namespace binder::internal {

namespace {

// Where a token's parts lie: the policy and work-source words are the sender's, the header and the
// descriptor's length this class's, then the descriptor's units and the 0 unit.
constexpr size_t kClassWordsAt = 2 * sizeof(int32_t);
constexpr size_t kClassWordsSize = 2 * sizeof(int32_t);
constexpr size_t kDescriptorUnits = kClassWordsAt + kClassWordsSize;

}  // namespace

// The descriptor goes out as the UTF-16 the class made of it when it was defined, in a token
// written whole, not converted again for every request.
std::vector<uint8_t> makeInterfaceToken(const char* descriptor, size_t size, size_t units) {
  const int32_t words[4] = {kStrictModePolicy, kWorkSourceUnset, kTokenHeader,
                            static_cast<int32_t>(units)};
  const size_t unitBytes = (units + 1) * 2;
  std::vector<uint8_t> token(kDescriptorUnits + ((unitBytes + 3) & ~size_t{3}), 0);
  std::memcpy(token.data(), words, sizeof(words));
  utf8ToUtf16Le(descriptor, size, units, token.data() + kDescriptorUnits);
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
  const std::vector<uint8_t>& expected = clazz->token;
  if (std::memcmp(&words[2], expected.data() + kClassWordsAt, kClassWordsSize) != 0) {
    return STATUS_BAD_TYPE;
  }
  // The length is the class's own now, so it is not negative.
  const size_t unitBytes = (static_cast<size_t>(words[3]) + 1) * 2;
  const uint8_t* units = in->readInPlace(unitBytes);
  if (units == nullptr || std::memcmp(units, expected.data() + kDescriptorUnits, unitBytes) != 0) {
    return STATUS_BAD_TYPE;
  }
  return STATUS_OK;
}

}  // namespace binder::internal

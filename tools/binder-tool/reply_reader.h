// Reading a reply that came from anywhere: its bytes as hex words, the binders and file
// descriptors listed in it, and the values --reply names. A reply may be cut short, carry
// counts it cannot hold or objects where values were expected: each is shown as what it is.
#pragma once

#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json.h"
#include "value_types.h"

namespace mesk_tools {

struct ReplyObject {
  size_t offset;
  const char* kind;  // "binder" or "fd"
};

// The objects the parcel lists (found by reading one at every word; the platform accepts an
// object only at a listed offset).
std::vector<ReplyObject> findObjects(const AParcel* reply);

// The parcel's data as little-endian 32-bit words; a tail shorter than a word is left out.
std::vector<uint32_t> replyWords(const AParcel* reply);
// "0000: 00000000 0000000a ..." lines, eight words each.
std::vector<std::string> hexLines(const std::vector<uint32_t>& words);

struct DecodedReply {
  std::vector<Json> values;        // one per type read, in order
  std::vector<std::string> texts;  // the same, as "TYPE VALUE" text
  std::string error;               // why decoding stopped early, or empty
  size_t leftover = 0;             // bytes after the last value
};

// Reads `types` from the reply's position on.
DecodedReply decodeReply(const AParcel* reply, const std::vector<TypeWord>& types,
                         const std::vector<ReplyObject>& objects);

}  // namespace mesk_tools

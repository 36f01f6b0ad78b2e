// Free-form parcel contents chosen by the input: the raw material of requests and replies that
// no well-behaved peer would send. Scalars, strings (some of them not valid UTF-16), arrays
// (null, empty, or with counts that lie), record frames whose sizes lie, status headers,
// binders, file descriptors, raw words, and writes back over what came before, objects included.
//
// Not thread-safe: one harness thread writes one parcel.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>

#include <cstddef>
#include <vector>

#include "fuzz_input.h"

namespace mesk_fuzz {

// What items may carry besides plain bytes: these binders (null among them if wanted) and
// duplicates of this file descriptor.
struct ItemSources {
  const std::vector<ndk::SpAIBinder>* binders = nullptr;
  int fd = -1;
};

// A descriptor of /dev/null for items to carry, open for as long as the program runs: made before
// a harness first counts descriptors.
int nullDescriptor();

// Appends up to `maxItems` items at the parcel's end. Writes the platform refuses are skipped.
void writeItems(FuzzInput& in, const ItemSources& sources, AParcel* parcel, size_t maxItems = 24);

// The word before an interface token's descriptor: 'SYST'.
inline constexpr int32_t kTokenHeader = 0x53595354;

// Whether a request starts with the interface token of `descriptor`, read independently of the
// platform's own check: int32 policy and work source (any), int32 'SYST', the descriptor.
bool startsWithToken(const AParcel* request, const char* descriptor);

// The first `size` bytes of `parcel` in a new parcel, the objects that lie wholly inside them
// still listed.
ndk::ScopedAParcel truncatedCopy(const AParcel* parcel, int32_t size);

}  // namespace mesk_fuzz

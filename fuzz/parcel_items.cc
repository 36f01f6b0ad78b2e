/*
 * Turns fuzzer input into parcel contents, well formed or not, and offers helpers to inspect and
 * cut parcels. writeItems moves to the parcel's end and calls writeItem until its count or the
 * input runs out; each item picks its kind from the input and draws its contents from there too.
 * Write results are dropped on purpose, so a refused write does not stop the items after it. The
 * same input and sources therefore lead to the same sequence of attempted writes.
 */
#include "parcel_items.h"

#include <android/binder_parcel_utils.h>
#include <android/binder_status.h>
#include <fcntl.h>

#include <climits>
#include <cstring>
#include <string>

#include "fuzz_values.h"

namespace mesk_fuzz {

namespace {

// Numbers that mean something to a reader: counts, markers, sizes, type tags.
constexpr int32_t kTellingWords[] = {
    0,          1,          -1,           2,
    4,          6,          14,           0x1c,
    INT32_MAX,  INT32_MIN,  kTokenHeader, static_cast<int32_t>(0x80000000u),
    0x73622a85, 0x73682a85, 0x66642a85,   -128,
    -127,       -129,
};

void writeWords(FuzzInput& in, AParcel* parcel) {
  const std::vector<uint8_t> bytes = in.bytes(64);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    int32_t word = 0;
    // The last chunk may be short and then fills only part of the zeroed word: 6 bytes give two
    // words, the second with two bytes of zeros.
    std::memcpy(&word, bytes.data() + i, bytes.size() - i < 4 ? bytes.size() - i : 4);
    (void)AParcel_writeInt32(parcel, word);
  }
}

// A string as raw UTF-16 units: lone surrogates, counts that do not match the units, no
// terminator.
void writeRawString16(FuzzInput& in, AParcel* parcel) {
  const std::vector<uint8_t> units = in.bytes(64);
  // The honest count is in units of two bytes and ignores an odd byte: 5 bytes count as 2.
  const int32_t count = in.flag() ? static_cast<int32_t>(units.size() / 2) : in.pick(kTellingWords);
  (void)AParcel_writeInt32(parcel, count);
  std::vector<uint8_t> padded = units;
  if (in.flag()) padded.insert(padded.end(), {0, 0});
  // Rounds up to whole words, which the four-byte copies below need to stay inside the vector.
  // Five bytes and a two-byte terminator make 7, padded to 8.
  padded.resize((padded.size() + 3) / 4 * 4);
  for (size_t i = 0; i < padded.size(); i += 4) {
    int32_t word = 0;
    std::memcpy(&word, padded.data() + i, 4);
    (void)AParcel_writeInt32(parcel, word);
  }
}

void writeByteArray(FuzzInput& in, AParcel* parcel) {
  const std::vector<uint8_t> bytes = in.bytes(32);
  switch (in.below(3)) {
    case 0:
      (void)AParcel_writeByteArray(parcel, reinterpret_cast<const int8_t*>(bytes.data()),
                                   static_cast<int32_t>(bytes.size()));
      return;
    case 1:
      (void)AParcel_writeByteArray(parcel, nullptr, -1);
      return;
    default:
      (void)AParcel_writeInt32(parcel, in.pick(kTellingWords));  // a count that may lie
      writeWords(in, parcel);
      return;
  }
}

// A record frame: a size that may or may not cover the words after it.
void writeFrame(FuzzInput& in, AParcel* parcel) {
  const size_t words = in.below(20);
  // The honest size includes its own word but not the presence marker before it: 3 words give 4 +
  // 12 = 16.
  const int32_t size = in.flag() ? static_cast<int32_t>(4 + 4 * words) : in.pick(kTellingWords);
  (void)AParcel_writeInt32(parcel, in.flag() ? 1 : in.pick(kTellingWords));  // presence marker
  (void)AParcel_writeInt32(parcel, size);
  for (size_t i = 0; i < words; ++i) (void)AParcel_writeInt32(parcel, in.number<int32_t>());
}

// Writes one word somewhere before the end, at any byte offset, then returns to the end.
void overwrite(FuzzInput& in, AParcel* parcel) {
  const int32_t end = AParcel_getDataSize(parcel);
  // An empty parcel has no offset to pick. Otherwise a word written near the end can run past it,
  // so the last step asks for the size again and does not reuse `end`.
  if (end == 0) return;
  (void)AParcel_setDataPosition(parcel, static_cast<int32_t>(in.below(static_cast<size_t>(end))));
  (void)AParcel_writeInt32(parcel, in.number<int32_t>());
  (void)AParcel_setDataPosition(parcel, AParcel_getDataSize(parcel));
}

void writeItem(FuzzInput& in, const ItemSources& sources, AParcel* parcel) {
  // The case numbers are part of what a saved input means: renumbering them or changing the 13
  // makes existing corpus entries produce other items.
  switch (in.below(13)) {
    case 0:
      (void)AParcel_writeInt32(parcel, in.number<int32_t>());
      return;
    case 1:
      (void)AParcel_writeInt32(parcel, in.pick(kTellingWords));
      return;
    case 2:
      (void)AParcel_writeInt64(parcel, in.number<int64_t>());
      return;
    case 3: {
      std::string text;
      take(in, &text);
      (void)writeWire(parcel, text);
      return;
    }
    case 4:
      writeRawString16(in, parcel);
      return;
    case 5:
      (void)AParcel_writeString(parcel, nullptr, -1);
      return;
    case 6:
      writeByteArray(in, parcel);
      return;
    case 7:
      writeFrame(in, parcel);
      return;
    case 8:
      // Without binders to choose from the item writes nothing, and no index is drawn from an
      // empty range.
      if (sources.binders != nullptr && !sources.binders->empty()) {
        const ndk::SpAIBinder& binder = (*sources.binders)[in.below(sources.binders->size())];
        (void)AParcel_writeStrongBinder(parcel, binder.get());
      }
      return;
    case 9:
      if (sources.fd >= 0) (void)AParcel_writeParcelFileDescriptor(parcel, sources.fd);
      return;
    case 10: {
      const ndk::ScopedAStatus status = takeStatus(in);
      (void)AParcel_writeStatusHeader(parcel, status.get());
      return;
    }
    case 11:
      overwrite(in, parcel);
      return;
    default:
      writeWords(in, parcel);
      return;
  }
}

}  // namespace

int nullDescriptor() {
  // Opened on the first call only. If that fails, the -1 is kept and returned from then on, and
  // the descriptor item skips it.
  static const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  return fd;
}

void writeItems(FuzzInput& in, const ItemSources& sources, AParcel* parcel, size_t maxItems) {
  (void)AParcel_setDataPosition(parcel, AParcel_getDataSize(parcel));
  const size_t count = in.below(maxItems + 1);
  // Stopping on an exhausted input keeps a short one from being filled up with items it did not
  // choose.
  for (size_t i = 0; i < count && !in.empty(); ++i) writeItem(in, sources, parcel);
}

bool startsWithToken(const AParcel* request, const char* descriptor) {
  // The position is put back whatever the outcome, so the request can still be read from where its
  // reader stood.
  const int32_t position = AParcel_getDataPosition(request);
  (void)AParcel_setDataPosition(request, 0);
  int32_t words[3] = {};
  bool ok = true;
  // Once a read fails, the && skips the later ones, and a request too short for a token yields
  // false.
  for (int32_t& word : words) ok = ok && AParcel_readInt32(request, &word) == STATUS_OK;
  std::string name;
  ok = ok && words[2] == kTokenHeader &&
       AParcel_readString(request, &name, ndk::AParcel_stdStringAllocator) == STATUS_OK &&
       name == descriptor;
  (void)AParcel_setDataPosition(request, position);
  return ok;
}

// The copy starts at offset 0, and a failed append is not reported, so `size` should lie within
// the parcel's data.
ndk::ScopedAParcel truncatedCopy(const AParcel* parcel, int32_t size) {
  ndk::ScopedAParcel copy(AParcel_create());
  (void)AParcel_appendFrom(parcel, copy.get(), 0, size);
  return copy;
}

}  // namespace mesk_fuzz

// Parcel reader fuzzer: arbitrary bytes become a parcel (AParcel_unmarshal)
// and every reader runs at every word offset. Besides the sanitizers, it
// checks the readers' own promises: a failed read leaves the position where
// it was, a successful one moves it forward by whole words, and no allocator
// is asked for more than the parcel could hold.
#include <android/binder_parcel.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Aborting makes the fuzzer keep the input as a crash, as it does for a sanitizer report.
[[noreturn]] void broken(const char* promise) {
  std::fprintf(stderr, "parcel reader broke its promise: %s\n", promise);
  std::abort();
}

// The largest allocation a reader may ask for, in bytes: strings grow by at
// most 3/2 from UTF-16 to UTF-8, everything else is no larger than its wire
// form.
size_t gAllocationLimit = 0;

void checkAllocation(int32_t count, size_t elementSize) {
  // A null array's count of -1 asks for no memory. The sign is tested before the cast, which would
  // turn -1 into a huge size.
  if (count > 0 && static_cast<size_t>(count) * elementSize > gAllocationLimit) {
    broken("an allocator was asked for more than the parcel holds");
  }
}

// The caller passes its vector as `data`, and the reader fills the memory handed back through
// `buffer`. A null array, length -1, leaves the vector empty and is accepted like an empty one.
template <typename T>
bool allocateArray(void* data, int32_t length, T** buffer) {
  // Comes before the assign, so that a lying count ends in the broken promise's message and not in
  // a huge allocation.
  checkAllocation(length, sizeof(T));
  auto* vector = static_cast<std::vector<T>*>(data);
  vector->assign(length > 0 ? static_cast<size_t>(length) : 0, T{});
  *buffer = vector->data();
  return true;
}

bool allocateString(void* data, int32_t length, char** buffer) {
  checkAllocation(length, 1);
  auto* string = static_cast<std::string*>(data);
  // Element 0 can be addressed even in an empty string, so a null string needs no case of its own
  // below.
  string->assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  *buffer = &(*string)[0];
  return true;
}

bool allocateCount(void* data, int32_t length) {
  // Counts one byte per element, since the element's wire size is not known here. This bounds the
  // count, not the memory the std::string objects take.
  checkAllocation(length, 1);
  static_cast<std::vector<std::string>*>(data)->resize(length > 0 ? static_cast<size_t>(length)
                                                                  : 0);
  return true;
}

// Takes one word per element, so the position moves with each element and a large count runs out
// of data.
binder_status_t readElement(const AParcel* parcel, void*, size_t) {
  int32_t value = 0;
  return AParcel_readInt32(parcel, &value);
}

using Reader = binder_status_t (*)(const AParcel*);

// The platform function is a template argument, not a parameter, so every instance has the plain
// Reader signature and fits in kReaders.
template <typename T, binder_status_t (*Read)(const AParcel*, T*)>
binder_status_t readScalar(const AParcel* parcel) {
  T value{};
  return Read(parcel, &value);
}

template <typename T, typename Allocator, binder_status_t (*Read)(const AParcel*, void*, Allocator)>
binder_status_t readArray(const AParcel* parcel) {
  std::vector<T> values;
  return Read(parcel, &values, allocateArray<T>);
}

binder_status_t readString(const AParcel* parcel) {
  std::string value;
  return AParcel_readString(parcel, &value, allocateString);
}

binder_status_t readStringArray(const AParcel* parcel) {
  std::vector<std::string> values;
  return AParcel_readStringArray(parcel, &values, allocateCount,
                                 [](void* data, size_t index, int32_t length, char** buffer) {
                                   // at() checks the index against the count given to
                                   // allocateCount, so an element callback outside the array does
                                   // not go unnoticed.
                                   auto& strings = *static_cast<std::vector<std::string>*>(data);
                                   return allocateString(&strings.at(index), length, buffer);
                                 });
}

binder_status_t readBoolArray(const AParcel* parcel) {
  std::vector<std::string> values;
  // The values are dropped; the string vector serves only to take the count.
  return AParcel_readBoolArray(parcel, &values, allocateCount, [](void*, size_t, bool) {});
}

binder_status_t readParcelableArray(const AParcel* parcel) {
  std::vector<std::string> values;
  return AParcel_readParcelableArray(parcel, &values, allocateCount, readElement);
}

binder_status_t readStatusHeader(const AParcel* parcel) {
  // Starts as null so that the comparison below catches both an ok read that gave no status and a
  // failed read that left one.
  AStatus* status = nullptr;
  binder_status_t result = AParcel_readStatusHeader(parcel, &status);
  if ((result == STATUS_OK) != (status != nullptr))
    broken("a status comes back exactly on success");
  AStatus_delete(status);
  return result;
}

binder_status_t readFd(const AParcel* parcel) {
  int fd = -1;
  // Unmarshalled parcels list no objects: no descriptor may come back.
  binder_status_t result = AParcel_readParcelFileDescriptor(parcel, &fd);
  if (result == STATUS_OK) broken("an unlisted fd object was accepted");
  return result;
}

// A reader added here must consume at least one word when it succeeds, as the loop over the
// offsets treats a success without movement as broken. Its allocators have to go through
// checkAllocation to be held to the limit.
const Reader kReaders[] = {
    readScalar<int32_t, AParcel_readInt32>,
    readScalar<uint32_t, AParcel_readUint32>,
    readScalar<int64_t, AParcel_readInt64>,
    readScalar<uint64_t, AParcel_readUint64>,
    readScalar<float, AParcel_readFloat>,
    readScalar<double, AParcel_readDouble>,
    readScalar<bool, AParcel_readBool>,
    readScalar<char16_t, AParcel_readChar>,
    readScalar<int8_t, AParcel_readByte>,
    readArray<int32_t, AParcel_int32ArrayAllocator, AParcel_readInt32Array>,
    readArray<uint32_t, AParcel_uint32ArrayAllocator, AParcel_readUint32Array>,
    readArray<int64_t, AParcel_int64ArrayAllocator, AParcel_readInt64Array>,
    readArray<uint64_t, AParcel_uint64ArrayAllocator, AParcel_readUint64Array>,
    readArray<float, AParcel_floatArrayAllocator, AParcel_readFloatArray>,
    readArray<double, AParcel_doubleArrayAllocator, AParcel_readDoubleArray>,
    readArray<char16_t, AParcel_charArrayAllocator, AParcel_readCharArray>,
    readArray<int8_t, AParcel_byteArrayAllocator, AParcel_readByteArray>,
    readBoolArray,
    readString,
    readStringArray,
    readParcelableArray,
    readStatusHeader,
    readFd,
};

// Offsets tried per reader; enough to reach past any header of interest
// while keeping a run linear in practice.
constexpr size_t kMaxOffsets = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AParcel* parcel = AParcel_create();
  if (AParcel_unmarshal(parcel, data, size) != STATUS_OK) {
    AParcel_delete(parcel);
    return 0;
  }
  // Set for each input before any reader runs, as the allocators see only a count. For 8 bytes the
  // limit is 8 + 4 + 1 = 13: four UTF-16 units can become 12 bytes of UTF-8, and one byte is left
  // for a terminator.
  gAllocationLimit = size + size / 2 + 1;
  std::vector<uint8_t> copy(size);
  // The comparison is skipped for an empty input, where the pointers may be null.
  if (AParcel_marshal(parcel, copy.data(), 0, size) != STATUS_OK ||
      (size != 0 && std::memcmp(copy.data(), data, size) != 0)) {
    broken("marshal gives back what unmarshal took");
  }
  for (Reader read : kReaders) {
    // The end itself is tried when the size is a multiple of four; a reader has nothing left there
    // and must fail in place. A size of 10 gives offsets 0, 4 and 8, and a large input stops after
    // 252.
    for (size_t offset = 0; offset <= size && offset / 4 < kMaxOffsets; offset += 4) {
      AParcel_setDataPosition(parcel, static_cast<int32_t>(offset));
      const binder_status_t status = read(parcel);
      const size_t position = static_cast<size_t>(AParcel_getDataPosition(parcel));
      if (status != STATUS_OK && position != offset) broken("a failed read leaves the position");
      // An int64 read at offset 4 ends at 12, which passes if the size is at least 12. Testing
      // position <= offset first keeps the unsigned subtraction from wrapping.
      if (status == STATUS_OK &&
          (position <= offset || position > size || (position - offset) % 4)) {
        broken("a read moves forward by whole words within the data");
      }
    }
  }
  AParcel_delete(parcel);
  return 0;
}

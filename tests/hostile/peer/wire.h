// Transaction data as the peer writes and reads it, byte by byte, in the platform's parcel layout
// (little-endian, every item a multiple of 4 bytes; strings as UTF-16 with a count and a 0 unit;
// binders as flat_binder_object plus a stability word; objects listed by offset). Written here
// from the layout alone, so that a fault in the platform's own parcels cannot cancel out.
//
// Plain values; not thread-safe.
#pragma once

#include <linux/android/binder.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

inline constexpr int32_t kStrictModePolicy = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kWorkSourceUnset = -1;
inline constexpr int32_t kTokenHeader = 0x53595354;  // 'SYST'
inline constexpr int32_t kStabilityVendor = 0x03;
inline constexpr int32_t kStabilitySystem = 0x0c;
inline constexpr int32_t kStabilityVintf = 0x3f;
// The statuses and exceptions the attacks expect back.
inline constexpr int32_t kBadValue = -22;
inline constexpr int32_t kUnknownTransaction = -74;
inline constexpr int32_t kBadType = INT32_MIN + 1;
inline constexpr int32_t kIllegalArgument = -3;

class Parcel {
 public:
  Parcel& int32(int32_t value) { return raw(&value, sizeof(value)); }
  // A string's count, its UTF-16 units (ASCII in, one unit a byte), a 0 unit and the padding.
  Parcel& string(const std::string& ascii);
  // Units as given with a count that may lie about them; the 0 unit and padding follow.
  Parcel& stringUnits(int32_t count, const std::u16string& units);
  Parcel& nullString() { return int32(-1); }
  // The interface token a request for a binder of `descriptor` starts with.
  Parcel& token(const std::string& descriptor);
  // A binder object and its stability word; `listed` puts the object's offset in the offsets.
  Parcel& binder(const flat_binder_object& object, int32_t stability, bool listed = true);
  Parcel& nullBinder();
  Parcel& fd(int fd, bool listed = true);
  // Bytes as they are, padded to 4.
  Parcel& raw(const void* bytes, size_t size);
  Parcel& zeros(size_t size);
  // An offset of its own choosing, for forged offset arrays.
  Parcel& list(binder_size_t offset) {
    mOffsets.push_back(offset);
    return *this;
  }

  const std::vector<uint8_t>& data() const { return mData; }
  const std::vector<binder_size_t>& offsets() const { return mOffsets; }
  std::vector<uint8_t>& mutableData() { return mData; }
  std::vector<binder_size_t>& mutableOffsets() { return mOffsets; }

 private:
  std::vector<uint8_t> mData;
  std::vector<binder_size_t> mOffsets;
};

// Reads a delivered buffer (a copy of it) item by item; every read is bounds-checked and a
// failed read leaves the position where it was.
class ParcelReader {
 public:
  ParcelReader(const std::vector<uint8_t>& data, const std::vector<binder_size_t>& offsets)
      : mData(data), mOffsets(offsets) {}

  bool int32(int32_t* value);
  // A non-null string of UTF-16 units below 0x80, as ASCII.
  bool string(std::string* ascii);
  // A binder object at a listed offset with its stability word; a zeroed unlisted object is the
  // null binder.
  bool binder(flat_binder_object* object, int32_t* stability);
  size_t remaining() const { return mData.size() - mPos; }

 private:
  bool isListed(size_t offset) const;

  const std::vector<uint8_t>& mData;
  const std::vector<binder_size_t>& mOffsets;
  size_t mPos = 0;
};

// A local binder object naming a node of the sending process.
flat_binder_object localBinderObject(binder_uintptr_t node, uint32_t type = BINDER_TYPE_BINDER);
flat_binder_object handleObject(uint32_t handle, uint32_t type = BINDER_TYPE_HANDLE);

}  // namespace hostile

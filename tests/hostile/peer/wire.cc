#include "wire.h"

#include <algorithm>
#include <cstring>

namespace hostile {

Parcel& Parcel::raw(const void* bytes, size_t size) {
  const auto* begin = static_cast<const uint8_t*>(bytes);
  mData.insert(mData.end(), begin, begin + size);
  mData.resize((mData.size() + 3) & ~size_t{3}, 0);
  return *this;
}

Parcel& Parcel::zeros(size_t size) {
  mData.resize(((mData.size() + size) + 3) & ~size_t{3}, 0);
  return *this;
}

Parcel& Parcel::stringUnits(int32_t count, const std::u16string& units) {
  int32(count);
  std::vector<uint8_t> bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xff));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return raw(bytes.data(), bytes.size());
}

Parcel& Parcel::string(const std::string& ascii) {
  std::u16string units(ascii.begin(), ascii.end());
  return stringUnits(static_cast<int32_t>(units.size()), units);
}

Parcel& Parcel::token(const std::string& descriptor) {
  return int32(kStrictModePolicy).int32(kWorkSourceUnset).int32(kTokenHeader).string(descriptor);
}

Parcel& Parcel::binder(const flat_binder_object& object, int32_t stability, bool listed) {
  if (listed) mOffsets.push_back(mData.size());
  raw(&object, sizeof(object));
  return int32(stability);
}

Parcel& Parcel::nullBinder() {
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_BINDER;
  return binder(object, 0, /*listed=*/false);
}

Parcel& Parcel::fd(int fd, bool listed) {
  binder_fd_object object{};
  object.hdr.type = BINDER_TYPE_FD;
  object.fd = static_cast<__u32>(fd);
  if (listed) mOffsets.push_back(mData.size());
  return raw(&object, sizeof(object));
}

bool ParcelReader::int32(int32_t* value) {
  if (remaining() < sizeof(*value)) return false;
  std::memcpy(value, mData.data() + mPos, sizeof(*value));
  mPos += sizeof(*value);
  return true;
}

bool ParcelReader::string(std::string* ascii) {
  size_t start = mPos;
  int32_t count = 0;
  if (!int32(&count) || count < 0) {
    mPos = start;
    return false;
  }
  size_t bytes = (static_cast<size_t>(count) * 2 + 2 + 3) & ~size_t{3};
  if (remaining() < bytes) {
    mPos = start;
    return false;
  }
  ascii->clear();
  for (int32_t i = 0; i < count; ++i) {
    uint16_t unit = static_cast<uint16_t>(mData[mPos + 2 * i] | (mData[mPos + 2 * i + 1] << 8));
    ascii->push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  mPos += bytes;
  return true;
}

bool ParcelReader::isListed(size_t offset) const {
  return std::find(mOffsets.begin(), mOffsets.end(), offset) != mOffsets.end();
}

bool ParcelReader::binder(flat_binder_object* object, int32_t* stability) {
  if (remaining() < sizeof(*object) + sizeof(*stability)) return false;
  std::memcpy(object, mData.data() + mPos, sizeof(*object));
  bool isNull =
      object->hdr.type == BINDER_TYPE_BINDER && object->binder == 0 && object->cookie == 0;
  if (!isNull && !isListed(mPos)) return false;
  mPos += sizeof(*object);
  return int32(stability);
}

flat_binder_object localBinderObject(binder_uintptr_t node, uint32_t type) {
  flat_binder_object object{};
  object.hdr.type = type;
  object.flags = FLAT_BINDER_FLAG_ACCEPTS_FDS;
  object.binder = node;
  object.cookie = node;
  return object;
}

flat_binder_object handleObject(uint32_t handle, uint32_t type) {
  flat_binder_object object{};
  object.hdr.type = type;
  object.handle = handle;
  return object;
}

}  // namespace hostile

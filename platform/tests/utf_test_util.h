// Helpers of the UTF and string tests: UTF-16 units as the wire carries them, and the vector
// paths of the conversions (utf_vector.h) this CPU runs, each to be tried on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utf.h"
#include "utf_vector.h"

namespace utf_test {

inline std::vector<uint8_t> littleEndian(const std::vector<uint16_t>& units) {
  std::vector<uint8_t> bytes;
  for (uint16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// Straight from the definitions of the two encodings, independent of the
// code under test.
inline std::string referenceUtf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

inline std::vector<uint16_t> referenceUtf16(uint32_t cp) {
  if (cp < 0x10000) return {static_cast<uint16_t>(cp)};
  cp -= 0x10000;
  return {static_cast<uint16_t>(0xD800 + (cp >> 10)), static_cast<uint16_t>(0xDC00 + (cp & 0x3FF))};
}

// Null for the conversions without vector paths (the blocks of ASCII and the scalar code).
struct VectorPaths {
  std::string name;
  const binder::internal::utf_vector::Paths* paths;
};

// Without vector paths first, then every vector path this CPU runs.
inline std::vector<VectorPaths> runnablePaths() {
  std::vector<VectorPaths> runnable = {{"none", nullptr}};
#if BINDER_UTF_VECTOR
  namespace utf_vector = binder::internal::utf_vector;
  for (const utf_vector::Paths* paths :
       {&utf_vector::kSse41, &utf_vector::kAvx2, &utf_vector::kAvx512}) {
    if (paths->supported()) runnable.push_back({paths->name, paths});
  }
#endif
  return runnable;
}

// The conversions take `paths` while this lives.
class UsingPaths {
 public:
  explicit UsingPaths(const binder::internal::utf_vector::Paths* paths)
      : mBefore(binder::internal::gUtfVectorPaths) {
    binder::internal::gUtfVectorPaths = paths;
  }
  ~UsingPaths() { binder::internal::gUtfVectorPaths = mBefore; }
  UsingPaths(const UsingPaths&) = delete;
  UsingPaths& operator=(const UsingPaths&) = delete;

 private:
  const binder::internal::utf_vector::Paths* mBefore;
};

}  // namespace utf_test

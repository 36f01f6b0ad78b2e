// Helpers of the UTF and string tests: UTF-16 units as the wire carries them.
#pragma once

#include <cstdint>
#include <vector>

namespace utf_test {

inline std::vector<uint8_t> littleEndian(const std::vector<uint16_t>& units) {
  std::vector<uint8_t> bytes;
  for (uint16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

}  // namespace utf_test

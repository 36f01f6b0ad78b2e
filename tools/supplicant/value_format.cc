#include "value_format.h"

#include <cstdio>

namespace mesk_tools {

namespace {

using aidl::vendor::mesk::hardware::wifi::supplicant::MeskP2pIfaceStateChangeData;
using aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult;
using aidl::vendor::mesk::hardware::wifi::supplicant::WifiGenerationStatus;

std::string escapedByte(unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof(text), "\\x%02x", byte);
  return text;
}

template <typename Bytes>
std::string byteList(const Bytes& bytes) {
  std::string text = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += " ";
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned char>(bytes[i]));
    text += hex;
  }
  return text + "]";
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7f) {
          out += c;
        } else {
          out += escapedByte(byte);
        }
    }
  }
  return out + "\"";
}

std::string describe(const ndk::ScopedAStatus& status) {
  return status.isOk() ? std::string("ok") : status.getDescription();
}

std::string format(const WifiGenerationStatus& r) {
  return "{value=" + std::to_string(r.value) + ", flag1=" + boolText(r.flag1) +
         ", flag2=" + boolText(r.flag2) + "}";
}

std::string format(const MeskSignalPollResult& r) {
  const int32_t values[] = {r.value1,  r.value2,  r.value3,  r.value4, r.value5,
                            r.value6,  r.value7,  r.value8,  r.value9, r.value10,
                            r.value11, r.value12, r.value13, r.value14};
  std::string text = "{";
  for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
    if (i > 0) text += " ";
    text += std::to_string(values[i]);
  }
  return text + "}";
}

std::string format(const MeskP2pIfaceStateChangeData& r) {
  return "{value1=" + std::to_string(r.value1) + ", value2=" + std::to_string(r.value2) +
         ", bytes=" + byteList(r.bytes) + ", fixedBytes=" + byteList(r.fixedBytes) +
         ", value3=" + std::to_string(r.value3) + ", value4=" + std::to_string(r.value4) + "}";
}

std::string format(const std::vector<MeskSignalPollResult>& records) {
  std::string text =
      std::to_string(records.size()) + (records.size() == 1 ? " record" : " records");
  for (const MeskSignalPollResult& record : records) text += " " + format(record);
  return text;
}

}  // namespace mesk_tools

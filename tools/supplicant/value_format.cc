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

// One well-formed UTF-8 sequence of two to four bytes at `at`: no overlong form, no surrogate,
// nothing past U+10FFFF.
bool decodeUtf8(const std::string& text, size_t at, size_t* length, char32_t* code) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t count;
  char32_t value;
  char32_t smallest;
  if (lead >= 0xc2 && lead <= 0xdf) {
    count = 2;
    value = lead & 0x1f;
    smallest = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    count = 3;
    value = lead & 0x0f;
    smallest = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    count = 4;
    value = lead & 0x07;
    smallest = 0x10000;
  } else {
    return false;
  }
  if (at + count > text.size()) return false;
  for (size_t k = 1; k < count; ++k) {
    unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xc0) != 0x80) return false;
    value = (value << 6) | (next & 0x3f);
  }
  if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
  *length = count;
  *code = value;
  return true;
}

// Beyond ASCII, what a terminal shows as text: not the C1 controls, and not the marks that
// reorder the text around them.
bool isPrintable(char32_t code) {
  if (code < 0xa0) return false;
  if (code >= 0x200e && code <= 0x200f) return false;
  if (code >= 0x202a && code <= 0x202e) return false;
  if (code >= 0x2066 && code <= 0x2069) return false;
  return true;
}

std::string singleByteText(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    default:
      if (byte >= 0x20 && byte < 0x7f) return std::string(1, static_cast<char>(byte));
      return escapedByte(byte);
  }
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string quoted(const std::string& text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t code = 0;
    if (byte >= 0x80 && decodeUtf8(text, i, &length, &code) && isPrintable(code)) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    out += singleByteText(byte);
    ++i;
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

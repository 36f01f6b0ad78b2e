#include "utf.h"

namespace binder::internal {

namespace {

constexpr int32_t kInvalid = -1;

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes the code point at utf8[*i] and moves *i past it, or gives kInvalid.
// The second byte's range rules out overlong forms, surrogates and values
// past U+10FFFF in one check.
int32_t decodeUtf8(const uint8_t* utf8, size_t size, size_t* i) {
  const uint8_t lead = utf8[*i];
  if (lead < 0x80) {
    *i += 1;
    return lead;
  }
  size_t length;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  int32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kInvalid;
  }
  if (size - *i < length) return kInvalid;
  const uint8_t second = utf8[*i + 1];
  if (second < low || second > high) return kInvalid;
  value = (value << 6) | (second & 0x3F);
  for (size_t k = 2; k < length; ++k) {
    const uint8_t next = utf8[*i + k];
    if (!isContinuation(next)) return kInvalid;
    value = (value << 6) | (next & 0x3F);
  }
  *i += length;
  return value;
}

uint16_t unitAt(const uint8_t* utf16le, size_t index) {
  return static_cast<uint16_t>(utf16le[2 * index] | (utf16le[2 * index + 1] << 8));
}

void putUnit(uint8_t* out, size_t index, uint32_t unit) {
  out[2 * index] = static_cast<uint8_t>(unit & 0xFF);
  out[2 * index + 1] = static_cast<uint8_t>((unit >> 8) & 0xFF);
}

bool isHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes the code point at unit *i and moves *i past it, or gives kInvalid
// for an unpaired surrogate.
int32_t decodeUtf16(const uint8_t* utf16le, size_t units, size_t* i) {
  const uint16_t first = unitAt(utf16le, *i);
  if (isLowSurrogate(first)) return kInvalid;
  if (!isHighSurrogate(first)) {
    *i += 1;
    return first;
  }
  if (units - *i < 2) return kInvalid;
  const uint16_t second = unitAt(utf16le, *i + 1);
  if (!isLowSurrogate(second)) return kInvalid;
  *i += 2;
  return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
}

size_t utf8Length(int32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

}  // namespace

bool utf16LengthOfUtf8(const char* utf8, size_t size, size_t* units) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8);
  size_t count = 0;
  for (size_t i = 0; i < size;) {
    const int32_t codePoint = decodeUtf8(bytes, size, &i);
    if (codePoint == kInvalid) return false;
    count += codePoint >= 0x10000 ? 2 : 1;
  }
  *units = count;
  return true;
}

void utf8ToUtf16Le(const char* utf8, size_t size, uint8_t* out) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8);
  size_t unit = 0;
  for (size_t i = 0; i < size;) {
    const uint32_t codePoint = static_cast<uint32_t>(decodeUtf8(bytes, size, &i));
    if (codePoint < 0x10000) {
      putUnit(out, unit++, codePoint);
    } else {
      putUnit(out, unit++, 0xD800 + ((codePoint - 0x10000) >> 10));
      putUnit(out, unit++, 0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    }
  }
}

bool utf8LengthOfUtf16Le(const uint8_t* utf16le, size_t units, size_t* bytes) {
  size_t count = 0;
  for (size_t i = 0; i < units;) {
    const int32_t codePoint = decodeUtf16(utf16le, units, &i);
    if (codePoint == kInvalid) return false;
    count += utf8Length(codePoint);
  }
  *bytes = count;
  return true;
}

void utf16LeToUtf8(const uint8_t* utf16le, size_t units, char* out) {
  size_t o = 0;
  for (size_t i = 0; i < units;) {
    uint32_t codePoint = static_cast<uint32_t>(decodeUtf16(utf16le, units, &i));
    const size_t length = utf8Length(static_cast<int32_t>(codePoint));
    if (length == 1) {
      out[o++] = static_cast<char>(codePoint);
      continue;
    }
    static constexpr uint8_t kLeadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t k = length; k-- > 1;) {
      out[o + k] = static_cast<char>(0x80 | (codePoint & 0x3F));
      codePoint >>= 6;
    }
    out[o] = static_cast<char>(kLeadMarks[length] | codePoint);
    o += length;
  }
}

}  // namespace binder::internal

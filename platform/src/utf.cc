#include "utf.h"

#include <algorithm>
#include <cstring>

#include "utf_blocks.h"
#include "utf_vector.h"

namespace binder::internal {

namespace {

constexpr int32_t kInvalid = -1;
// After a block that holds more than ASCII, that many bytes or units go one
// code point at a time before the fast path is tried again.
constexpr size_t kSlowStretch = 32;
// Less than this many bytes or units fill no block nor vector step: they go
// straight to the code points, which most strings a call carries are.
constexpr size_t kShortestRun = 16;

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes the multi-byte sequence at utf8[*i] and moves *i past it, or gives
// kInvalid. The second byte's range rules out overlong forms, surrogates and
// values past U+10FFFF in one check.
inline int32_t decodeUtf8(const uint8_t* utf8, size_t size, size_t* i) {
  const uint8_t* at = utf8 + *i;
  const size_t left = size - *i;
  const uint8_t lead = at[0];
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (left < 2 || !isContinuation(at[1])) return kInvalid;
    *i += 2;
    return (lead & 0x1F) << 6 | (at[1] & 0x3F);
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3) return kInvalid;
    const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
    const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
    if (at[1] < low || at[1] > high || !isContinuation(at[2])) return kInvalid;
    *i += 3;
    return (lead & 0x0F) << 12 | (at[1] & 0x3F) << 6 | (at[2] & 0x3F);
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4) return kInvalid;
    const uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
    const uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
    if (at[1] < low || at[1] > high || !isContinuation(at[2]) || !isContinuation(at[3])) {
      return kInvalid;
    }
    *i += 4;
    return (lead & 0x07) << 18 | (at[1] & 0x3F) << 12 | (at[2] & 0x3F) << 6 | (at[3] & 0x3F);
  }
  return kInvalid;
}

// The code point at utf8[*i], ASCII or not, moving *i past it; or kInvalid.
inline int32_t nextUtf8(const uint8_t* utf8, size_t size, size_t* i) {
  const uint8_t lead = utf8[*i];
  if (lead < 0x80) {
    *i += 1;
    return lead;
  }
  return decodeUtf8(utf8, size, i);
}

// Units are little-endian on the wire: a plain 16-bit copy on a
// little-endian host, bytes one by one elsewhere.
inline uint16_t unitAt(const uint8_t* utf16le, size_t index) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint16_t unit;
  std::memcpy(&unit, utf16le + 2 * index, sizeof(unit));
  return unit;
#else
  return static_cast<uint16_t>(utf16le[2 * index] | (utf16le[2 * index + 1] << 8));
#endif
}

inline void putUnit(uint8_t* out, size_t index, uint32_t unit) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint16_t value = static_cast<uint16_t>(unit);
  std::memcpy(out + 2 * index, &value, sizeof(value));
#else
  out[2 * index] = static_cast<uint8_t>(unit & 0xFF);
  out[2 * index + 1] = static_cast<uint8_t>((unit >> 8) & 0xFF);
#endif
}

// One compare each: the unsigned difference wraps for units below the range.
inline bool isSurrogate(uint16_t unit) { return static_cast<uint16_t>(unit - 0xD800) < 0x800; }
inline bool isHighSurrogate(uint16_t unit) { return static_cast<uint16_t>(unit - 0xD800) < 0x400; }
inline bool isLowSurrogate(uint16_t unit) { return static_cast<uint16_t>(unit - 0xDC00) < 0x400; }

// Decodes the code point at unit *i and moves *i past it, or gives kInvalid
// for an unpaired surrogate.
inline int32_t nextUtf16(const uint8_t* utf16le, size_t units, size_t* i) {
  const uint16_t first = unitAt(utf16le, *i);
  if (!isSurrogate(first)) {
    *i += 1;
    return first;
  }
  if (!isHighSurrogate(first) || units - *i < 2) return kInvalid;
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

// Writes one code point as one unit or a surrogate pair at unit `o`; gives
// the unit after it.
inline size_t putCodePoint(uint8_t* out, size_t o, uint32_t codePoint) {
  if (codePoint < 0x10000) {
    putUnit(out, o, codePoint);
    return o + 1;
  }
  putUnit(out, o, 0xD800 + ((codePoint - 0x10000) >> 10));
  putUnit(out, o + 1, 0xDC00 + ((codePoint - 0x10000) & 0x3FF));
  return o + 2;
}

inline size_t putUtf8(char* out, size_t o, uint32_t codePoint) {
  uint8_t* at = reinterpret_cast<uint8_t*>(out) + o;
  if (codePoint < 0x80) {
    at[0] = static_cast<uint8_t>(codePoint);
    return o + 1;
  }
  if (codePoint < 0x800) {
    at[0] = static_cast<uint8_t>(0xC0 | codePoint >> 6);
    at[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return o + 2;
  }
  if (codePoint < 0x10000) {
    at[0] = static_cast<uint8_t>(0xE0 | codePoint >> 12);
    at[1] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
    at[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return o + 3;
  }
  at[0] = static_cast<uint8_t>(0xF0 | codePoint >> 18);
  at[1] = static_cast<uint8_t>(0x80 | (codePoint >> 12 & 0x3F));
  at[2] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
  at[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
  return o + 4;
}

// Both ways: blocks of ASCII and the vector paths where there are any (first, when they take
// ASCII as fast), then a stretch of code points one at a time; `capacity` is the room at `out`,
// in bytes.
bool utf8ToUtf16LeWithin(const uint8_t* in, size_t size, uint8_t* out, size_t capacity,
                         size_t* units) {
  const utf_vector::Paths* paths = gUtfVectorPaths;
  size_t i = 0;
  size_t o = 0;
  auto vectorSteps = [&] {
    utf_vector::Progress at{i, o};
    if (!paths->utf8ToUtf16Le(in, size, out, capacity, &at)) return false;
    i = at.in;
    o = at.out;
    return true;
  };
  while (i < size) {
    if (size - i >= kShortestRun) {
      if (paths != nullptr && paths->takesAscii && !vectorSteps()) return false;
      const size_t run = blocks::widen(in + i, size - i, out + 2 * o);
      i += run;
      o += run;
      if (paths != nullptr && !paths->takesAscii && i < size && !vectorSteps()) return false;
    }
    for (const size_t stop = std::min(size, i + kSlowStretch); i < stop;) {
      if (in[i] < 0x80) {
        putUnit(out, o++, in[i++]);
        continue;
      }
      const int32_t codePoint = decodeUtf8(in, size, &i);
      if (codePoint == kInvalid) return false;
      o = putCodePoint(out, o, static_cast<uint32_t>(codePoint));
    }
  }
  *units = o;
  return true;
}

bool utf16LeToUtf8Within(const uint8_t* utf16le, size_t units, uint8_t* to, size_t capacity,
                         size_t* bytes) {
  const utf_vector::Paths* paths = gUtfVectorPaths;
  size_t i = 0;
  size_t o = 0;
  auto vectorSteps = [&] {
    utf_vector::Progress at{i, o};
    if (!paths->utf16LeToUtf8(utf16le, units, to, capacity, &at)) return false;
    i = at.in;
    o = at.out;
    return true;
  };
  while (i < units) {
    if (units - i >= kShortestRun) {
      if (paths != nullptr && paths->takesAscii && !vectorSteps()) return false;
      const size_t run = blocks::narrow(utf16le + 2 * i, units - i, to + o);
      i += run;
      o += run;
      if (paths != nullptr && !paths->takesAscii && i < units && !vectorSteps()) return false;
    }
    // Each unit is looked at once: its range says how many bytes it makes.
    for (const size_t stop = std::min(units, i + kSlowStretch); i < stop;) {
      const uint32_t unit = unitAt(utf16le, i);
      if (unit < 0x80) {
        to[o++] = static_cast<uint8_t>(unit);
        i += 1;
      } else if (unit < 0x800) {
        to[o] = static_cast<uint8_t>(0xC0 | unit >> 6);
        to[o + 1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        o += 2;
        i += 1;
      } else if (!isSurrogate(static_cast<uint16_t>(unit))) {
        to[o] = static_cast<uint8_t>(0xE0 | unit >> 12);
        to[o + 1] = static_cast<uint8_t>(0x80 | (unit >> 6 & 0x3F));
        to[o + 2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        o += 3;
        i += 1;
      } else {
        const int32_t codePoint = nextUtf16(utf16le, units, &i);
        if (codePoint == kInvalid) return false;
        o = putUtf8(reinterpret_cast<char*>(to), o, static_cast<uint32_t>(codePoint));
      }
    }
  }
  *bytes = o;
  return true;
}

}  // namespace

#if BINDER_UTF_VECTOR
const utf_vector::Paths* gUtfVectorPaths = utf_vector::fastestSupported();
#else
const utf_vector::Paths* gUtfVectorPaths = nullptr;
#endif

bool convertUtf8ToUtf16Le(const char* utf8, size_t size, uint8_t* out, size_t* units) {
  return utf8ToUtf16LeWithin(reinterpret_cast<const uint8_t*>(utf8), size, out, 2 * size, units);
}

bool convertUtf16LeToUtf8(const uint8_t* utf16le, size_t units, char* out, size_t* bytes) {
  return utf16LeToUtf8Within(utf16le, units, reinterpret_cast<uint8_t*>(out), 3 * units, bytes);
}

// The word-at-a-time blocks suit short text: they take 8 bytes or units a step, and need no
// vector registers set up.
bool isAsciiUtf16Le(const uint8_t* utf16le, size_t units) {
  for (size_t i = blocks::portable::countUnits(utf16le, units); i < units; ++i) {
    if (unitAt(utf16le, i) >= 0x80) return false;
  }
  return true;
}

void narrowAsciiUtf16Le(const uint8_t* utf16le, size_t units, char* out) {
  auto* to = reinterpret_cast<uint8_t*>(out);
  for (size_t i = blocks::portable::narrow(utf16le, units, to); i < units; ++i) {
    to[i] = utf16le[2 * i];
  }
}

bool widenAsciiUtf8(const char* utf8, size_t size, uint8_t* out) {
  const auto* in = reinterpret_cast<const uint8_t*>(utf8);
  size_t i = blocks::portable::widen(in, size, out);
  // The blocks stop early only at one that holds more than ASCII.
  if (size - i >= blocks::portable::kBlock) return false;
  for (; i < size; ++i) {
    if (in[i] >= 0x80) return false;
    putUnit(out, i, in[i]);
  }
  return true;
}

bool utf16LengthOfUtf8(const char* utf8, size_t size, size_t* units) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(utf8);
  size_t i = 0;
  size_t count = 0;
  while (i < size) {
    const size_t run = blocks::countBytes(in + i, size - i);
    i += run;
    count += run;
    for (const size_t stop = std::min(size, i + kSlowStretch); i < stop;) {
      const int32_t codePoint = nextUtf8(in, size, &i);
      if (codePoint == kInvalid) return false;
      count += codePoint >= 0x10000 ? 2 : 1;
    }
  }
  *units = count;
  return true;
}

void utf8ToUtf16Le(const char* utf8, size_t size, size_t units, uint8_t* out) {
  size_t written = 0;
  (void)utf8ToUtf16LeWithin(reinterpret_cast<const uint8_t*>(utf8), size, out, 2 * units, &written);
}

bool utf8LengthOfUtf16Le(const uint8_t* utf16le, size_t units, size_t* bytes) {
  size_t i = 0;
  size_t count = 0;
  while (i < units) {
    const size_t run = blocks::countUnits(utf16le + 2 * i, units - i);
    i += run;
    count += run;
    i += blocks::utf8LengthOfBmp(utf16le + 2 * i, units - i, &count);
    for (const size_t stop = std::min(units, i + kSlowStretch); i < stop;) {
      const int32_t codePoint = nextUtf16(utf16le, units, &i);
      if (codePoint == kInvalid) return false;
      count += utf8Length(codePoint);
    }
  }
  *bytes = count;
  return true;
}

void utf16LeToUtf8(const uint8_t* utf16le, size_t units, size_t bytes, char* out) {
  size_t written = 0;
  (void)utf16LeToUtf8Within(utf16le, units, reinterpret_cast<uint8_t*>(out), bytes, &written);
}

}  // namespace binder::internal

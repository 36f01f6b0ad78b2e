// What every vector UTF path (utf_vector.h) shares: the rules of UTF-8 as nibble tables, and how
// a path finds the code point boundary it stops at. Each instruction set's file includes this
// once, with its instruction set switched on; everything here has internal linkage, so that no
// copy built for one instruction set can stand in for another's. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utf_vector.h"

namespace binder::internal::utf_vector {
namespace {

// The error classes of two neighbouring bytes of UTF-8, looked up by the high and the low nibble
// of the first and the high nibble of the second: a pair is invalid when all three lookups share
// a class. kTwoContinuations is wrong only where no lead 2 or 3 bytes back asks for it.
constexpr uint8_t kTooShort = 1 << 0;      // a lead, then no continuation
constexpr uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;      // F4..FF 90..BF
constexpr uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;     // C0, C1
constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr uint8_t kTwoContinuations = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;
constexpr uint8_t kLead4 = kTooShort | kTooLarge | kTooLarge1000 | kOverlong4;
constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr uint8_t kCont8 =
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4;
constexpr uint8_t kCont9 = kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge;
constexpr uint8_t kContAB = kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge;

// clang-format off
// By the high nibble of the first byte.
alignas(16) constexpr uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate, kLead4};
// By the low nibble of the first byte.
alignas(16) constexpr uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
    kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
    kLarge | kSurrogate, kLarge, kLarge};
// By the high nibble of the second byte.
alignas(16) constexpr uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kCont8, kCont9, kContAB, kContAB, kTooShort, kTooShort, kTooShort, kTooShort};
// The bits a byte gives its code point, by its high nibble: ASCII 7, a continuation 6, the leads
// of 2, 3 and 4 bytes 5, 4 and 3.
alignas(16) constexpr uint8_t kPayload[16] = {
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x3F, 0x3F, 0x3F, 0x3F, 0x1F, 0x1F, 0x0F, 0x07};
// clang-format on

// The bytes of a lead's sequence: 1 for ASCII and for anything that is no lead.
inline size_t sequenceLength(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

inline bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The blocks stop at `in`; the code point that covers in - 1 may go on past it. When it does,
// the scalar code starts again at its lead, and the high surrogate of a 4-byte sequence whose
// third byte is in - 1 (the only unit such a code point has written yet) is taken back.
inline Progress utf8Boundary(const uint8_t* utf8, Progress at) {
  size_t lead = at.in - 1;
  for (int back = 0; back < 3 && isContinuation(utf8[lead]); ++back) --lead;
  const size_t length = sequenceLength(utf8[lead]);
  if (lead + length <= at.in) return at;
  return Progress{lead, at.out - (length == 4 && lead + 3 == at.in ? 1 : 0)};
}

// The blocks stop at unit `in`; a high surrogate there waits for the scalar code, with its low
// one (its two bytes, the only ones it wrote, are taken back).
inline Progress utf16Boundary(const uint8_t* utf16le, Progress at, size_t start) {
  if (at.in == start) return at;
  const uint16_t last = static_cast<uint16_t>(utf16le[2 * at.in - 2] | utf16le[2 * at.in - 1] << 8);
  if ((last & 0xFC00) != 0xD800) return at;
  return Progress{at.in - 1, at.out - 2};
}

}  // namespace
}  // namespace binder::internal::utf_vector

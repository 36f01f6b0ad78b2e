// The steps of the vector UTF paths (utf_vector.h) for registers of 16 bytes or halves of 16
// bytes, written once: `W` wraps the instructions of one instruction set (utf_vector_sse41.cc,
// utf_vector_avx2.cc), each of which includes this header once, with its instruction set switched
// on for what follows. Everything here has internal linkage, so that no copy built for one
// instruction set can stand in for another's. Stateless; any thread.
#pragma once

#include "utf_vector.h"
#include "utf_vector_common.h"
#include "utf_vector_tables.h"

namespace binder::internal::utf_vector {
namespace {

// --- UTF-8 to UTF-16.

template <typename W>
using Vec = typename W::Vec;

template <typename W>
inline Vec<W> highNibbles(Vec<W> bytes) {
  return W::and_(W::template shr16<4>(bytes), W::bytes(0x0F));
}

// 0xFF where a byte is a continuation (0x80..0xBF: below -64 as a signed byte).
template <typename W>
inline Vec<W> continuations(Vec<W> bytes) {
  return W::gt8(W::bytes(-64), bytes);
}

// The classes (kFirstHigh...) that the pairs ending in each byte of `block` break; `first`,
// `second` and `third` are the bytes 1, 2 and 3 before each.
template <typename W>
inline Vec<W> utf8Errors(Vec<W> block, Vec<W> first, Vec<W> second, Vec<W> third) {
  const Vec<W> special =
      W::and_(W::and_(W::lookup(W::table(kFirstHigh), highNibbles<W>(first)),
                      W::lookup(W::table(kFirstLow), W::and_(first, W::bytes(0x0F)))),
              W::lookup(W::table(kSecondHigh), highNibbles<W>(block)));
  // A lead of 3 or 4 bytes two back, or of 4 bytes three back, asks for a continuation here.
  const Vec<W> asked =
      W::or_(W::subsU8(second, W::bytes(char(0xDF))), W::subsU8(third, W::bytes(char(0xEF))));
  const Vec<W> askedBit = W::and_(W::gt8(asked, W::zero()), W::bytes(char(0x80)));
  return W::xor_(special, askedBit);
}

// Each byte k of a block makes at most one unit, from bytes k-2 to k and from whether k+1 is a
// continuation:
// - the last byte of a sequence of 1 to 3 bytes: its code point;
// - the last byte of a 4-byte sequence: the low surrogate (the low 10 bits of bytes k-2 to k);
// - the third byte of a 4-byte sequence: the high surrogate (from bytes k-2 to k, which hold
//   the code point but for its low 6 bits);
// - any other byte: nothing.
// The bytes before the first block count as ASCII, which is all a boundary shows of them.
template <typename W>
bool utf8ToUtf16Le(const uint8_t* utf8, size_t size, uint8_t* out, size_t capacity, Progress* at) {
  constexpr size_t kStep = W::kBytes;
  const Vec<W> zero = W::zero();
  Vec<W> earlier = zero;
  Vec<W> earlierBits = zero;
  Vec<W> errors = zero;
  size_t i = at->in;
  size_t o = at->out;
  if (i >= size || size - i <= kStep || capacity < W::kUnitStoreReach) return true;
  for (; size - i > kStep && (capacity - W::kUnitStoreReach) / 2 >= o; i += kStep) {
    const Vec<W> block = W::load(utf8 + i);
    const Vec<W> after = W::load(utf8 + i + 1);
    if (W::mask8(block) == 0) {
      errors = W::or_(errors, W::subsU8(earlier, W::unfinishedLimits()));
      W::storeWidened(out + 2 * o, block);
      o += kStep;
      earlier = block;
      earlierBits = block;
      continue;
    }
    const Vec<W> first = W::template prior<1>(block, earlier);
    const Vec<W> second = W::template prior<2>(block, earlier);
    const Vec<W> third = W::template prior<3>(block, earlier);
    errors = W::or_(errors, utf8Errors<W>(block, first, second, third));

    const Vec<W> bits = W::and_(block, W::lookup(W::table(kPayload), highNibbles<W>(block)));
    const Vec<W> cont0 = continuations<W>(block);
    const Vec<W> cont01 = W::and_(cont0, continuations<W>(first));
    const Vec<W> bits1 = W::and_(W::template prior<1>(bits, earlierBits), cont0);
    const Vec<W> bits2 = W::and_(W::template prior<2>(bits, earlierBits), cont01);
    // The unit bits | bits1 << 6 | bits2 << 12 (modulo 2^16), a byte at a time.
    const Vec<W> low = W::or_(bits, W::and_(W::template shl16<6>(bits1), W::bytes(char(0xC0))));
    const Vec<W> high = W::or_(W::and_(W::template shr16<2>(bits1), W::bytes(0x0F)),
                               W::and_(W::template shl16<4>(bits2), W::bytes(char(0xF0))));
    Vec<W> units0 = W::unpackLo8(low, high);
    Vec<W> units1 = W::unpackHi8(low, high);
    const Vec<W> ends = W::andnot_(continuations<W>(after), W::bytes(-1));
    Vec<W> keep = ends;

    const Vec<W> lead4 = W::subsU8(second, W::bytes(char(0xEF)));
    const Vec<W> lead4Before = W::subsU8(third, W::bytes(char(0xEF)));
    if (!W::none(W::or_(lead4, lead4Before))) {
      const Vec<W> cont012 = W::and_(cont01, continuations<W>(second));
      const Vec<W> lowSurrogates = W::and_(ends, cont012);
      const Vec<W> highSurrogates = W::andnot_(ends, W::andnot_(W::eq8(lead4, zero), cont01));
      keep = W::or_(keep, highSurrogates);
      const Vec<W> tenBits = W::units(0x3FF);
      const Vec<W> lowBase = W::units(static_cast<int16_t>(0xDC00));
      const Vec<W> highBase = W::units(static_cast<int16_t>(0xD7C0));
      units0 = W::blend(units0, W::or_(W::and_(units0, tenBits), lowBase),
                        W::unpackLo8(lowSurrogates, lowSurrogates));
      units1 = W::blend(units1, W::or_(W::and_(units1, tenBits), lowBase),
                        W::unpackHi8(lowSurrogates, lowSurrogates));
      units0 = W::blend(units0, W::add16(W::template shr16<4>(units0), highBase),
                        W::unpackLo8(highSurrogates, highSurrogates));
      units1 = W::blend(units1, W::add16(W::template shr16<4>(units1), highBase),
                        W::unpackHi8(highSurrogates, highSurrogates));
    }
    o = W::storeUnits(out, o, units0, units1, W::mask8(keep));
    earlier = block;
    earlierBits = bits;
  }
  if (!W::none(errors)) return false;
  *at = utf8Boundary(utf8, Progress{i, o});
  return true;
}

// --- UTF-16 to UTF-8.

// Each unit of a block makes up to 3 bytes, in a 32-bit slot: 1, 2 or 3 for a unit below 0x80,
// below 0x800 and from there on; 2 for a high surrogate (the first two bytes of its code point)
// and 2 for a low one (the last two, with the low 2 bits of the high surrogate before it).
template <typename W>
bool utf16LeToUtf8(const uint8_t* utf16le, size_t units, uint8_t* out, size_t capacity,
                   Progress* at) {
  constexpr size_t kStep = W::kBytes / 2;
  const Vec<W> zero = W::zero();
  const Vec<W> tagBits = W::units(static_cast<int16_t>(0xFC00));
  const Vec<W> highTag = W::units(static_cast<int16_t>(0xD800));
  const Vec<W> lowTag = W::units(static_cast<int16_t>(0xDC00));
  const Vec<W> continuation = W::units(0x80);
  const Vec<W> six = W::units(0x3F);
  Vec<W> earlier = zero;
  Vec<W> errors = zero;
  size_t i = at->in;
  size_t o = at->out;
  if (i >= units || capacity < W::kSlotStoreReach) return true;
  for (; units - i >= kStep && capacity - W::kSlotStoreReach >= o; i += kStep) {
    const Vec<W> block = W::load(utf16le + 2 * i);
    const Vec<W> before = W::template prior<2>(block, earlier);
    const Vec<W> highBefore = W::eq16(W::and_(before, tagBits), highTag);
    const Vec<W> oneByte = W::eq16(W::and_(block, W::units(-0x80)), zero);
    if (W::mask8(oneByte) == W::kAllBytes) {
      errors = W::or_(errors, highBefore);
      W::storeNarrowed(out + o, block);
      o += kStep;
      earlier = block;
      continue;
    }
    const Vec<W> lows = W::eq16(W::and_(block, tagBits), lowTag);
    errors = W::or_(errors, W::xor_(highBefore, lows));
    const Vec<W> top5 = W::and_(block, W::units(-0x800));
    const Vec<W> twoBytes = W::eq16(top5, zero);
    const Vec<W> surrogates = W::eq16(top5, highTag);

    const Vec<W> last = W::or_(W::and_(block, six), continuation);
    const Vec<W> middle = W::or_(W::and_(W::template shr16<6>(block), six), continuation);
    // Each slot's first two bytes as a unit; the third is `last`, for 3 bytes.
    const Vec<W> three =
        W::or_(W::or_(W::template shr16<12>(block), W::units(0xE0)), W::template shl16<8>(middle));
    const Vec<W> two =
        W::or_(W::or_(W::template shr16<6>(block), W::units(0xC0)), W::template shl16<8>(last));
    Vec<W> head = W::blend(W::blend(three, two, twoBytes), block, oneByte);
    if (W::mask8(surrogates) != 0) {
      const Vec<W> highs = W::eq16(W::and_(block, tagBits), highTag);
      const Vec<W> top = W::add16(W::and_(block, W::units(0x3FF)), W::units(0x40));
      const Vec<W> highHead = W::or_(
          W::or_(W::template shr16<8>(top), W::units(0xF0)),
          W::template shl16<8>(W::or_(W::and_(W::template shr16<2>(top), six), continuation)));
      const Vec<W> third = W::or_(W::or_(W::template shl16<4>(W::and_(before, W::units(3))),
                                         W::and_(W::template shr16<6>(block), W::units(0x0F))),
                                  continuation);
      const Vec<W> lowHead = W::or_(third, W::template shl16<8>(last));
      head = W::blend(head, highHead, highs);
      head = W::blend(head, lowHead, lows);
    }
    // Two bits a unit: 2 bytes or more, 3 bytes.
    const uint32_t shortBits = W::mask8(oneByte);
    const uint32_t notThreeBits = W::mask8(W::or_(twoBytes, surrogates));
    const uint32_t index = (~shortBits & 0x55555555u) | (~notThreeBits & 0xAAAAAAAAu);
    o = W::storeSlots(out, o, W::unpackLo16(head, last), W::unpackHi16(head, last), index);
    earlier = block;
  }
  if (!W::none(errors)) return false;
  *at = utf16Boundary(utf16le, Progress{i, o}, at->in);
  return true;
}

}  // namespace
}  // namespace binder::internal::utf_vector

// The block paths of the UTF conversions: whole blocks of ASCII text, taken 16 bytes or units at
// a time with SSE2 (always there on x86-64) and 8 at a time in portable code elsewhere, and the
// UTF-8 length of blocks of UTF-16 without surrogates. Each stops at the first block that holds
// anything else, or when less than a block remains, and says how much it took; the caller goes
// on one code point at a time from there. Each writes only the output of the blocks it took.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace binder::internal::blocks {

// Portable: blocks of 8, tested a word at a time. Used where SSE2 is not there, for short text
// everywhere (utf.h's ASCII helpers), and by the tests everywhere.
namespace portable {

constexpr size_t kBlock = 8;
constexpr uint64_t kHighBits = 0x8080808080808080u;

inline uint64_t word(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// Bytes of UTF-8 in whole ASCII blocks at the start of `in`.
inline size_t countBytes(const uint8_t* in, size_t size) {
  size_t done = 0;
  while (size - done >= kBlock && (word(in + done) & kHighBits) == 0) done += kBlock;
  return done;
}

// Widens whole ASCII blocks of UTF-8 into little-endian UTF-16 units; bytes (= units) taken.
inline size_t widen(const uint8_t* in, size_t size, uint8_t* out) {
  size_t done = 0;
  while (size - done >= kBlock && (word(in + done) & kHighBits) == 0) {
    for (size_t k = 0; k < kBlock; ++k) {
      out[2 * (done + k)] = in[done + k];
      out[2 * (done + k) + 1] = 0;
    }
    done += kBlock;
  }
  return done;
}

// A block of 8 little-endian units (16 bytes) is ASCII when no unit has a bit above the low 7.
inline bool unitsAreAscii(const uint8_t* in) {
  constexpr uint64_t kNotAscii = 0xFF80FF80FF80FF80u;
  return ((word(in) | word(in + 8)) & kNotAscii) == 0;
}

// Units of UTF-16 in whole ASCII blocks at the start of `in`.
inline size_t countUnits(const uint8_t* in, size_t units) {
  size_t done = 0;
  while (units - done >= kBlock && unitsAreAscii(in + 2 * done)) done += kBlock;
  return done;
}

// Narrows whole ASCII blocks of little-endian UTF-16 into UTF-8 bytes; units (= bytes) taken.
inline size_t narrow(const uint8_t* in, size_t units, uint8_t* out) {
  size_t done = 0;
  while (units - done >= kBlock && unitsAreAscii(in + 2 * done)) {
    for (size_t k = 0; k < kBlock; ++k) out[done + k] = in[2 * (done + k)];
    done += kBlock;
  }
  return done;
}

inline uint16_t unitAt(const uint8_t* in, size_t index) {
  return static_cast<uint16_t>(in[2 * index] | in[2 * index + 1] << 8);
}

// The UTF-8 bytes of a block of units, or 0 when one of them is a surrogate.
inline size_t utf8LengthOfBlock(const uint8_t* in) {
  size_t bytes = 0;
  for (size_t k = 0; k < kBlock; ++k) {
    const uint16_t unit = unitAt(in, k);
    if ((unit & 0xF800) == 0xD800) return 0;
    bytes += 1 + (unit >= 0x80) + (unit >= 0x800);
  }
  return bytes;
}

// UTF-8 bytes of whole blocks of units none of which is a surrogate: 1, 2 or 3 for each unit
// below 0x80, 0x800 and from there on. Adds them to `*bytes`; units taken.
inline size_t utf8LengthOfBmp(const uint8_t* in, size_t units, size_t* bytes) {
  size_t done = 0;
  while (units - done >= kBlock) {
    const size_t block = utf8LengthOfBlock(in + 2 * done);
    if (block == 0) break;
    *bytes += block;
    done += kBlock;
  }
  return done;
}

}  // namespace portable

#if defined(__SSE2__)

// SSE2: blocks of 16. A byte is ASCII when its top bit is clear (movemask); 16 units are ASCII
// when none has a bit above the low 7 (the pack to bytes saturates as signed, so it cannot be the
// test: a unit from 0x8000 up would pack to 0).
namespace sse2 {

// Blocks of 16 bytes or units, four at a time while they last and then one
// at a time, so that a long run costs little loop control and a short one is
// still taken.
constexpr size_t kBlock = 16;
constexpr size_t kRound = 4 * kBlock;

inline __m128i load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline void store(uint8_t* at, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

inline bool bytesAreAscii(__m128i bytes) { return _mm_movemask_epi8(bytes) == 0; }

// Loads `N` blocks once, for a test and then the conversion (a store in
// between could alias the input, so loading again would load again).
template <size_t N>
struct Loaded {
  __m128i block[N];
  __m128i all;

  explicit Loaded(const uint8_t* in) {
    for (size_t k = 0; k < N; ++k) block[k] = load(in + k * 16);
    all = block[0];
    for (size_t k = 1; k < N; ++k) all = _mm_or_si128(all, block[k]);
  }
};

inline size_t countBytes(const uint8_t* in, size_t size) {
  size_t done = 0;
  while (size - done >= kRound && bytesAreAscii(Loaded<4>(in + done).all)) done += kRound;
  while (size - done >= kBlock && bytesAreAscii(load(in + done))) done += kBlock;
  return done;
}

template <size_t N>
inline bool widenIfAscii(const uint8_t* in, uint8_t* out) {
  const Loaded<N> bytes(in);
  if (!bytesAreAscii(bytes.all)) return false;
  const __m128i zero = _mm_setzero_si128();
  for (size_t k = 0; k < N; ++k) {
    store(out + 32 * k, _mm_unpacklo_epi8(bytes.block[k], zero));
    store(out + 32 * k + 16, _mm_unpackhi_epi8(bytes.block[k], zero));
  }
  return true;
}

inline size_t widen(const uint8_t* in, size_t size, uint8_t* out) {
  size_t done = 0;
  while (size - done >= kRound && widenIfAscii<4>(in + done, out + 2 * done)) done += kRound;
  while (size - done >= kBlock && widenIfAscii<1>(in + done, out + 2 * done)) done += kBlock;
  return done;
}

// Units are ASCII when none has a bit above the low 7. (The pack to bytes
// saturates as signed, so it cannot be the test: a unit from 0x8000 up would
// pack to 0.)
inline bool unitsAreAscii(__m128i units) {
  const __m128i high = _mm_and_si128(units, _mm_set1_epi16(-0x80));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

// A block is 16 units, 32 bytes.
inline size_t countUnits(const uint8_t* in, size_t units) {
  size_t done = 0;
  while (units - done >= kRound && unitsAreAscii(Loaded<8>(in + 2 * done).all)) done += kRound;
  while (units - done >= kBlock && unitsAreAscii(Loaded<2>(in + 2 * done).all)) done += kBlock;
  return done;
}

template <size_t N>
inline bool narrowIfAscii(const uint8_t* in, uint8_t* out) {
  const Loaded<2 * N> units(in);
  if (!unitsAreAscii(units.all)) return false;
  for (size_t k = 0; k < N; ++k) {
    store(out + 16 * k, _mm_packus_epi16(units.block[2 * k], units.block[2 * k + 1]));
  }
  return true;
}

inline size_t narrow(const uint8_t* in, size_t units, uint8_t* out) {
  size_t done = 0;
  while (units - done >= kRound && narrowIfAscii<4>(in + 2 * done, out + done)) done += kRound;
  while (units - done >= kBlock && narrowIfAscii<1>(in + 2 * done, out + done)) done += kBlock;
  return done;
}

// Blocks of 8 units here: each unit makes 3 bytes, less one for each of "below 0x800" and
// "below 0x80", whose lane masks (-1 or 0) are summed in 16-bit lanes and folded in now and then.
constexpr size_t kUnitBlock = 8;
constexpr size_t kFoldEvery = 8192;  // blocks; a lane loses at most 2 per block

inline size_t sumLanes(__m128i lanes) {
  const __m128i pairs = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
  const __m128i halves = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m128i total = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<size_t>(-_mm_cvtsi128_si32(total));
}

inline size_t utf8LengthOfBmp(const uint8_t* in, size_t units, size_t* bytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top9 = _mm_set1_epi16(-0x80);          // bits above 0x7F
  const __m128i top5 = _mm_set1_epi16(-0x800);         // bits above 0x7FF
  const __m128i surrogates = _mm_set1_epi16(-0x2800);  // 0xD800 under top5
  size_t done = 0;
  size_t count = 0;
  __m128i below = zero;
  size_t sinceFold = 0;
  while (units - done >= kUnitBlock) {
    const __m128i unit = load(in + 2 * done);
    const __m128i high = _mm_and_si128(unit, top5);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, surrogates)) != 0) break;
    below = _mm_add_epi16(below, _mm_cmpeq_epi16(high, zero));
    below = _mm_add_epi16(below, _mm_cmpeq_epi16(_mm_and_si128(unit, top9), zero));
    count += 3 * kUnitBlock;
    done += kUnitBlock;
    if (++sinceFold == kFoldEvery) {
      count -= sumLanes(below);
      below = zero;
      sinceFold = 0;
    }
  }
  *bytes += count - sumLanes(below);
  return done;
}

}  // namespace sse2

using namespace sse2;

#else

using namespace portable;

#endif

}  // namespace binder::internal::blocks

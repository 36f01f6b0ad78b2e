// The vector UTF paths with AVX-512 (BW, VBMI and VBMI2, with BMI2): 64 bytes of UTF-8 or 32
// units of UTF-16 a step. The steps of utf_vector_steps.h, with mask registers for the
// per-byte conditions and compress instructions in place of the gather tables. Only this file's
// own functions are built for those instruction sets, everything included before the switch
// for the baseline, so nothing here runs unless the CPU said it has them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "utf_vector.h"
#include "utf_vector_tables.h"

#if BINDER_UTF_VECTOR

#if defined(__clang__)
#pragma clang attribute push(                                                       \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")
// GCC's own intrinsics fill unused lanes from a self-initialised "undefined" register, which its
// flow analysis takes for a read of an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "utf_vector_common.h"

namespace binder::internal::utf_vector {

namespace {

using Vec = __m512i;

// Bitwise functions of three registers (vpternlog), by their truth tables.
constexpr int kOr3 = 0xFE;     // a | b | c
constexpr int kAnd3 = 0x80;    // a & b & c
constexpr int kAndOr = 0xEA;   // (a & b) | c
constexpr int kOrAnd = 0xF8;   // a | (b & c)
constexpr int kOrXor = 0xF6;   // a | (b ^ c)
constexpr int kSelect = 0xCA;  // a ? b : c, bit by bit

// Byte and unit orders for the permutes, built at compile time.
struct Indexes {
  alignas(64) uint8_t bytes[64];
};

// The units of a step's first (`half` 0) or second 32 bytes: byte k of `low` and of `high`.
constexpr Indexes unitBytes(unsigned half) {
  Indexes indexes{};
  for (unsigned k = 0; k < 32; ++k) {
    indexes.bytes[2 * k] = static_cast<uint8_t>(32 * half + k);
    indexes.bytes[2 * k + 1] = static_cast<uint8_t>(64 + 32 * half + k);
  }
  return indexes;
}

// The 32-bit slots of a step's first (`half` 0) or second 16 units: 16-bit lane k of `head` and
// of `last`.
struct UnitIndexes {
  alignas(64) uint16_t units[32];
};

constexpr UnitIndexes slotUnits(unsigned half) {
  UnitIndexes indexes{};
  for (unsigned k = 0; k < 16; ++k) {
    indexes.units[2 * k] = static_cast<uint16_t>(16 * half + k);
    indexes.units[2 * k + 1] = static_cast<uint16_t>(32 + 16 * half + k);
  }
  return indexes;
}

constexpr Indexes kUnitBytes[2] = {unitBytes(0), unitBytes(1)};
constexpr UnitIndexes kSlotUnits[2] = {slotUnits(0), slotUnits(1)};

inline Vec load(const void* at) { return _mm512_loadu_si512(at); }
inline void store(void* at, Vec value) { _mm512_storeu_si512(at, value); }
inline Vec splat8(int value) { return _mm512_set1_epi8(static_cast<char>(value)); }
inline Vec splat16(int value) { return _mm512_set1_epi16(static_cast<short>(value)); }
inline Vec table(const uint8_t (&entries)[16]) {
  return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(entries)));
}

// The bytes N places before each of `block`, the first ones from `earlier`.
template <int N>
inline Vec prior(Vec block, Vec earlier) {
  return _mm512_alignr_epi8(block, _mm512_alignr_epi64(block, earlier, 6), 16 - N);
}

inline Vec highNibbles(Vec value) {
  return _mm512_and_si512(_mm512_srli_epi16(value, 4), splat8(0x0F));
}

// A bit where a byte is a continuation (0x80..0xBF: below -64 as a signed byte).
inline __mmask64 continuations(Vec value) { return _mm512_cmplt_epi8_mask(value, splat8(-64)); }

bool utf8ToUtf16LeAvx512(const uint8_t* utf8, size_t size, uint8_t* out, size_t capacity,
                         Progress* at) {
  constexpr size_t kStep = 64;
  // Two stores of 64 bytes, the second up to 64 bytes on.
  constexpr size_t kStoreReach = 64 + 64;
  const Vec zero = _mm512_setzero_si512();
  const Vec firstHigh = table(kFirstHigh);
  const Vec firstLow = table(kFirstLow);
  const Vec secondHigh = table(kSecondHigh);
  const Vec payload = table(kPayload);
  // Nonzero where a byte of a block minus this is a lead that needs more bytes than follow it.
  const Vec unfinished =
      _mm512_set_epi64(static_cast<long long>(0xBFDFEFFFFFFFFFFFu), -1, -1, -1, -1, -1, -1, -1);
  const Vec lowBytes = load(kUnitBytes[0].bytes);
  const Vec highBytes = load(kUnitBytes[1].bytes);
  Vec earlier = zero;
  Vec earlierBits = zero;
  Vec errors = zero;
  size_t i = at->in;
  size_t o = at->out;
  if (i >= size || size - i <= kStep || capacity < kStoreReach) return true;
  for (; size - i > kStep && (capacity - kStoreReach) / 2 >= o; i += kStep) {
    const Vec block = load(utf8 + i);
    const Vec after = load(utf8 + i + 1);
    if (_mm512_movepi8_mask(block) == 0) {
      errors = _mm512_or_si512(errors, _mm512_subs_epu8(earlier, unfinished));
      store(out + 2 * o, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(block)));
      store(out + 2 * o + 64, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(block, 1)));
      o += kStep;
      earlier = block;
      earlierBits = block;
      continue;
    }
    const Vec first = prior<1>(block, earlier);
    const Vec second = prior<2>(block, earlier);
    const Vec third = prior<3>(block, earlier);
    const Vec blockNibbles = highNibbles(block);
    const Vec special = _mm512_ternarylogic_epi32(
        _mm512_shuffle_epi8(firstHigh, highNibbles(first)),
        _mm512_shuffle_epi8(firstLow, _mm512_and_si512(first, splat8(0x0F))),
        _mm512_shuffle_epi8(secondHigh, blockNibbles), kAnd3);
    // A lead of 3 or 4 bytes two back, or of 4 bytes three back, asks for a continuation here.
    const __mmask64 asked =
        _mm512_test_epi8_mask(_mm512_or_si512(_mm512_subs_epu8(second, splat8(0xDF)),
                                              _mm512_subs_epu8(third, splat8(0xEF))),
                              splat8(-1));
    errors = _mm512_ternarylogic_epi32(errors, special, _mm512_maskz_mov_epi8(asked, splat8(0x80)),
                                       kOrXor);

    const Vec bits = _mm512_and_si512(block, _mm512_shuffle_epi8(payload, blockNibbles));
    const __mmask64 cont0 = continuations(block);
    const __mmask64 cont01 = cont0 & continuations(first);
    const Vec bits1 = _mm512_maskz_mov_epi8(cont0, prior<1>(bits, earlierBits));
    const Vec bits2 = _mm512_maskz_mov_epi8(cont01, prior<2>(bits, earlierBits));
    // The unit bits | bits1 << 6 | bits2 << 12 (modulo 2^16), a byte at a time.
    const Vec low =
        _mm512_ternarylogic_epi32(bits, _mm512_slli_epi16(bits1, 6), splat8(0xC0), kOrAnd);
    const Vec high = _mm512_ternarylogic_epi32(splat8(0x0F), _mm512_srli_epi16(bits1, 2),
                                               _mm512_slli_epi16(bits2, 4), kSelect);
    Vec units0 = _mm512_permutex2var_epi8(low, lowBytes, high);
    Vec units1 = _mm512_permutex2var_epi8(low, highBytes, high);
    const __mmask64 ends = ~continuations(after);
    __mmask64 keep = ends;

    const __mmask64 lead4 = _mm512_cmpge_epu8_mask(second, splat8(0xF0));
    if ((lead4 | _mm512_cmpge_epu8_mask(third, splat8(0xF0))) != 0) {
      const __mmask64 lowSurrogates = ends & cont01 & continuations(second);
      const __mmask64 highSurrogates = ~ends & lead4 & cont01;
      keep |= highSurrogates;
      const Vec tenBits = splat16(0x3FF);
      const Vec lowBase = splat16(0xDC00);
      const Vec highBase = splat16(0xD7C0);
      units0 = _mm512_mask_blend_epi16(static_cast<__mmask32>(lowSurrogates), units0,
                                       _mm512_ternarylogic_epi32(units0, tenBits, lowBase, kAndOr));
      units1 = _mm512_mask_blend_epi16(static_cast<__mmask32>(lowSurrogates >> 32), units1,
                                       _mm512_ternarylogic_epi32(units1, tenBits, lowBase, kAndOr));
      units0 = _mm512_mask_blend_epi16(static_cast<__mmask32>(highSurrogates), units0,
                                       _mm512_add_epi16(_mm512_srli_epi16(units0, 4), highBase));
      units1 = _mm512_mask_blend_epi16(static_cast<__mmask32>(highSurrogates >> 32), units1,
                                       _mm512_add_epi16(_mm512_srli_epi16(units1, 4), highBase));
    }
    const __mmask32 keep0 = static_cast<__mmask32>(keep);
    const __mmask32 keep1 = static_cast<__mmask32>(keep >> 32);
    store(out + 2 * o, _mm512_maskz_compress_epi16(keep0, units0));
    o += static_cast<size_t>(_mm_popcnt_u32(keep0));
    store(out + 2 * o, _mm512_maskz_compress_epi16(keep1, units1));
    o += static_cast<size_t>(_mm_popcnt_u32(keep1));
    earlier = block;
    earlierBits = bits;
  }
  if (_mm512_test_epi8_mask(errors, errors) != 0) return false;
  *at = utf8Boundary(utf8, Progress{i, o});
  return true;
}

// The bytes each slot of 16 units keeps: the first always, the second for 2 bytes or more, the
// third for 3.
inline __mmask64 slotBytes(uint32_t twoOrMore, uint32_t three) {
  return 0x1111111111111111u | _pdep_u64(twoOrMore, 0x2222222222222222u) |
         _pdep_u64(three, 0x4444444444444444u);
}

bool utf16LeToUtf8Avx512(const uint8_t* utf16le, size_t units, uint8_t* out, size_t capacity,
                         Progress* at) {
  constexpr size_t kStep = 32;
  // The second of a step's two stores starts up to 48 bytes on.
  constexpr size_t kStoreReach = 48 + 64;
  const Vec zero = _mm512_setzero_si512();
  const Vec tagBits = splat16(0xFC00);
  const Vec highTag = splat16(0xD800);
  const Vec lowTag = splat16(0xDC00);
  const Vec continuation = splat16(0x80);
  const Vec six = splat16(0x3F);
  const Vec lowSlots = load(kSlotUnits[0].units);
  const Vec highSlots = load(kSlotUnits[1].units);
  Vec earlier = zero;
  // Whether the last unit of `earlier` is a high surrogate: all an ASCII block needs to know.
  __mmask32 highLast = 0;
  __mmask32 errors = 0;
  size_t i = at->in;
  size_t o = at->out;
  if (i >= units || capacity < kStoreReach) return true;
  for (; units - i >= kStep && capacity - kStoreReach >= o; i += kStep) {
    const Vec block = load(utf16le + 2 * i);
    const __mmask32 oneByte = _mm512_testn_epi16_mask(block, splat16(-0x80));
    if (oneByte == 0xFFFFFFFFu) {
      errors |= highLast;
      highLast = 0;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), _mm512_cvtepi16_epi8(block));
      o += kStep;
      earlier = block;
      continue;
    }
    const Vec before = prior<2>(block, earlier);
    const __mmask32 highBefore =
        _mm512_cmpeq_epi16_mask(_mm512_and_si512(before, tagBits), highTag);
    const __mmask32 lows = _mm512_cmpeq_epi16_mask(_mm512_and_si512(block, tagBits), lowTag);
    errors |= highBefore ^ lows;
    const __mmask32 twoBytes = _mm512_testn_epi16_mask(block, splat16(-0x800));
    const __mmask32 surrogates =
        _mm512_cmpeq_epi16_mask(_mm512_and_si512(block, splat16(-0x800)), highTag);

    const Vec last = _mm512_ternarylogic_epi32(block, six, continuation, kAndOr);
    const Vec middle =
        _mm512_ternarylogic_epi32(_mm512_srli_epi16(block, 6), six, continuation, kAndOr);
    // Each slot's first two bytes as a unit; the third is `last`, for 3 bytes.
    const Vec three = _mm512_ternarylogic_epi32(_mm512_srli_epi16(block, 12), splat16(0xE0),
                                                _mm512_slli_epi16(middle, 8), kOr3);
    const Vec two = _mm512_ternarylogic_epi32(_mm512_srli_epi16(block, 6), splat16(0xC0),
                                              _mm512_slli_epi16(last, 8), kOr3);
    Vec head =
        _mm512_mask_blend_epi16(oneByte, _mm512_mask_blend_epi16(twoBytes, three, two), block);
    highLast = 0;
    if (surrogates != 0) {
      const __mmask32 highs = _mm512_cmpeq_epi16_mask(_mm512_and_si512(block, tagBits), highTag);
      highLast = highs >> 31;
      const Vec top = _mm512_add_epi16(_mm512_and_si512(block, splat16(0x3FF)), splat16(0x40));
      const Vec highHead = _mm512_ternarylogic_epi32(
          _mm512_srli_epi16(top, 8), splat16(0xF0),
          _mm512_slli_epi16(
              _mm512_ternarylogic_epi32(_mm512_srli_epi16(top, 2), six, continuation, kAndOr), 8),
          kOr3);
      const Vec third = _mm512_ternarylogic_epi32(
          _mm512_slli_epi16(_mm512_and_si512(before, splat16(3)), 4),
          _mm512_and_si512(_mm512_srli_epi16(block, 6), splat16(0x0F)), continuation, kOr3);
      const Vec lowHead = _mm512_or_si512(third, _mm512_slli_epi16(last, 8));
      head = _mm512_mask_blend_epi16(highs, head, highHead);
      head = _mm512_mask_blend_epi16(lows, head, lowHead);
    }
    const uint32_t twoOrMore = ~oneByte;
    const uint32_t threeBytes = ~(twoBytes | surrogates);
    const __mmask64 keep0 = slotBytes(twoOrMore & 0xFFFF, threeBytes & 0xFFFF);
    const __mmask64 keep1 = slotBytes(twoOrMore >> 16, threeBytes >> 16);
    store(out + o,
          _mm512_maskz_compress_epi8(keep0, _mm512_permutex2var_epi16(head, lowSlots, last)));
    o += static_cast<size_t>(_mm_popcnt_u64(keep0));
    store(out + o,
          _mm512_maskz_compress_epi8(keep1, _mm512_permutex2var_epi16(head, highSlots, last)));
    o += static_cast<size_t>(_mm_popcnt_u64(keep1));
    earlier = block;
  }
  if (errors != 0) return false;
  *at = utf16Boundary(utf16le, Progress{i, o}, at->in);
  return true;
}

}  // namespace

}  // namespace binder::internal::utf_vector

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace binder::internal::utf_vector {

namespace {

bool supportedAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

}  // namespace

const Paths kAvx512 = {"avx512", supportedAvx512, true, utf8ToUtf16LeAvx512, utf16LeToUtf8Avx512};

}  // namespace binder::internal::utf_vector

#endif

// The vector UTF paths with AVX2: 32 bytes of UTF-8 or 16 units of UTF-16 a step, as two halves
// of 16 bytes for the shuffles, which stay within them. Only this file's own functions are built
// for AVX2 (and popcnt), everything included before the switch for the baseline, so nothing here
// runs unless the CPU said it has them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "utf_vector.h"
#include "utf_vector_tables.h"

#if BINDER_UTF_VECTOR

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

#include "utf_vector_steps.h"

namespace binder::internal::utf_vector {

namespace {

struct Avx2 {
  using Vec = __m256i;
  static constexpr size_t kBytes = 32;
  static constexpr uint32_t kAllBytes = 0xFFFFFFFF;
  // The bytes past a step's first output that its stores may reach: of UTF-16, four stores of
  // 16 bytes, the last up to 48 bytes on; of UTF-8, the last up to 36 bytes on.
  static constexpr size_t kUnitStoreReach = 3 * 16 + 16;
  static constexpr size_t kSlotStoreReach = 3 * 12 + 16;

  static Vec load(const uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const Vec*>(at));
  }
  static void store(uint8_t* at, Vec value) {
    _mm256_storeu_si256(reinterpret_cast<Vec*>(at), value);
  }
  static void storeHalf(uint8_t* at, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
  }
  static __m128i half(const uint8_t (&entries)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(entries));
  }
  static Vec table(const uint8_t (&entries)[16]) {
    return _mm256_broadcastsi128_si256(half(entries));
  }
  static Vec zero() { return _mm256_setzero_si256(); }
  static Vec bytes(int value) { return _mm256_set1_epi8(static_cast<char>(value)); }
  static Vec units(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }

  static Vec and_(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec or_(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec xor_(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  static Vec andnot_(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
  template <int N>
  static Vec shr16(Vec a) {
    return _mm256_srli_epi16(a, N);
  }
  template <int N>
  static Vec shl16(Vec a) {
    return _mm256_slli_epi16(a, N);
  }
  static Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec subsU8(Vec a, Vec b) { return _mm256_subs_epu8(a, b); }
  static Vec gt8(Vec a, Vec b) { return _mm256_cmpgt_epi8(a, b); }
  static Vec eq8(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
  static Vec eq16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
  static Vec lookup(Vec table, Vec index) { return _mm256_shuffle_epi8(table, index); }
  static Vec blend(Vec a, Vec b, Vec mask) { return _mm256_blendv_epi8(a, b, mask); }
  static bool none(Vec a) { return _mm256_testz_si256(a, a) != 0; }
  static uint32_t mask8(Vec a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
  // Within each half, as the shuffles work.
  static Vec unpackLo8(Vec a, Vec b) { return _mm256_unpacklo_epi8(a, b); }
  static Vec unpackHi8(Vec a, Vec b) { return _mm256_unpackhi_epi8(a, b); }
  static Vec unpackLo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
  static Vec unpackHi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }

  // The bytes N places before each of `block`, the first ones from `earlier`: across the
  // halves, from the high half of `earlier` and the low one of `block`.
  template <int N>
  static Vec prior(Vec block, Vec earlier) {
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(earlier, block, 0x21), 16 - N);
  }

  // Nonzero where a byte of `block` minus this is a lead that needs more bytes than follow it.
  static Vec unfinishedLimits() {
    return _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xEF), char(0xDF),
                            char(0xBF));
  }

  static void storeWidened(uint8_t* out, Vec block) {
    store(out, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(block)));
    store(out + 32, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(block, 1)));
  }
  static void storeNarrowed(uint8_t* out, Vec units) {
    const Vec packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(units, units), 0x08);
    storeHalf(out, _mm256_castsi256_si128(packed));
  }

  // `keep`: a bit per byte of the step. units0 holds bytes 0-7 and 16-23, units1 8-15 and 24-31.
  static size_t storeUnits(uint8_t* out, size_t o, Vec units0, Vec units1, uint32_t keep) {
    const uint32_t lanes[4] = {keep & 0xFF, (keep >> 8) & 0xFF, (keep >> 16) & 0xFF, keep >> 24};
    const Vec gathered0 =
        lookup(units0, _mm256_setr_m128i(half(kLaneGathers.entries[lanes[0]].bytes),
                                         half(kLaneGathers.entries[lanes[2]].bytes)));
    const Vec gathered1 =
        lookup(units1, _mm256_setr_m128i(half(kLaneGathers.entries[lanes[1]].bytes),
                                         half(kLaneGathers.entries[lanes[3]].bytes)));
    storeHalf(out + 2 * o, _mm256_castsi256_si128(gathered0));
    o += static_cast<size_t>(_mm_popcnt_u32(lanes[0]));
    storeHalf(out + 2 * o, _mm256_castsi256_si128(gathered1));
    o += static_cast<size_t>(_mm_popcnt_u32(lanes[1]));
    storeHalf(out + 2 * o, _mm256_extracti128_si256(gathered0, 1));
    o += static_cast<size_t>(_mm_popcnt_u32(lanes[2]));
    storeHalf(out + 2 * o, _mm256_extracti128_si256(gathered1, 1));
    return o + static_cast<size_t>(_mm_popcnt_u32(lanes[3]));
  }

  // `index`: two bits a unit of the step. slots0 holds units 0-3 and 8-11, slots1 4-7 and 12-15.
  static size_t storeSlots(uint8_t* out, size_t o, Vec slots0, Vec slots1, uint32_t index) {
    const SlotGather& g0 = kSlotGathers.entries[index & 0xFF];
    const SlotGather& g1 = kSlotGathers.entries[(index >> 8) & 0xFF];
    const SlotGather& g2 = kSlotGathers.entries[(index >> 16) & 0xFF];
    const SlotGather& g3 = kSlotGathers.entries[index >> 24];
    const Vec gathered0 = lookup(slots0, _mm256_setr_m128i(half(g0.bytes), half(g2.bytes)));
    const Vec gathered1 = lookup(slots1, _mm256_setr_m128i(half(g1.bytes), half(g3.bytes)));
    storeHalf(out + o, _mm256_castsi256_si128(gathered0));
    o += g0.length;
    storeHalf(out + o, _mm256_castsi256_si128(gathered1));
    o += g1.length;
    storeHalf(out + o, _mm256_extracti128_si256(gathered0, 1));
    o += g2.length;
    storeHalf(out + o, _mm256_extracti128_si256(gathered1, 1));
    return o + g3.length;
  }
};

bool utf8ToUtf16LeAvx2(const uint8_t* utf8, size_t size, uint8_t* out, size_t capacity,
                       Progress* at) {
  return utf8ToUtf16Le<Avx2>(utf8, size, out, capacity, at);
}

bool utf16LeToUtf8Avx2(const uint8_t* utf16le, size_t units, uint8_t* out, size_t capacity,
                       Progress* at) {
  return utf16LeToUtf8<Avx2>(utf16le, units, out, capacity, at);
}

}  // namespace

}  // namespace binder::internal::utf_vector

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace binder::internal::utf_vector {

namespace {

bool supportedAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

}  // namespace

const Paths kAvx2 = {"avx2", supportedAvx2, false, utf8ToUtf16LeAvx2, utf16LeToUtf8Avx2};

}  // namespace binder::internal::utf_vector

#endif

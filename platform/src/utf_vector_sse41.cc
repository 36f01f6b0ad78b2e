// The vector UTF paths with SSE4.1: 16 bytes of UTF-8 or 8 units of UTF-16 a step. Only this
// file's own functions are built for SSE4.1 (and popcnt), everything included before the switch
// for the baseline, so nothing here runs unless the CPU said it has them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "utf_vector.h"
#include "utf_vector_tables.h"

#if BINDER_UTF_VECTOR

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1,popcnt")
#endif

#include "utf_vector_steps.h"

namespace binder::internal::utf_vector {

namespace {

struct Sse41 {
  using Vec = __m128i;
  static constexpr size_t kBytes = 16;
  static constexpr uint32_t kAllBytes = 0xFFFF;
  // The bytes past a step's first output that its stores may reach: of UTF-16, two stores of
  // 16 bytes, the second up to 16 bytes on; of UTF-8, the second up to 12 bytes on.
  static constexpr size_t kUnitStoreReach = 16 + 16;
  static constexpr size_t kSlotStoreReach = 12 + 16;

  static Vec load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(at)); }
  static void store(uint8_t* at, Vec value) { _mm_storeu_si128(reinterpret_cast<Vec*>(at), value); }
  static Vec table(const uint8_t (&entries)[16]) {
    return _mm_load_si128(reinterpret_cast<const Vec*>(entries));
  }
  static Vec zero() { return _mm_setzero_si128(); }
  static Vec bytes(int value) { return _mm_set1_epi8(static_cast<char>(value)); }
  static Vec units(int value) { return _mm_set1_epi16(static_cast<short>(value)); }

  static Vec and_(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec or_(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec xor_(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec andnot_(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
  template <int N>
  static Vec shr16(Vec a) {
    return _mm_srli_epi16(a, N);
  }
  template <int N>
  static Vec shl16(Vec a) {
    return _mm_slli_epi16(a, N);
  }
  static Vec add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec subsU8(Vec a, Vec b) { return _mm_subs_epu8(a, b); }
  static Vec gt8(Vec a, Vec b) { return _mm_cmpgt_epi8(a, b); }
  static Vec eq8(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
  static Vec eq16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
  static Vec lookup(Vec table, Vec index) { return _mm_shuffle_epi8(table, index); }
  static Vec blend(Vec a, Vec b, Vec mask) { return _mm_blendv_epi8(a, b, mask); }
  static bool none(Vec a) { return _mm_testz_si128(a, a) != 0; }
  static uint32_t mask8(Vec a) { return static_cast<uint32_t>(_mm_movemask_epi8(a)); }
  static Vec unpackLo8(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
  static Vec unpackHi8(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
  static Vec unpackLo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
  static Vec unpackHi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }

  // The bytes N places before each of `block`, the first ones from `earlier`.
  template <int N>
  static Vec prior(Vec block, Vec earlier) {
    return _mm_alignr_epi8(block, earlier, 16 - N);
  }

  // Nonzero where a byte of `block` minus this is a lead that needs more bytes than follow it.
  static Vec unfinishedLimits() {
    return _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xEF), char(0xDF),
                         char(0xBF));
  }

  static void storeWidened(uint8_t* out, Vec block) {
    store(out, _mm_unpacklo_epi8(block, zero()));
    store(out + 16, _mm_unpackhi_epi8(block, zero()));
  }
  static void storeNarrowed(uint8_t* out, Vec units) {
    _mm_storel_epi64(reinterpret_cast<Vec*>(out), _mm_packus_epi16(units, units));
  }

  static size_t storeLanes(uint8_t* out, size_t o, Vec units, uint32_t lanes) {
    store(out + 2 * o, lookup(units, table(kLaneGathers.entries[lanes].bytes)));
    return o + static_cast<size_t>(_mm_popcnt_u32(lanes));
  }
  // `keep`: a bit per byte of the step, of which units0 holds the first 8 and units1 the rest.
  static size_t storeUnits(uint8_t* out, size_t o, Vec units0, Vec units1, uint32_t keep) {
    o = storeLanes(out, o, units0, keep & 0xFF);
    return storeLanes(out, o, units1, (keep >> 8) & 0xFF);
  }

  static size_t storeSlots(uint8_t* out, size_t o, Vec slots, uint32_t index) {
    const SlotGather& gather = kSlotGathers.entries[index];
    store(out + o, lookup(slots, table(gather.bytes)));
    return o + gather.length;
  }
  // `index`: two bits a unit of the step, of which slots0 holds the first 4 and slots1 the rest.
  static size_t storeSlots(uint8_t* out, size_t o, Vec slots0, Vec slots1, uint32_t index) {
    o = storeSlots(out, o, slots0, index & 0xFF);
    return storeSlots(out, o, slots1, (index >> 8) & 0xFF);
  }
};

bool utf8ToUtf16LeSse41(const uint8_t* utf8, size_t size, uint8_t* out, size_t capacity,
                        Progress* at) {
  return utf8ToUtf16Le<Sse41>(utf8, size, out, capacity, at);
}

bool utf16LeToUtf8Sse41(const uint8_t* utf16le, size_t units, uint8_t* out, size_t capacity,
                        Progress* at) {
  return utf16LeToUtf8<Sse41>(utf16le, units, out, capacity, at);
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

bool supportedSse41() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("popcnt");
}

}  // namespace

const Paths kSse41 = {"sse4.1", supportedSse41, false, utf8ToUtf16LeSse41, utf16LeToUtf8Sse41};

}  // namespace binder::internal::utf_vector

#endif

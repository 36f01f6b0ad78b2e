// The vector paths of the UTF conversions for text that is not all ASCII: a register of UTF-8
// bytes or UTF-16 units a step, checked and converted together, with the byte shuffles of SSE4.1
// (16 bytes a step), AVX2 (32) or AVX-512 (64), which x86-64 CPUs may or may not have: each path
// is chosen only where the CPU says it runs it. Every path checks exactly what the scalar
// conversion checks, and stops at a code point boundary so that the scalar code goes on from there.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define BINDER_UTF_VECTOR 1
#else
#define BINDER_UTF_VECTOR 0
#endif

namespace binder::internal::utf_vector {

// Where a path left off: the next byte or unit to read, the next to write.
struct Progress {
  size_t in;
  size_t out;
};

struct Paths {
  const char* name;
  // Whether this CPU (and its operating system) runs them.
  bool (*supported)();
  // Whether their steps take runs of ASCII faster than the blocks of utf_blocks.h do; if not,
  // the conversions take those first.
  bool takesAscii;
  // UTF-8 from utf8[at->in] into little-endian UTF-16 from unit at->out of `out`, while more
  // than a step remains and a step's stores stay within `capacity` bytes of `out` (they may pass
  // the result: whole registers are stored). at->in must be a code point boundary with valid
  // UTF-8 before it. False for invalid input (*at means nothing then); otherwise *at is a
  // boundary again.
  bool (*utf8ToUtf16Le)(const uint8_t* utf8, size_t size, uint8_t* out, size_t capacity,
                        Progress* at);
  // Little-endian UTF-16 from unit at->in into UTF-8 from byte at->out of `out`, likewise.
  bool (*utf16LeToUtf8)(const uint8_t* utf16le, size_t units, uint8_t* out, size_t capacity,
                        Progress* at);
};

#if BINDER_UTF_VECTOR
extern const Paths kSse41;
extern const Paths kAvx2;
extern const Paths kAvx512;
#endif

// The widest paths this CPU runs (of AVX-512, AVX2 and SSE4.1), or null.
const Paths* fastestSupported();

}  // namespace binder::internal::utf_vector

// Strict conversions between the UTF-8 strings of the C API and the
// little-endian UTF-16 code units of the wire. Invalid input (overlong
// forms, surrogates encoded in UTF-8, unpaired surrogates in UTF-16,
// truncated sequences) is refused rather than replaced. Runs of ASCII go
// through a vectorised path (utf_blocks.h), other text through the vector
// paths the CPU has (utf_vector.h). Stateless; any thread.
//
// The UTF-16 side is raw bytes so that it may sit at any address in a parcel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace binder::internal {

// One pass each way: checks and converts together. `out` needs room for the most a result can
// take: `size` UTF-8 bytes make at most `size` units (2 * size bytes), `units` UTF-16 units at
// most 3 * units bytes. They may write anywhere in that room, past the result too. On invalid
// input they give false, and what they wrote means nothing.
bool convertUtf8ToUtf16Le(const char* utf8, size_t size, uint8_t* out, size_t* units);
bool convertUtf16LeToUtf8(const uint8_t* utf16le, size_t units, char* out, size_t* bytes);

// Short ASCII text, which most strings a call carries are, without the set-up
// of the conversions above: whether `units` little-endian UTF-16 units are all
// ASCII (reading only); the bytes of units that are; and `size` bytes of UTF-8
// widened into units at `out`, false (and what it wrote means nothing) when
// they are not all ASCII.
bool isAsciiUtf16Le(const uint8_t* utf16le, size_t units);
void narrowAsciiUtf16Le(const uint8_t* utf16le, size_t units, char* out);
bool widenAsciiUtf8(const char* utf8, size_t size, uint8_t* out);

// The number of UTF-16 code units that `size` bytes of UTF-8 encode to;
// false when they are not valid UTF-8.
bool utf16LengthOfUtf8(const char* utf8, size_t size, size_t* units);
// Writes the `units` units (2 * units bytes) of little-endian UTF-16 that utf16LengthOfUtf8
// gave for `utf8` to `out`, and nothing else.
void utf8ToUtf16Le(const char* utf8, size_t size, size_t units, uint8_t* out);

// The number of UTF-8 bytes that `units` little-endian UTF-16 code units
// encode to; false when they are not valid UTF-16.
bool utf8LengthOfUtf16Le(const uint8_t* utf16le, size_t units, size_t* bytes);
// Writes the `bytes` bytes of UTF-8 (no terminator) that utf8LengthOfUtf16Le gave for
// `utf16le` to `out`, and nothing else.
void utf16LeToUtf8(const uint8_t* utf16le, size_t units, size_t bytes, char* out);

namespace utf_vector {
struct Paths;
}
// The vector paths (utf_vector.h) the conversions above take for text that is not all ASCII:
// the fastest the CPU runs, chosen at load time, or null. Tests set it to try each on its own.
extern const utf_vector::Paths* gUtfVectorPaths;

}  // namespace binder::internal

// Strict conversions between the UTF-8 strings of the C API and the
// little-endian UTF-16 code units of the wire. Invalid input (overlong
// forms, surrogates encoded in UTF-8, unpaired surrogates in UTF-16,
// truncated sequences) is refused rather than replaced. Runs of ASCII go
// through a vectorised path (utf_ascii.h). Stateless; any thread.
//
// The UTF-16 side is raw bytes so that it may sit at any address in a parcel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace binder::internal {

// One pass each way: checks and converts together. Each writes only the
// bytes of its result, so `out` needs room for that result; the result of
// `size` UTF-8 bytes is never more than `size` units (2 * size bytes), that
// of `units` UTF-16 units never more than 3 * units bytes. On invalid input
// they give false, and what they wrote means nothing.
bool convertUtf8ToUtf16Le(const char* utf8, size_t size, uint8_t* out, size_t* units);
bool convertUtf16LeToUtf8(const uint8_t* utf16le, size_t units, char* out, size_t* bytes);

// The number of UTF-16 code units that `size` bytes of UTF-8 encode to;
// false when they are not valid UTF-8.
bool utf16LengthOfUtf8(const char* utf8, size_t size, size_t* units);
// Writes 2 * units bytes of little-endian UTF-16 to `out`; `utf8` must have
// passed utf16LengthOfUtf8.
void utf8ToUtf16Le(const char* utf8, size_t size, uint8_t* out);

// The number of UTF-8 bytes that `units` little-endian UTF-16 code units
// encode to; false when they are not valid UTF-16.
bool utf8LengthOfUtf16Le(const uint8_t* utf16le, size_t units, size_t* bytes);
// Writes the UTF-8 bytes (no terminator) to `out`; `utf16le` must have passed
// utf8LengthOfUtf16Le.
void utf16LeToUtf8(const uint8_t* utf16le, size_t units, char* out);

}  // namespace binder::internal

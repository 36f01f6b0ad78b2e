// A fuzzer's input read as a stream of choices: numbers, flags, picks from a table, byte strings.
// Reading past the end gives zeros and empty strings, so that every input, however short, is one
// complete run, and an input's prefix makes the same first choices as the whole.
//
// Not thread-safe: one harness thread reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace mesk_fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  bool empty() const { return mPosition >= mSize; }

  uint8_t byte() { return empty() ? 0 : mData[mPosition++]; }

  bool flag() { return (byte() & 1) != 0; }

  // sizeof(T) bytes, little-endian; missing bytes are zero.
  template <typename T>
  T number() {
    static_assert(std::is_integral_v<T>, "numbers are integers");
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<Unsigned>(byte()) << (8 * i);
    return static_cast<T>(value);
  }

  // 0 to bound - 1 (0 for a bound of 0), from one byte while the bound fits one.
  size_t below(size_t bound) {
    if (bound <= 1) return 0;
    if (bound <= 256) return byte() % bound;
    return number<uint32_t>() % bound;
  }

  template <typename T, size_t N>
  const T& pick(const T (&choices)[N]) {
    return choices[below(N)];
  }

  // A length below maxSize + 1, then that many bytes (fewer at the end of the input).
  std::vector<uint8_t> bytes(size_t maxSize) {
    const size_t wanted = below(maxSize + 1);
    const size_t length = wanted < mSize - position() ? wanted : mSize - position();
    std::vector<uint8_t> result(mData + position(), mData + position() + length);
    mPosition = position() + length;
    return result;
  }

  // Everything not read yet, which is then used up.
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> result(mData + position(), mData + mSize);
    mPosition = mSize;
    return result;
  }

 private:
  size_t position() const { return mPosition < mSize ? mPosition : mSize; }

  const uint8_t* mData;
  size_t mSize;
  size_t mPosition = 0;
};

}  // namespace mesk_fuzz

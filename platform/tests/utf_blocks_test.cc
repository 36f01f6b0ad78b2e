// The block paths on their own, the portable ones included (the conversions
// above them use the SSE2 ones wherever SSE2 is there): each takes whole blocks
// up to the first that holds anything else, and writes only what it took.
#include "utf_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "utf_test_util.h"

namespace {

using utf_test::littleEndian;

namespace blocks = binder::internal::blocks;

struct Paths {
  const char* name;
  size_t block;
  size_t (*countBytes)(const uint8_t*, size_t);
  size_t (*widen)(const uint8_t*, size_t, uint8_t*);
  size_t (*countUnits)(const uint8_t*, size_t);
  size_t (*narrow)(const uint8_t*, size_t, uint8_t*);
  size_t unitBlock;
  size_t (*utf8LengthOfBmp)(const uint8_t*, size_t, size_t*);
};

const Paths kPaths[] = {
    {"portable", blocks::portable::kBlock, blocks::portable::countBytes, blocks::portable::widen,
     blocks::portable::countUnits, blocks::portable::narrow, blocks::portable::kBlock,
     blocks::portable::utf8LengthOfBmp},
#if defined(__SSE2__)
    {"sse2", blocks::sse2::kBlock, blocks::sse2::countBytes, blocks::sse2::widen,
     blocks::sse2::countUnits, blocks::sse2::narrow, blocks::sse2::kUnitBlock,
     blocks::sse2::utf8LengthOfBmp},
#endif
};

constexpr uint8_t kUntouched = 0xA5;

// Whole blocks before the one holding `stop`, or before the end.
size_t expectedTaken(size_t block, size_t length, size_t stop) {
  const size_t clean = stop < length ? stop : length;
  return clean / block * block;
}

TEST(UtfBlocks, BytesAreTakenInWholeAsciiBlocks) {
  // A byte with only the top bit, and the largest byte value.
  for (uint8_t other : {uint8_t{0x80}, uint8_t{0xFF}}) {
    for (const Paths& paths : kPaths) {
      for (size_t length = 0; length <= 80; ++length) {
        for (size_t stop = 0; stop <= length; ++stop) {
          SCOPED_TRACE(testing::Message()
                       << paths.name << " " << int{other} << " at " << stop << " of " << length);
          std::vector<uint8_t> in(length, 'q');
          if (stop < length) in[stop] = other;
          const size_t taken = expectedTaken(paths.block, length, stop);
          ASSERT_EQ(paths.countBytes(in.data(), length), taken);
          std::vector<uint8_t> out(2 * length + 4, kUntouched);
          ASSERT_EQ(paths.widen(in.data(), length, out.data()), taken);
          for (size_t i = 0; i < taken; ++i) {
            ASSERT_EQ(out[2 * i], 'q');
            ASSERT_EQ(out[2 * i + 1], 0);
          }
          for (size_t i = 2 * taken; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched);
        }
      }
    }
  }
}

TEST(UtfBlocks, UnitsAreTakenInWholeAsciiBlocks) {
  // Every bit above the low 7 on its own, in either byte of the unit.
  for (int bit = 7; bit < 16; ++bit) {
    const uint16_t other = static_cast<uint16_t>(1u << bit);
    for (const Paths& paths : kPaths) {
      for (size_t length = 0; length <= 80; ++length) {
        for (size_t stop = 0; stop <= length; ++stop) {
          SCOPED_TRACE(testing::Message()
                       << paths.name << " bit " << bit << " at " << stop << " of " << length);
          std::vector<uint16_t> units(length, 'q');
          if (stop < length) units[stop] = other;
          const std::vector<uint8_t> in = littleEndian(units);
          const size_t taken = expectedTaken(paths.block, length, stop);
          ASSERT_EQ(paths.countUnits(in.data(), length), taken);
          std::vector<uint8_t> out(length + 4, kUntouched);
          ASSERT_EQ(paths.narrow(in.data(), length, out.data()), taken);
          for (size_t i = 0; i < taken; ++i) ASSERT_EQ(out[i], 'q');
          for (size_t i = taken; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched);
        }
      }
    }
  }
}

// Units among 'q' (1 byte of UTF-8 each); one other unit at `stop`.
TEST(UtfBlocks, Utf8LengthOfBlocksWithoutSurrogates) {
  struct Other {
    uint16_t unit;
    size_t bytes;  // 0: a surrogate, which ends the blocks taken
  };
  const Other kOthers[] = {{0x7F, 1},   {0x80, 2},   {0x7FF, 2},  {0x800, 3},  {0xD7FF, 3},
                           {0xD800, 0}, {0xDBFF, 0}, {0xDC00, 0}, {0xDFFF, 0}, {0xE000, 3},
                           {0xFFFF, 3}, {0x8000, 3}, {0x100, 2}};
  for (const Other& other : kOthers) {
    for (const Paths& paths : kPaths) {
      for (size_t length = 0; length <= 40; ++length) {
        for (size_t stop = 0; stop <= length; ++stop) {
          SCOPED_TRACE(testing::Message() << paths.name << " " << std::hex << other.unit << std::dec
                                          << " at " << stop << " of " << length);
          std::vector<uint16_t> units(length, 'q');
          if (stop < length) units[stop] = other.unit;
          const std::vector<uint8_t> in = littleEndian(units);
          const size_t whole = length / paths.unitBlock * paths.unitBlock;
          const bool cut = stop < length && other.bytes == 0;
          const size_t taken =
              cut ? std::min(whole, stop / paths.unitBlock * paths.unitBlock) : whole;
          size_t expectedBytes = 100 + taken;
          if (!cut && stop < taken) expectedBytes += other.bytes - 1;
          size_t bytes = 100;
          ASSERT_EQ(paths.utf8LengthOfBmp(in.data(), length, &bytes), taken);
          ASSERT_EQ(bytes, expectedBytes);
        }
      }
    }
  }
}

}  // namespace

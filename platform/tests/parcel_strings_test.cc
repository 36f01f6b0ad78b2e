// Strings through a parcel by each way the platform has: appended at the end in one pass or
// written over earlier data after measuring; read in one pass through a buffer on the stack or,
// when long, measured first. Every way gives the same bytes, and a refused string changes
// nothing.
#include <android/binder_parcel.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "parcel_test_util.h"
#include "utf_test_util.h"

namespace {

using parcel_test::bytesOf;
using parcel_test::concat;
using parcel_test::le32;
using parcel_test::LoggedString;
using parcel_test::newParcel;
using parcel_test::parcelOf;
using utf_test::littleEndian;

// A string and its wire form.
struct Text {
  std::string utf8;
  std::vector<uint8_t> wire;
};

// The count, the units, the 16-bit 0 and the padding.
std::vector<uint8_t> wireOf(const std::vector<uint16_t>& units) {
  std::vector<uint8_t> wire =
      concat({le32({static_cast<int64_t>(units.size())}), littleEndian(units), {0, 0}});
  while (wire.size() % 4 != 0) wire.push_back(0);
  return wire;
}

// Text of `units` UTF-16 units that mixes 1-, 2-, 3- and 4-byte UTF-8 ("aé€😀" repeated, ended
// with "a" where a pair would not fit).
Text mixedText(size_t units) {
  static const struct {
    const char* utf8;
    std::vector<uint16_t> units;
  } kPieces[] = {{"a", {0x61}},
                 {"\xC3\xA9", {0xE9}},
                 {"\xE2\x82\xAC", {0x20AC}},
                 {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}}};
  Text text;
  std::vector<uint16_t> all;
  for (size_t i = 0; all.size() < units; ++i) {
    const auto& piece = kPieces[i % 4];
    if (all.size() + piece.units.size() > units) {
      text.utf8 += "a";
      all.push_back(0x61);
      continue;
    }
    text.utf8 += piece.utf8;
    all.insert(all.end(), piece.units.begin(), piece.units.end());
  }
  text.wire = wireOf(all);
  return text;
}

Text asciiText(size_t units) {
  return {std::string(units, 'x'), wireOf(std::vector<uint16_t>(units, 'x'))};
}

// ASCII but for its last unit, U+0100, whose low byte alone would pass for ASCII.
Text asciiButLast(size_t units) {
  if (units == 0) return asciiText(0);
  std::vector<uint16_t> all(units - 1, 'x');
  all.push_back(0x100);
  return {std::string(units - 1, 'x') + "\xC4\x80", wireOf(all)};
}

// Around the longest string read in one pass (4096 / 3 = 1365 units), past the blocks of the
// ASCII paths, and around the longest short string (64 units) taken without a conversion.
const size_t kLengths[] = {0, 1, 2, 3, 15, 16, 17, 33, 63, 64, 65, 1364, 1365, 1366, 5000};

binder_status_t writeText(AParcel* parcel, const std::string& utf8) {
  return AParcel_writeString(parcel, utf8.data(), static_cast<int32_t>(utf8.size()));
}

TEST(ParcelStrings, AppendedAndOverwrittenStringsHaveTheSameBytes) {
  for (size_t units : kLengths) {
    for (const Text& text : {mixedText(units), asciiText(units), asciiButLast(units)}) {
      SCOPED_TRACE(testing::Message() << units << " units, " << text.utf8.size() << " bytes");
      // Appended to a buffer whose earlier contents were not zero.
      auto appended = newParcel();
      const std::vector<int8_t> ones(text.wire.size() + 8, -1);
      ASSERT_EQ(AParcel_writeByteArray(appended.get(), ones.data(), ones.size()), STATUS_OK);
      ASSERT_EQ(AParcel_reset(appended.get()), STATUS_OK);
      ASSERT_EQ(AParcel_writeInt32(appended.get(), 7), STATUS_OK);
      ASSERT_EQ(writeText(appended.get(), text.utf8), STATUS_OK);
      EXPECT_EQ(bytesOf(appended.get()), concat({le32({7}), text.wire}));
      EXPECT_EQ(AParcel_getDataPosition(appended.get()),
                4 + static_cast<int32_t>(text.wire.size()));

      // Written over earlier data of the same length, which goes on after it.
      auto overwritten =
          parcelOf(concat({le32({7}), std::vector<uint8_t>(text.wire.size(), 0xEE), le32({99})}));
      ASSERT_EQ(AParcel_setDataPosition(overwritten.get(), 4), STATUS_OK);
      ASSERT_EQ(writeText(overwritten.get(), text.utf8), STATUS_OK);
      const std::vector<uint8_t> bytes = bytesOf(overwritten.get());
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 4 + text.wire.size()),
                text.wire);
      EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), le32({99}));
    }
  }
}

TEST(ParcelStrings, EveryLengthReadsBackWithOneAllocation) {
  for (size_t units : kLengths) {
    for (const Text& text : {mixedText(units), asciiText(units), asciiButLast(units)}) {
      SCOPED_TRACE(testing::Message() << units << " units, " << text.utf8.size() << " bytes");
      auto parcel = parcelOf(concat({text.wire, le32({42})}));
      LoggedString target;
      ASSERT_EQ(AParcel_readString(parcel.get(), &target, LoggedString::allocate), STATUS_OK);
      EXPECT_EQ(target.log.calls, 1);
      EXPECT_EQ(target.log.length, static_cast<int32_t>(text.utf8.size() + 1));
      EXPECT_EQ(target.text(), text.utf8);
      EXPECT_EQ(target.value.back(), '\0');
      int32_t after = 0;
      ASSERT_EQ(AParcel_readInt32(parcel.get(), &after), STATUS_OK);
      EXPECT_EQ(after, 42);
    }
  }
}

TEST(ParcelStrings, InvalidUtf8ChangesNothingWhereverItIsWritten) {
  for (size_t before : {0, 16, 2000}) {
    const std::string bad = std::string(before, 'a') + "\xED\xA0\x80";  // a surrogate
    for (bool overwrite : {false, true}) {
      SCOPED_TRACE(testing::Message() << before << (overwrite ? " over data" : " appended"));
      auto parcel = parcelOf(le32({1, 2, 3}));
      ASSERT_EQ(AParcel_setDataPosition(parcel.get(), overwrite ? 4 : 12), STATUS_OK);
      EXPECT_EQ(writeText(parcel.get(), bad), STATUS_BAD_VALUE);
      EXPECT_EQ(bytesOf(parcel.get()), le32({1, 2, 3}));
      EXPECT_EQ(AParcel_getDataPosition(parcel.get()), overwrite ? 4 : 12);
    }
  }
}

TEST(ParcelStrings, InvalidUtf16IsRefusedBeforeTheAllocatorEitherWay) {
  for (size_t units : {4, 3000}) {
    SCOPED_TRACE(units);
    Text text = asciiText(units);
    // The last unit becomes a lone high surrogate.
    text.wire[4 + 2 * (units - 1)] = 0x00;
    text.wire[4 + 2 * (units - 1) + 1] = 0xD8;
    auto parcel = parcelOf(text.wire);
    LoggedString target;
    EXPECT_EQ(AParcel_readString(parcel.get(), &target, LoggedString::allocate), STATUS_BAD_VALUE);
    EXPECT_EQ(target.log.calls, 0);
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
  }
}

}  // namespace

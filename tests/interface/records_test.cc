// The records' frame: what is written, and how a reader copes with frames of older and newer
// writers, frames that cannot be right, and parcel calls that fail.
#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskP2pIfaceStateChangeData.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/WifiGenerationStatus.h>
#include <binder_testing.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_implementations.h"
#include "test_parcels.h"

namespace mesk_test {
namespace {

using supplicant::MeskP2pIfaceStateChangeData;
using supplicant::MeskSignalPollResult;
using supplicant::WifiGenerationStatus;

// Unlike the statuses that the readers give for a bad size or a short parcel, so an injected
// failure cannot be mistaken for one of those.
constexpr binder_status_t kFault = STATUS_NO_MEMORY;

// Armed faults outlast the call they were meant for, so they are cleared after each test, even one
// that stopped early.
class RecordsTest : public ::testing::Test {
 protected:
  void TearDown() override { ABinder_clearFaultsForTesting(); }
};

// Writes a record at position 0 and reads it into a fresh one, handing out the size field for the
// caller to check. As the frame begins at 0, the position after writing equals the frame's size.
template <typename Record>
Record readBack(const Record& written, int32_t* frameSize) {
  ndk::ScopedAParcel parcel(AParcel_create());
  EXPECT_EQ(written.writeToParcel(parcel.get()), STATUS_OK);
  const int32_t end = AParcel_getDataPosition(parcel.get());
  AParcel_setDataPosition(parcel.get(), 0);
  *frameSize = readInt(parcel.get());
  EXPECT_EQ(*frameSize, end);
  AParcel_setDataPosition(parcel.get(), 0);
  Record read;
  EXPECT_EQ(read.readFromParcel(parcel.get()), STATUS_OK);
  // The reader has to stop exactly where the writer did, or a value after the record would be read
  // from the wrong place.
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), end);
  return read;
}

TEST_F(RecordsTest, AWrittenRecordReadsBackWithItsSizeCountingTheSizeField) {
  int32_t size = 0;
  const WifiGenerationStatus status{7, true, false};
  EXPECT_EQ(fieldsOf(readBack(status, &size)), fieldsOf(status));
  // The size field and three fields of 4 bytes each, 16 in all: a bool takes a whole int32 in a
  // parcel.
  EXPECT_EQ(size, 4 + 3 * 4);

  const MeskSignalPollResult poll = pollResult(-7);
  EXPECT_EQ(fieldsOf(readBack(poll, &size)), fieldsOf(poll));
  EXPECT_EQ(size, 4 + 14 * 4);

  // Byte counts on each side of the padding to 4: the frame's size is known before its fields go
  // in, so each must come out exactly.
  for (const std::vector<int8_t>& bytes :
       {std::vector<int8_t>{}, std::vector<int8_t>{-1}, std::vector<int8_t>{1, 2, 3},
        std::vector<int8_t>{1, 2, 3, 4}, std::vector<int8_t>{1, 2, 3, 4, -5},
        std::vector<int8_t>(8, 7)}) {
    MeskP2pIfaceStateChangeData data;
    data.value1 = 1, data.value2 = -2, data.value3 = 3, data.value4 = INT32_MIN;
    data.bytes = bytes;
    data.fixedBytes = {-1, -2, 3, 4, 5, 127};
    EXPECT_EQ(fieldsOf(readBack(data, &size)), fieldsOf(data));
    // Rounds up to a multiple of 4: 5 bytes give (5 + 3) / 4 * 4 = 8, and 0 bytes stay 0.
    const int32_t paddedBytes = (static_cast<int32_t>(bytes.size()) + 3) / 4 * 4;
    // The size field, four int32 values, then each array as a count and its padded bytes; six
    // fixed bytes take 8. With five variable bytes that is 4 + 16 + 12 + 12 = 44.
    EXPECT_EQ(size, 4 + 4 * 4 + (4 + paddedBytes) + (4 + 8));
  }
}

// A frame a reader may meet, read into WifiGenerationStatus{9, true, true} at position 4, after
// one int32 that stands before it.
struct FrameCase {
  const char* name;
  std::vector<int32_t> frame;  // the size field, then whatever follows it
  binder_status_t status;
  std::tuple<int32_t, bool, bool> fields;
  // -1 where the position is not checked.
  int32_t position;  // where the reader leaves the parcel
};

// A field is read if it begins before the end of the frame, and the reader then moves to that end.
// With size 6, value begins at offset 4 and is read whole, flag1 would begin at 8 and is skipped,
// and the parcel is left at 4 + 6 = 10. A size below 4 or an end past INT32_MAX is refused right
// after the size field, at position 8.
TEST_F(RecordsTest, AReaderTakesOnlyTheFieldsThatBeginInsideTheSize) {
  const FrameCase cases[] = {
      {"every field", {16, 5, 0, 1}, STATUS_OK, {5, false, true}, 20},
      {"size alone", {4, 5, 0, 1}, STATUS_OK, {9, true, true}, 8},
      {"value alone", {8, 5, 0, 1}, STATUS_OK, {5, true, true}, 12},
      {"value and flag1", {12, 5, 0, 1}, STATUS_OK, {5, false, true}, 16},
      {"a field beginning inside ends past the size", {6, 5, 0, 1}, STATUS_OK, {5, true, true}, 10},
      {"a newer writer's extra field", {20, 5, 0, 1, 77}, STATUS_OK, {5, false, true}, 24},
      {"size 3", {3, 5, 0, 1}, STATUS_BAD_VALUE, {9, true, true}, 8},
      {"size 0", {0, 5, 0, 1}, STATUS_BAD_VALUE, {9, true, true}, 8},
      {"size -1", {-1, 5, 0, 1}, STATUS_BAD_VALUE, {9, true, true}, 8},
      {"an end past the largest position",
       {INT32_MAX - 3, 5, 0, 1},
       STATUS_BAD_VALUE,
       {9, true, true},
       8},
      {"no size at all", {}, STATUS_NOT_ENOUGH_DATA, {9, true, true}, -1},
      {"fields cut short", {16, 5}, STATUS_NOT_ENOUGH_DATA, {5, true, true}, -1},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    ndk::ScopedAParcel parcel = parcelWith([&](AParcel* p) {
      // Moves the frame to position 4, so a reader that took the size for an absolute position
      // would end in the wrong place.
      AParcel_writeInt32(p, -99);
      for (int32_t value : c.frame) AParcel_writeInt32(p, value);
    });
    AParcel_setDataPosition(parcel.get(), 4);
    // Fields that the frame does not reach must keep these values.
    WifiGenerationStatus status{9, true, true};
    EXPECT_EQ(status.readFromParcel(parcel.get()), c.status);
    EXPECT_EQ(fieldsOf(status), c.fields);
    if (c.position >= 0) {
      EXPECT_EQ(AParcel_getDataPosition(parcel.get()), c.position);
    }
  }
}

// The frame takes 24 bytes: its size, the three known fields and two unknown ones, 66 and 67. The
// reader must skip those two for 4242 to come next.
TEST_F(RecordsTest, TheValueAfterALongerFrameIsReadCorrectly) {
  ndk::ScopedAParcel parcel = parcelOfInts({24, 5, 1, 0, 66, 67, 4242});
  WifiGenerationStatus status;
  ASSERT_EQ(status.readFromParcel(parcel.get()), STATUS_OK);
  EXPECT_EQ(readInt(parcel.get()), 4242);
}

// 16 bytes hold the size and three values, so the other eleven fields keep what `pollResult(100)`
// gave them.
TEST_F(RecordsTest, APartialSignalPollFrameLeavesTheLaterFieldsAsTheyWere) {
  ndk::ScopedAParcel parcel = parcelOfInts({16, -1, -2, -3});
  MeskSignalPollResult result = pollResult(100);
  ASSERT_EQ(result.readFromParcel(parcel.get()), STATUS_OK);
  MeskSignalPollResult expected = pollResult(100);
  expected.value1 = -1, expected.value2 = -2, expected.value3 = -3;
  EXPECT_EQ(fieldsOf(result), fieldsOf(expected));
}

TEST_F(RecordsTest, AFailingWriteEndsTheFrameWithItsStatus) {
  struct Case {
    const char* function;
    int32_t nth;
    binder_status_t status;
  };
  // WifiGenerationStatus writes int32 size, int32 value, bool, bool.
  const Case cases[] = {
      {"AParcel_writeInt32", 1, kFault},     // the size
      {"AParcel_writeInt32", 2, kFault},     // value
      {"AParcel_writeBool", 2, kFault},      // flag2
      {"AParcel_writeInt32", 3, STATUS_OK},  // there is no third int32
  };
  // The last case arms a fault that never fires: the size is computed up front and written once,
  // so a successful write has no further int32 to patch it with.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(c.nth));
    ndk::ScopedAParcel parcel(AParcel_create());
    ASSERT_TRUE(ABinder_failNthCallForTesting(c.function, c.nth, kFault));
    EXPECT_EQ((WifiGenerationStatus{1, true, true}).writeToParcel(parcel.get()), c.status);
    ABinder_clearFaultsForTesting();
    // When the very first write fails, there is no size field in the parcel to read back.
    if (c.status != STATUS_OK && c.nth > 1) {
      AParcel_setDataPosition(parcel.get(), 0);
      EXPECT_EQ(readInt(parcel.get()), 0) << "the placeholder stays 0";
    }
  }
}

// The value and flag1 are already stored when the second bool fails. Both flags start as false, so
// true in flag1 must have come from the parcel, and flag2 is left alone.
TEST_F(RecordsTest, AFailingFieldReadKeepsWhatWasReadBeforeIt) {
  ndk::ScopedAParcel parcel = parcelOfInts({16, 5, 1, 1});
  WifiGenerationStatus status{9, false, false};
  ASSERT_TRUE(ABinder_failNthCallForTesting("AParcel_readBool", 2, kFault));
  EXPECT_EQ(status.readFromParcel(parcel.get()), kFault);
  EXPECT_EQ(fieldsOf(status), std::make_tuple(5, true, false));
}

// A state-change frame written by hand: size, value1, value2, then what `rest` writes.
ndk::ScopedAParcel stateChangeFrame(const std::function<void(AParcel*)>& rest) {
  return parcelWith([&](AParcel* p) {
    AParcel_writeInt32(p, 0);
    writeInts(p, {11, 12});
    rest(p);
    const int32_t end = AParcel_getDataPosition(p);
    AParcel_setDataPosition(p, 0);
    AParcel_writeInt32(p, end);
    // Back to the end after patching the size, so that the position does not stay in the middle of
    // the frame.
    AParcel_setDataPosition(p, end);
  });
}

// What a reader holds before it reads. The values differ from those in the frames, so a kept field
// can be told from a read one.
MeskP2pIfaceStateChangeData earlierState() {
  MeskP2pIfaceStateChangeData data;
  data.value1 = 1, data.value2 = 2, data.value3 = 3, data.value4 = 4;
  data.bytes = {9, 9, 9};
  data.fixedBytes = {6, 6, 6, 6, 6, 6};
  return data;
}

// A frame after one int32 already in the parcel: when a field fails, the size already written goes
// back to 0, the int32 before the frame stays, and the position stays behind the last field in.
TEST_F(RecordsTest, AFailingFieldWriteZeroesTheSizeWhereverTheFrameBegan) {
  MeskP2pIfaceStateChangeData data = earlierState();
  data.bytes = {1, 2, 3, 4, 5};
  struct Case {
    const char* function;
    int32_t nth;
    std::function<binder_status_t(AParcel*)> write;
    int32_t position;
  };
  // Positions count the leading int32, the size and the fields already in. The 15th int32 of a
  // poll result is its 14th field, so 4 + 4 + 13 * 4 = 60. For the state change, the second array
  // fails at 4 + 4 + 8 + 12 = 28, and value4 at 28 + 12 + 4 = 44; the counts inside byte arrays
  // are not calls of AParcel_writeInt32.
  const Case cases[] = {
      {"AParcel_writeInt32", 3, [](AParcel* p) { return pollResult(1).writeToParcel(p); }, 12},
      {"AParcel_writeInt32", 15, [](AParcel* p) { return pollResult(1).writeToParcel(p); }, 60},
      {"AParcel_writeBool", 1,
       [](AParcel* p) {
         return (WifiGenerationStatus{1, true, true}).writeToParcel(p);
       },
       12},
      {"AParcel_writeByteArray", 2, [&](AParcel* p) { return data.writeToParcel(p); }, 28},
      {"AParcel_writeInt32", 5, [&](AParcel* p) { return data.writeToParcel(p); }, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(c.nth));
    ndk::ScopedAParcel parcel(AParcel_create());
    // Written before the fault is armed, so it does not use up one of the counted calls.
    AParcel_writeInt32(parcel.get(), -99);
    ASSERT_TRUE(ABinder_failNthCallForTesting(c.function, c.nth, kFault));
    EXPECT_EQ(c.write(parcel.get()), kFault);
    ABinder_clearFaultsForTesting();
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), c.position);
    AParcel_setDataPosition(parcel.get(), 0);
    EXPECT_EQ(readInt(parcel.get()), -99);
    EXPECT_EQ(readInt(parcel.get()), 0) << "the size goes back to 0";
  }
}

// A variable array accepts any count from 0 up, the fixed one only 6, and neither accepts null. A
// refused array leaves its own field as it was, but fields before it have already been replaced:
// when fixedBytes is refused, `bytes` is already empty.
TEST_F(RecordsTest, ByteArraysReplaceTheReadersOrAreRefusedWhole) {
  const int8_t six[] = {-1, -2, -3, -4, -5, -6};
  const int8_t seven[] = {1, 2, 3, 4, 5, 6, 7};
  struct Case {
    const char* name;
    std::function<void(AParcel*)> rest;
    bool ok;
    std::vector<int8_t> bytes;
    std::array<int8_t, 6> fixedBytes;
  };
  const std::array<int8_t, 6> earlierFixed = earlierState().fixedBytes;
  const std::array<int8_t, 6> sixRead = {-1, -2, -3, -4, -5, -6};
  const Case cases[] = {
      {"empty bytes empty the reader's",
       [&](AParcel* p) {
         AParcel_writeByteArray(p, nullptr, 0);
         AParcel_writeByteArray(p, six, 6);
       },
       true,
       {},
       sixRead},
      {"longer bytes replace the reader's",
       [&](AParcel* p) {
         AParcel_writeByteArray(p, seven, 7);
         AParcel_writeByteArray(p, six, 6);
       },
       true,
       {1, 2, 3, 4, 5, 6, 7},
       sixRead},
      {"null bytes are refused",
       [&](AParcel* p) { AParcel_writeByteArray(p, nullptr, -1); },
       false,
       {9, 9, 9},
       earlierFixed},
      {"five fixed bytes are refused",
       [&](AParcel* p) {
         AParcel_writeByteArray(p, nullptr, 0);
         AParcel_writeByteArray(p, six, 5);
       },
       false,
       {},
       earlierFixed},
      {"seven fixed bytes are refused",
       [&](AParcel* p) {
         AParcel_writeByteArray(p, nullptr, 0);
         AParcel_writeByteArray(p, seven, 7);
       },
       false,
       {},
       earlierFixed},
      {"null fixed bytes are refused",
       [&](AParcel* p) {
         AParcel_writeByteArray(p, nullptr, 0);
         AParcel_writeByteArray(p, nullptr, -1);
       },
       false,
       {},
       earlierFixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame's size is always right here, so a refusal can only come from the arrays.
    ndk::ScopedAParcel parcel = stateChangeFrame([&](AParcel* p) {
      c.rest(p);
      writeInts(p, {13, 14});
    });
    MeskP2pIfaceStateChangeData data = earlierState();
    EXPECT_EQ(data.readFromParcel(parcel.get()) == STATUS_OK, c.ok);
    EXPECT_EQ(data.value1, 11);
    EXPECT_EQ(data.value2, 12);
    EXPECT_EQ(data.bytes, c.bytes);
    EXPECT_EQ(data.fixedBytes, c.fixedBytes);
    // value3 follows both arrays. It is 13 only if both were accepted; otherwise reading stopped
    // before it and the earlier 3 stays.
    EXPECT_EQ(data.value3, c.ok ? 13 : 3);
  }
}

// The reader follows its offset past a byte array by the array's own count, padding included:
// whether fixedBytes begins inside the frame depends on it.
TEST_F(RecordsTest, AFrameEndingAfterAByteArrayStopsThere) {
  const int8_t five[] = {1, 2, 3, 4, 5};
  const int8_t six[] = {-1, -2, -3, -4, -5, -6};
  struct Case {
    const char* name;
    int32_t size;  // value1, value2 and five bytes take 4 + 8 + 12 = 24
    bool fixedRead;
  };
  // fixedBytes begins at offset 24. Sizes 24 and 22 end at or before it, so it is skipped; with 25
  // it begins inside the frame and is read whole, up to 36, which puts value3 outside.
  const Case cases[] = {
      {"the frame ends with the array's padding", 24, false},
      {"the frame ends inside the array's padding", 22, false},
      {"the frame ends one byte into fixedBytes", 25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ndk::ScopedAParcel parcel = parcelWith([&](AParcel* p) {
      writeInts(p, {c.size, 11, 12});
      AParcel_writeByteArray(p, five, 5);
      AParcel_writeByteArray(p, six, 6);
      writeInts(p, {13, 14});
    });
    MeskP2pIfaceStateChangeData data = earlierState();
    ASSERT_EQ(data.readFromParcel(parcel.get()), STATUS_OK);
    EXPECT_EQ(data.bytes, std::vector<int8_t>({1, 2, 3, 4, 5}));
    // -1 is the first byte in the parcel, 6 the first one of the earlier state.
    EXPECT_EQ(data.fixedBytes[0], c.fixedRead ? -1 : 6);
    EXPECT_EQ(data.value3, 3);
    // The reader goes to the frame's end even when that lies behind what it has read: after
    // fixedBytes it stands at 36 and returns to 25.
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), c.size);
  }
}

// The frame ends after value2, at 4 + 2 * 4 = 12. Reading it is a success, and the remaining
// fields keep the defaults of a new record.
TEST_F(RecordsTest, AnOlderStateChangeFillsOnlyItsFieldsOfAFreshRecord) {
  ndk::ScopedAParcel parcel = stateChangeFrame([](AParcel*) {});
  MeskP2pIfaceStateChangeData data;
  ASSERT_EQ(data.readFromParcel(parcel.get()), STATUS_OK);
  MeskP2pIfaceStateChangeData expected;
  expected.value1 = 11, expected.value2 = 12;
  EXPECT_EQ(fieldsOf(data), fieldsOf(expected));
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 12);
}

TEST_F(RecordsTest, AnEmptyByteArrayIsWrittenWithCountZeroNotAsNull) {
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(MeskP2pIfaceStateChangeData().writeToParcel(parcel.get()), STATUS_OK);
  AParcel_setDataPosition(parcel.get(), 12);  // size, value1, value2
  // A null array would have -1 here. Count 0 has no bytes after it, so the next int32 is already
  // the count of fixedBytes, 6.
  EXPECT_EQ(readInt(parcel.get()), 0);
  EXPECT_EQ(readInt(parcel.get()), 6);
}

}  // namespace
}  // namespace mesk_test

// Bad input: truncated, forged and oversized parcels fed to every reader,
// bad arguments given to the writers, the allocator contract, and the
// fault-injection points of the parcel functions.
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "binder_testing.h"
#include "parcel_test_util.h"

namespace {

using parcel_test::AllocationLog;
using parcel_test::bytesOf;
using parcel_test::concat;
using parcel_test::le32;
using parcel_test::LoggedArray;
using parcel_test::LoggedString;
using parcel_test::newParcel;
using parcel_test::parcelOf;

// A reader under test: reads one item and reports what its allocator saw.
using Reader = std::function<binder_status_t(const AParcel*, AllocationLog*)>;

// The function under test is a template argument, so one wrapper serves each scalar type. Scalars
// have no allocator, so the log is left untouched and its call count stays at zero.
template <typename T, binder_status_t (*Read)(const AParcel*, T*)>
Reader scalar() {
  return [](const AParcel* parcel, AllocationLog*) {
    T value{};
    return Read(parcel, &value);
  };
}

// `Allocator` has to be spelled out by the caller because the type of `Read` depends on it.
template <typename T, typename Allocator, binder_status_t (*Read)(const AParcel*, void*, Allocator)>
Reader array() {
  return [](const AParcel* parcel, AllocationLog* log) {
    LoggedArray<T> target;
    binder_status_t status = Read(parcel, &target, LoggedArray<T>::allocate);
    *log = target.log;
    // The log is handed over whatever the status is, since the tests look at it mainly after a
    // failed read.
    return status;
  };
}

// Takes one int32 from the parcel and drops it. The target and index are ignored, so only the
// movement through the parcel and the status matter.
binder_status_t readInt32Element(const AParcel* parcel, void*, size_t) {
  int32_t value = 0;
  return AParcel_readInt32(parcel, &value);
}

const Reader kReadString = [](const AParcel* parcel, AllocationLog* log) {
  LoggedString target;
  binder_status_t status = AParcel_readString(parcel, &target, LoggedString::allocate);
  *log = target.log;
  return status;
};
const Reader kReadInt32Array =
    array<int32_t, AParcel_int32ArrayAllocator, AParcel_readInt32Array>();
const Reader kReadInt64Array =
    array<int64_t, AParcel_int64ArrayAllocator, AParcel_readInt64Array>();
const Reader kReadCharArray = array<char16_t, AParcel_charArrayAllocator, AParcel_readCharArray>();
const Reader kReadByteArray = array<int8_t, AParcel_byteArrayAllocator, AParcel_readByteArray>();
// Bool arrays are not read into one buffer: the allocator is told only the count, and the setter
// then stores each value by index. The allocator must therefore have sized `values` before the
// first setter call.
const Reader kReadBoolArray = [](const AParcel* parcel, AllocationLog* log) {
  LoggedArray<int8_t> target;
  binder_status_t status = AParcel_readBoolArray(
      parcel, &target, LoggedArray<int8_t>::allocateCount,
      [](void* data, size_t i, bool v) { static_cast<LoggedArray<int8_t>*>(data)->values[i] = v; });
  *log = target.log;
  return status;
};
// Two callbacks share one target. The first sizes the vector and is logged; the second hands out
// the buffer of one string and is not, so `log.calls` counts only requests for the array itself.
const Reader kReadStringArray = [](const AParcel* parcel, AllocationLog* log) {
  struct Target {
    AllocationLog log;
    std::vector<std::string> values;
  } target;
  binder_status_t status = AParcel_readStringArray(
      parcel, &target,
      [](void* data, int32_t length) {
        auto* t = static_cast<Target*>(data);
        ++t->log.calls;
        t->log.length = length;
        // A null array comes as a negative length, which this vector can't express, so it is
        // refused before the resize, where the cast would make it a huge size.
        if (length < 0) return false;
        t->values.resize(static_cast<size_t>(length));
        return true;
      },
      [](void* data, size_t index, int32_t length, char** buffer) {
        auto* t = static_cast<Target*>(data);
        // A null element arrives here with length -1. The stock allocator refuses it, which is how
        // the StringArrayNullElement row gets STATUS_UNEXPECTED_NULL.
        return ndk::AParcel_stdStringAllocator(&t->values[index], length, buffer);
      });
  *log = target.log;
  return status;
};
const Reader kReadParcelableArray = [](const AParcel* parcel, AllocationLog* log) {
  LoggedArray<int32_t> target;
  binder_status_t status = AParcel_readParcelableArray(
      parcel, &target, LoggedArray<int32_t>::allocateCount, readInt32Element);
  *log = target.log;
  return status;
};
// `status` starts as null, so the delete below has a defined pointer even when the read fails.
// Only the result code is passed on, not the exception in the header.
const Reader kReadStatusHeader = [](const AParcel* parcel, AllocationLog*) {
  AStatus* status = nullptr;
  binder_status_t result = AParcel_readStatusHeader(parcel, &status);
  AStatus_delete(status);
  return result;
};
const Reader kReadFd = [](const AParcel* parcel, AllocationLog*) {
  int fd = -1;
  binder_status_t status = AParcel_readParcelFileDescriptor(parcel, &fd);
  // A descriptor that was read belongs to the caller and is closed here. The initial -1 keeps a
  // failed read from closing anything.
  if (fd >= 0) close(fd);
  return status;
};

// Separates rows where the count itself can be refused from rows where the count is plausible and
// only an element is bad. In the latter the array allocator may already have run.
enum class Allocator { kNeverCalled, kMayBeCalled };

// One row of the table: raw parcel bytes, the reader to run on them and the status it must return.
struct BadInput {
  const char* name;
  std::vector<uint8_t> bytes;
  Reader read;
  binder_status_t expected;
  // The strict case is the default, so a row has to opt out. StringArrayCountPastTheBytes stays
  // strict: it claims 2 strings with only 4 bytes left, and each needs at least a 4-byte count, so
  // the read must fail before any array is sized.
  Allocator allocator = Allocator::kNeverCalled;
};

// Gives a braced list the byte element type, so that odd lengths and single UTF-16 units can be
// placed between the 32-bit words of `le32`.
std::vector<uint8_t> bytes(std::initializer_list<uint8_t> values) { return values; }

// Data that ends too early gives STATUS_NOT_ENOUGH_DATA, while malformed content or a count below
// -1 gives STATUS_BAD_VALUE. Strings count UTF-16 units, then carry a terminator and padding to 4
// bytes: 2 units need 6 bytes, padded to 8. The overflow rows pick counts whose byte size wraps in
// 32 bits: 0x40000001 * 4 becomes 4 and 0x20000001 * 8 becomes 8, both of which would fit in the 8
// bytes that follow. Sizes must therefore be computed in a wider type or checked by division.
const BadInput kBadInputs[] = {
    {"Int32Empty", {}, scalar<int32_t, AParcel_readInt32>(), STATUS_NOT_ENOUGH_DATA},
    {"Int32ThreeBytes", bytes({1, 2, 3}), scalar<int32_t, AParcel_readInt32>(),
     STATUS_NOT_ENOUGH_DATA},
    {"Int64FourBytes", le32({1}), scalar<int64_t, AParcel_readInt64>(), STATUS_NOT_ENOUGH_DATA},
    {"DoubleFourBytes", le32({1}), scalar<double, AParcel_readDouble>(), STATUS_NOT_ENOUGH_DATA},
    {"BoolEmpty", {}, scalar<bool, AParcel_readBool>(), STATUS_NOT_ENOUGH_DATA},
    {"CharEmpty", {}, scalar<char16_t, AParcel_readChar>(), STATUS_NOT_ENOUGH_DATA},
    {"ByteTwoBytes", bytes({1, 0}), scalar<int8_t, AParcel_readByte>(), STATUS_NOT_ENOUGH_DATA},

    {"StringEmpty", {}, kReadString, STATUS_NOT_ENOUGH_DATA},
    {"StringCountMax", le32({INT32_MAX}), kReadString, STATUS_NOT_ENOUGH_DATA},
    {"StringCountPastTheUnits", concat({le32({3}), bytes({'a', 0, 'b', 0})}), kReadString,
     STATUS_NOT_ENOUGH_DATA},
    {"StringWithoutTerminator", concat({le32({2}), bytes({'a', 0, 'b', 0})}), kReadString,
     STATUS_NOT_ENOUGH_DATA},
    {"StringWithoutPadding", concat({le32({2}), bytes({'a', 0, 'b', 0, 0, 0})}), kReadString,
     STATUS_NOT_ENOUGH_DATA},
    {"StringNonZeroTerminator", concat({le32({1}), bytes({'a', 0, 'b', 0})}), kReadString,
     STATUS_BAD_VALUE},
    {"StringLoneHighSurrogate", concat({le32({1}), bytes({0x00, 0xD8, 0, 0})}), kReadString,
     STATUS_BAD_VALUE},
    {"StringLoneLowSurrogate", concat({le32({1}), bytes({0x00, 0xDC, 0, 0})}), kReadString,
     STATUS_BAD_VALUE},
    {"StringSurrogatesReversed", concat({le32({2}), bytes({0x00, 0xDC, 0x00, 0xD8, 0, 0, 0, 0})}),
     kReadString, STATUS_BAD_VALUE},
    {"StringCountBelowNull", le32({-2}), kReadString, STATUS_BAD_VALUE},
    {"StringCountMin", le32({INT32_MIN}), kReadString, STATUS_BAD_VALUE},

    {"ByteArrayEmpty", {}, kReadByteArray, STATUS_NOT_ENOUGH_DATA},
    {"ByteArrayCountMax", le32({INT32_MAX}), kReadByteArray, STATUS_NOT_ENOUGH_DATA},
    {"ByteArrayCountPastTheBytes", concat({le32({5}), bytes({1, 2, 3, 4})}), kReadByteArray,
     STATUS_NOT_ENOUGH_DATA},
    {"ByteArrayWithoutPadding", concat({le32({3}), bytes({1, 2, 3})}), kReadByteArray,
     STATUS_NOT_ENOUGH_DATA},
    {"ByteArrayCountBelowNull", le32({-2}), kReadByteArray, STATUS_BAD_VALUE},
    {"Int32ArrayCountOverflowingInt32Bytes", concat({le32({0x40000001}), le32({1, 2})}),
     kReadInt32Array, STATUS_NOT_ENOUGH_DATA},
    {"Int32ArrayOneShort", le32({3, 1, 2}), kReadInt32Array, STATUS_NOT_ENOUGH_DATA},
    {"Int64ArrayCountOverflowingInt32Bytes", concat({le32({0x20000001}), le32({1, 2})}),
     kReadInt64Array, STATUS_NOT_ENOUGH_DATA},
    {"Int64ArrayOddWords", le32({1, 7}), kReadInt64Array, STATUS_NOT_ENOUGH_DATA},
    {"CharArrayWithoutPadding", concat({le32({3}), bytes({'a', 0, 'b', 0, 'c', 0})}),
     kReadCharArray, STATUS_NOT_ENOUGH_DATA},
    {"BoolArrayCountMax", le32({INT32_MAX, 1}), kReadBoolArray, STATUS_NOT_ENOUGH_DATA},
    {"BoolArrayCountBelowNull", le32({-3}), kReadBoolArray, STATUS_BAD_VALUE},
    {"StringArrayCountPastTheBytes", le32({2, -1}), kReadStringArray, STATUS_NOT_ENOUGH_DATA},
    {"StringArrayCountMax", le32({INT32_MAX}), kReadStringArray, STATUS_NOT_ENOUGH_DATA},
    {"StringArrayBadElement", concat({le32({1, 1}), bytes({0x00, 0xD8, 0, 0})}), kReadStringArray,
     STATUS_BAD_VALUE, Allocator::kMayBeCalled},
    {"StringArrayNullElement", le32({1, -1}), kReadStringArray, STATUS_UNEXPECTED_NULL,
     Allocator::kMayBeCalled},
    {"ParcelableArrayCountMax", le32({INT32_MAX, 0}), kReadParcelableArray, STATUS_NOT_ENOUGH_DATA},
    {"ParcelableArrayCountBelowNull", le32({-5}), kReadParcelableArray, STATUS_BAD_VALUE},
    {"ParcelableArrayElementMissing", le32({2, 1}), kReadParcelableArray, STATUS_NOT_ENOUGH_DATA},

    {"StatusHeaderEmpty", {}, kReadStatusHeader, STATUS_NOT_ENOUGH_DATA},
    {"StatusHeaderMessageMissing", le32({EX_ILLEGAL_ARGUMENT}), kReadStatusHeader,
     STATUS_NOT_ENOUGH_DATA},
    {"StatusHeaderStackTraceMissing", le32({EX_SECURITY, 0, 0}), kReadStatusHeader,
     STATUS_NOT_ENOUGH_DATA},
    {"StatusHeaderServiceCodeMissing", le32({EX_SERVICE_SPECIFIC, 0, 0, 0}), kReadStatusHeader,
     STATUS_NOT_ENOUGH_DATA},
    {"StatusHeaderStackTraceSizeNegative", le32({EX_SECURITY, 0, 0, -8}), kReadStatusHeader,
     STATUS_BAD_VALUE},
    {"StatusHeaderStackTracePastTheEnd", le32({EX_SECURITY, 0, 0, 12, 0}), kReadStatusHeader,
     STATUS_NOT_ENOUGH_DATA},
    {"StatusHeaderForgedTransactionFailed", le32({EX_TRANSACTION_FAILED, 0, 0, 0}),
     kReadStatusHeader, STATUS_BAD_VALUE},
    {"StatusHeaderInvalidMessage",
     concat({le32({EX_SECURITY, 1}), bytes({0, 0xDC, 0, 0}), le32({0})}), kReadStatusHeader,
     STATUS_BAD_VALUE},
    {"ReplyHeaderSizeTooSmall", le32({EX_HAS_REPLY_HEADER, 3}), kReadStatusHeader,
     STATUS_BAD_VALUE},
    {"ReplyHeaderSizeNegative", le32({EX_HAS_REPLY_HEADER, -4}), kReadStatusHeader,
     STATUS_BAD_VALUE},
    {"ReplyHeaderPastTheEnd", le32({EX_HAS_REPLY_HEADER, 12, 0}), kReadStatusHeader,
     STATUS_NOT_ENOUGH_DATA},
    {"ReplyHeaderSizeMissing", le32({EX_HAS_REPLY_HEADER}), kReadStatusHeader,
     STATUS_NOT_ENOUGH_DATA},
    {"NotedAppOpsHeaderTwice",
     le32({EX_HAS_NOTED_APPOPS_REPLY_HEADER, 4, EX_HAS_NOTED_APPOPS_REPLY_HEADER, 4, 0}),
     kReadStatusHeader, STATUS_BAD_VALUE},
    {"NotedAppOpsHeaderThenReplyHeader",
     le32({EX_HAS_NOTED_APPOPS_REPLY_HEADER, 4, EX_HAS_REPLY_HEADER, 4}), kReadStatusHeader,
     STATUS_BAD_VALUE},
    {"NotedAppOpsHeaderWithoutCode", le32({EX_HAS_NOTED_APPOPS_REPLY_HEADER, 8, 0}),
     kReadStatusHeader, STATUS_NOT_ENOUGH_DATA},

    {"FdEmpty", {}, kReadFd, STATUS_NOT_ENOUGH_DATA},
    {"FdForgedObject", le32({BINDER_TYPE_FD, 0, 0, 0, 0, 0}), kReadFd, STATUS_BAD_TYPE},
};

class BadInputTest : public testing::TestWithParam<BadInput> {};

// Runs each row on a parcel holding nothing else. A count comes from the data, so it has to be
// checked against the remaining bytes before it reaches an allocator.
TEST_P(BadInputTest, IsRefusedWithoutAllocatingOrMoving) {
  const BadInput& c = GetParam();
  auto parcel = parcelOf(c.bytes);
  AllocationLog log;
  EXPECT_EQ(c.read(parcel.get(), &log), c.expected);
  if (c.allocator == Allocator::kNeverCalled) {
    EXPECT_EQ(log.calls, 0);
  }
  // The readers consume a count before they find the fault, so they have to put the position back,
  // not merely stop.
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
}

TEST_P(BadInputTest, IsRefusedAfterOtherDataToo) {
  // The same bytes behind an int32 already read: bounds are counted from the
  // position, not from the start.
  const BadInput& c = GetParam();
  // The leading int32 adds 4 readable bytes in front of the bad ones. A reader that compared with
  // the total size would take a truncated item for a complete one.
  auto parcel = parcelOf(concat({le32({42}), c.bytes}));
  int32_t first = 0;
  ASSERT_EQ(AParcel_readInt32(parcel.get(), &first), STATUS_OK);
  AllocationLog log;
  EXPECT_EQ(c.read(parcel.get(), &log), c.expected);
  // A failed read returns to where it began, which is 4 here and not the start of the parcel.
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 4);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, testing::ValuesIn(kBadInputs),
                         [](const testing::TestParamInfo<BadInput>& info) {
                           // The row name becomes part of the test name, so googletest needs it to
                           // be unique within the table and free of spaces and punctuation.
                           return std::string(info.param.name);
                         });

TEST(ParcelAllocator, StringGetsItsUtf8LengthPlusOne) {
  auto parcel = newParcel();
  const std::string text = "h\xC3\xA9llo\xF0\x9F\x98\x80";  // 10 UTF-8 bytes, 7 UTF-16 units
  ASSERT_EQ(AParcel_writeString(parcel.get(), text.data(), static_cast<int32_t>(text.size())),
            STATUS_OK);
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  LoggedString target;
  ASSERT_EQ(AParcel_readString(parcel.get(), &target, LoggedString::allocate), STATUS_OK);
  EXPECT_EQ(target.log.calls, 1);
  // The length counts UTF-8 bytes, although the parcel holds 7 UTF-16 units: 1 + 2 + 3 + 4 bytes
  // for h, the accented e, llo and the emoji make 10, and the terminator makes 11.
  EXPECT_EQ(target.log.length, 11);
  EXPECT_EQ(target.text(), text);
  EXPECT_EQ(target.value.back(), '\0');
}

// Null is an ordinary value to the reader: the allocator hears -1, and because this one accepts
// it, the read succeeds and moves past the 4-byte count.
TEST(ParcelAllocator, NullStringGetsMinusOne) {
  auto parcel = parcelOf(le32({-1}));
  LoggedString target;
  ASSERT_EQ(AParcel_readString(parcel.get(), &target, LoggedString::allocate), STATUS_OK);
  EXPECT_EQ(target.log.calls, 1);
  EXPECT_EQ(target.log.length, -1);
  EXPECT_TRUE(target.isNull);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 4);
}

// Like BadInput, but the bytes are well formed and it is the allocator that says no. There is no
// allocator column because it has to be called for the refusal to happen.
struct Refusal {
  const char* name;
  std::vector<uint8_t> bytes;
  Reader read;
  binder_status_t expected;
};

class RefusalTest : public testing::TestWithParam<Refusal> {};

// The stock allocators refuse null and wrong sizes: a refused null is an
// unexpected null, any other refusal a lack of memory; the position stays.
TEST_P(RefusalTest, FailsTheRead) {
  const Refusal& c = GetParam();
  auto parcel = parcelOf(c.bytes);
  AllocationLog log;
  EXPECT_EQ(c.read(parcel.get(), &log), c.expected);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
}

// Adapts a typed read function to the Reader signature, with a fresh target for each call. The
// function pointer is captured by value, as the returned Reader outlives this call. The log is not
// filled in.
template <typename Target>
Reader refusing(binder_status_t (*read)(const AParcel*, Target*)) {
  return [read](const AParcel* parcel, AllocationLog*) {
    Target target;
    return read(parcel, &target);
  };
}

// ndk::AParcel_readData is overloaded, so its bare name would not tell `refusing` which target to
// use. This wrapper and the similar ones below fix the type, from which `Target` is deduced.
binder_status_t readStdString(const AParcel* parcel, std::string* value) {
  return ndk::AParcel_readData(parcel, value);
}
binder_status_t readStdBytes(const AParcel* parcel, std::vector<uint8_t>* value) {
  return ndk::AParcel_readData(parcel, value);
}
// The allocator accepts a length of 6 and no other, which lets the table test a wrong size as well
// as null.
binder_status_t readSixBytes(const AParcel* parcel, std::array<int8_t, 6>* value) {
  return AParcel_readByteArray(parcel, value, ndk::AParcel_stdArrayAllocator<int8_t, 6>);
}
binder_status_t readStdStrings(const AParcel* parcel, std::vector<std::string>* value) {
  return ndk::AParcel_readData(parcel, value);
}
binder_status_t readStdBools(const AParcel* parcel, std::vector<bool>* value) {
  return ndk::AParcel_readData(parcel, value);
}

// FiveBytesForSix is complete on the wire, 5 bytes and 3 of padding, so the size alone is refused
// and the result is STATUS_NO_MEMORY. NullForSix has the wrong size too, but a negative length is
// reported as null first.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    testing::Values(
        Refusal{"NullString", le32({-1}), refusing(readStdString), STATUS_UNEXPECTED_NULL},
        Refusal{"NullByteArray", le32({-1}), refusing(readStdBytes), STATUS_UNEXPECTED_NULL},
        Refusal{"NullStringArray", le32({-1}), refusing(readStdStrings), STATUS_UNEXPECTED_NULL},
        Refusal{"NullBoolArray", le32({-1}), refusing(readStdBools), STATUS_UNEXPECTED_NULL},
        Refusal{"FiveBytesForSix", concat({le32({5}), bytes({1, 2, 3, 4, 5, 0, 0, 0})}),
                refusing(readSixBytes), STATUS_NO_MEMORY},
        Refusal{"NullForSix", le32({-1}), refusing(readSixBytes), STATUS_UNEXPECTED_NULL}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// With a null pointer the length decides: 0 writes an empty array and -1 a null one. Each is just
// its 4-byte count, and the two must stay distinct when read back.
TEST(ParcelAllocator, ByteArraysEmptyAndNull) {
  auto parcel = newParcel();
  ASSERT_EQ(AParcel_writeByteArray(parcel.get(), nullptr, 0), STATUS_OK);
  ASSERT_EQ(AParcel_writeByteArray(parcel.get(), nullptr, -1), STATUS_OK);
  EXPECT_EQ(bytesOf(parcel.get()), le32({0, -1}));
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  LoggedArray<int8_t> empty;
  ASSERT_EQ(AParcel_readByteArray(parcel.get(), &empty, LoggedArray<int8_t>::allocate), STATUS_OK);
  // The allocator is called for an empty array too, with 0, so the target can tell it from null.
  EXPECT_EQ(empty.log.length, 0);
  EXPECT_FALSE(empty.isNull);
  LoggedArray<int8_t> null;
  ASSERT_EQ(AParcel_readByteArray(parcel.get(), &null, LoggedArray<int8_t>::allocate), STATUS_OK);
  EXPECT_EQ(null.log.length, -1);
  EXPECT_TRUE(null.isNull);
}

// Returning true promises a buffer. When the pointer is still null the reader has nowhere to
// write, so it must fail instead of copying.
TEST(ParcelAllocator, AcceptingWithoutABufferIsNoMemory) {
  auto parcel = parcelOf(le32({1, 7}));
  EXPECT_EQ(AParcel_readInt32Array(parcel.get(), nullptr,
                                   [](void*, int32_t, int32_t** buffer) {
                                     *buffer = nullptr;
                                     return true;
                                   }),
            STATUS_NO_MEMORY);
  // The same bytes are also a one-unit string, U+0007.
  EXPECT_EQ(AParcel_readString(parcel.get(), nullptr,
                               [](void*, int32_t, char** buffer) {
                                 *buffer = nullptr;
                                 return true;
                               }),
            STATUS_NO_MEMORY);
  // The string read above depends on this as well: it finds its count at 0 only because the failed
  // array read went back there.
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
}

// An element reader that logs the indices it is called with and fails at
// `failAt`.
struct ElementLog {
  // Kept in call order, so a skipped, repeated or late index shows up in the comparison.
  std::vector<size_t> indices;
  // No index reaches SIZE_MAX, so by default no element is made to fail.
  size_t failAt = SIZE_MAX;
  // The length given to the allocator, which is -1 for a null array.
  int32_t count = 0;
};

TEST(ParcelableArray, ReaderRunsPerIndexFromZero) {
  // A count of 3 is followed by one int32 per element. Element i holds 10 + i, which ties each
  // value to its index.
  auto parcel = parcelOf(le32({3, 10, 11, 12}));
  ElementLog log;
  ASSERT_EQ(AParcel_readParcelableArray(
                parcel.get(), &log,
                [](void* data, int32_t count) {
                  static_cast<ElementLog*>(data)->count = count;
                  return true;
                },
                [](const AParcel* in, void* data, size_t index) -> binder_status_t {
                  auto* l = static_cast<ElementLog*>(data);
                  l->indices.push_back(index);
                  int32_t value = 0;
                  binder_status_t status = AParcel_readInt32(in, &value);
                  // Index 1 has to find 11, for example. A reader called with the right indices
                  // but at the wrong position would fail here.
                  if (status == STATUS_OK && value != static_cast<int32_t>(10 + index)) {
                    return STATUS_BAD_VALUE;
                  }
                  return status;
                }),
            STATUS_OK);
  EXPECT_EQ(log.count, 3);
  EXPECT_EQ(log.indices, (std::vector<size_t>{0, 1, 2}));
  // The count takes 4 bytes and the three elements 12, which makes 16.
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 16);
}

TEST(ParcelableArray, ElementFailureEndsTheReadAndRestoresThePosition) {
  auto parcel = parcelOf(le32({3, 10, 11, 12}));
  ElementLog log;
  // The second element is made to fail, so one element has been read in full before the error.
  log.failAt = 1;
  EXPECT_EQ(AParcel_readParcelableArray(
                parcel.get(), &log, [](void*, int32_t) { return true; },
                [](const AParcel* in, void* data, size_t index) -> binder_status_t {
                  auto* l = static_cast<ElementLog*>(data);
                  l->indices.push_back(index);
                  int32_t value = 0;
                  binder_status_t status = AParcel_readInt32(in, &value);
                  // The int32 is consumed even at the failing index, so 12 bytes have been passed
                  // when the error is returned. The caller gets this very status, index 2 is not
                  // visited and the position returns to 0.
                  return index == l->failAt ? STATUS_BAD_TYPE : status;
                }),
            STATUS_BAD_TYPE);
  EXPECT_EQ(log.indices, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
}

TEST(ParcelableArray, NullGivesTheAllocatorMinusOne) {
  auto parcel = parcelOf(le32({-1}));
  ElementLog log;
  // Records the count and then refuses it. A refusal at -1 must come out as
  // STATUS_UNEXPECTED_NULL, not as a lack of memory.
  auto allocator = [](void* data, int32_t count) {
    static_cast<ElementLog*>(data)->count = count;
    return false;
  };
  // Reports success if it is ever run, so the expected error can't have come from an element.
  auto reader = [](const AParcel*, void*, size_t) -> binder_status_t { return STATUS_OK; };
  EXPECT_EQ(AParcel_readParcelableArray(parcel.get(), &log, allocator, reader),
            STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(log.count, -1);
}

// Writers given arguments they must refuse; nothing may be written.
struct BadWrite {
  const char* name;
  std::function<binder_status_t(AParcel*)> write;
  binder_status_t expected;
};

// A valid getter for the row with a length of -2, so that the length is the only thing left to
// refuse.
const char* getNothing(const void*, size_t, int32_t* length) {
  *length = 0;
  return "";
}

// Each row has one fault. The invalid strings are an overlong form of NUL, the surrogate U+D800
// encoded as three bytes, and a two-byte character cut after its first byte. For arrays and
// strings -1 is the only negative length with a meaning, so -2 is refused, as is a null pointer
// with a positive length.
const BadWrite kBadWrites[] = {
    {"StringInvalidUtf8", [](AParcel* p) { return AParcel_writeString(p, "a\xC0\x80", 3); },
     STATUS_BAD_VALUE},
    {"StringSurrogateInUtf8", [](AParcel* p) { return AParcel_writeString(p, "\xED\xA0\x80", 3); },
     STATUS_BAD_VALUE},
    {"StringCutInsideASequence", [](AParcel* p) { return AParcel_writeString(p, "\xC3\xA9", 1); },
     STATUS_BAD_VALUE},
    {"StringLengthBelowNull", [](AParcel* p) { return AParcel_writeString(p, "abc", -2); },
     STATUS_BAD_VALUE},
    {"StringNullWithLength", [](AParcel* p) { return AParcel_writeString(p, nullptr, 3); },
     STATUS_BAD_VALUE},
    {"ByteArrayLengthBelowNull",
     [](AParcel* p) {
       const int8_t data[] = {1};
       return AParcel_writeByteArray(p, data, -2);
     },
     STATUS_BAD_VALUE},
    {"ByteArrayNullWithLength", [](AParcel* p) { return AParcel_writeByteArray(p, nullptr, 3); },
     STATUS_BAD_VALUE},
    {"Int64ArrayNullWithLength", [](AParcel* p) { return AParcel_writeInt64Array(p, nullptr, 1); },
     STATUS_BAD_VALUE},
    {"BoolArrayWithoutGetter",
     [](AParcel* p) { return AParcel_writeBoolArray(p, nullptr, 2, nullptr); }, STATUS_BAD_VALUE},
    {"StringArrayLengthBelowNull",
     [](AParcel* p) { return AParcel_writeStringArray(p, nullptr, -2, getNothing); },
     STATUS_BAD_VALUE},
    {"ParcelableArrayWithoutWriter",
     [](AParcel* p) { return AParcel_writeParcelableArray(p, nullptr, 1, nullptr); },
     STATUS_BAD_VALUE},
    {"StatusHeaderOfTransactionFailure",
     [](AParcel* p) {
       // A transaction failure has no form in a status header, so the writer returns the status it
       // carries, STATUS_DEAD_OBJECT, and leaves the parcel alone. The scoped status frees the
       // AStatus afterwards.
       ndk::ScopedAStatus status(AStatus_fromStatus(STATUS_DEAD_OBJECT));
       return AParcel_writeStatusHeader(p, status.get());
     },
     STATUS_DEAD_OBJECT},
    {"StatusHeaderPosingAsReplyHeader",
     [](AParcel* p) {
       // This code marks an extra header in front of the real status, so written as an exception
       // it would make the reader expect a header size next.
       ndk::ScopedAStatus status(AStatus_fromExceptionCode(EX_HAS_REPLY_HEADER));
       return AParcel_writeStatusHeader(p, status.get());
     },
     STATUS_BAD_VALUE},
    {"StatusHeaderNull", [](AParcel* p) { return AParcel_writeStatusHeader(p, nullptr); },
     STATUS_UNEXPECTED_NULL},
    {"FdNull", [](AParcel* p) { return AParcel_writeParcelFileDescriptor(p, -1); },
     STATUS_BAD_VALUE},
};

class BadWriteTest : public testing::TestWithParam<BadWrite> {};

TEST_P(BadWriteTest, IsRefusedAndWritesNothing) {
  auto parcel = newParcel();
  // Starts from a parcel that is not empty, so the checks below also catch a writer that
  // overwrites earlier data or resets the position to 0.
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 1), STATUS_OK);
  EXPECT_EQ(GetParam().write(parcel.get()), GetParam().expected);
  EXPECT_EQ(bytesOf(parcel.get()), le32({1}));
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 4);
}

INSTANTIATE_TEST_SUITE_P(Table, BadWriteTest, testing::ValuesIn(kBadWrites),
                         [](const testing::TestParamInfo<BadWrite>& info) {
                           return std::string(info.param.name);
                         });

// A bad message must not cost the receiver the exception itself. The code is sent with an empty
// string in its place, which is a count of 0 and a terminator padded to 4 bytes, followed by a
// stack trace size of 0.
TEST(ParcelStatusHeader, InvalidUtf8MessageTravelsEmpty) {
  auto parcel = newParcel();
  ndk::ScopedAStatus status(AStatus_fromExceptionCodeWithMessage(EX_SECURITY, "\xFF"));
  ASSERT_EQ(AParcel_writeStatusHeader(parcel.get(), status.get()), STATUS_OK);
  EXPECT_EQ(bytesOf(parcel.get()), concat({le32({EX_SECURITY, 0}), le32({0}), le32({0})}));
}

// Each fault-injection point: an armed call fails with the armed status and
// does nothing; the next call works again.
struct FaultCase {
  // The key under which the fault is armed, so it must match the function's name exactly. The test
  // name is cut from it too.
  const char* function;
  // Has to reach the named function once per run, because the test counts calls and arms the
  // second.
  std::function<binder_status_t(AParcel*)> call;
};

// Lends the parcel as const, so that readers fit the same call signature as writers. It does not
// rewind: the read starts at the current position.
binder_status_t readFirst(AParcel* p, const std::function<binder_status_t(const AParcel*)>& read) {
  return read(p);
}

// Each call must succeed on a parcel of two zero words when no fault strikes. The parcelable array
// row can pass a null writer because with a length of 0 there is no element to write.
const FaultCase kFaults[] = {
    {"AParcel_writeInt32", [](AParcel* p) { return AParcel_writeInt32(p, 1); }},
    {"AParcel_writeUint32", [](AParcel* p) { return AParcel_writeUint32(p, 1); }},
    {"AParcel_writeInt64", [](AParcel* p) { return AParcel_writeInt64(p, 1); }},
    {"AParcel_writeBool", [](AParcel* p) { return AParcel_writeBool(p, true); }},
    {"AParcel_writeString", [](AParcel* p) { return AParcel_writeString(p, "a", 1); }},
    {"AParcel_writeByteArray",
     [](AParcel* p) {
       const int8_t data[] = {1};
       return AParcel_writeByteArray(p, data, 1);
     }},
    {"AParcel_writeStatusHeader",
     [](AParcel* p) {
       ndk::ScopedAStatus ok(AStatus_newOk());
       return AParcel_writeStatusHeader(p, ok.get());
     }},
    {"AParcel_writeParcelableArray",
     [](AParcel* p) { return AParcel_writeParcelableArray(p, nullptr, 0, nullptr); }},
    {"AParcel_readInt32",
     [](AParcel* p) {
       return readFirst(p, [](const AParcel* in) {
         int32_t v;
         return AParcel_readInt32(in, &v);
       });
     }},
    {"AParcel_readBool",
     [](AParcel* p) {
       return readFirst(p, [](const AParcel* in) {
         bool v;
         return AParcel_readBool(in, &v);
       });
     }},
    {"AParcel_readString",
     [](AParcel* p) {
       return readFirst(p, [](const AParcel* in) {
         std::string v;
         return ndk::AParcel_readData(in, &v);
       });
     }},
    {"AParcel_readByteArray",
     [](AParcel* p) {
       return readFirst(p, [](const AParcel* in) {
         std::vector<uint8_t> v;
         return ndk::AParcel_readData(in, &v);
       });
     }},
    {"AParcel_readStatusHeader",
     [](AParcel* p) {
       return readFirst(p, [](const AParcel* in) {
         // The scoped status owns whatever the reader stores through getR, so nothing leaks when
         // the lambda returns.
         ndk::ScopedAStatus status;
         return AParcel_readStatusHeader(in, status.getR());
       });
     }},
    {"AParcel_readParcelableArray",
     [](AParcel* p) {
       return readFirst(p, [](const AParcel* in) {
         LoggedArray<int32_t> v;
         return AParcel_readParcelableArray(in, &v, LoggedArray<int32_t>::allocateCount,
                                            readInt32Element);
       });
     }},
};

class FaultTest : public testing::TestWithParam<FaultCase> {
 protected:
  // Armed faults live outside the fixture. Without this, a test that stopped at a failed assertion
  // would leave its fault armed for a later one.
  void TearDown() override { ABinder_clearFaultsForTesting(); }
};

TEST_P(FaultTest, ArmedCallFailsAndDoesNothing) {
  constexpr binder_status_t kInjected = -1234;
  // A parcel every reader above can read: 0 is an empty string, an empty
  // array, false, and an ok status header.
  auto parcel = parcelOf(le32({0, 0}));
  // Arming the second call gives the sequence success, failure, success, which shows that the
  // fault neither strikes early nor lingers.
  ASSERT_TRUE(ABinder_failNthCallForTesting(GetParam().function, 2, kInjected));
  ASSERT_EQ(GetParam().call(parcel.get()), STATUS_OK);
  // Taken after the first call, since a writer has by then changed the parcel, and only the
  // failing call must leave it alone.
  const std::vector<uint8_t> before = bytesOf(parcel.get());
  // The first call has moved the position. Going back to 0 gives the failing call a known start
  // and lets a reader find the same zeros again.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  EXPECT_EQ(GetParam().call(parcel.get()), kInjected);
  EXPECT_EQ(bytesOf(parcel.get()), before);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
  // Starts at 0 without another rewind, because the failed call left the position there.
  EXPECT_EQ(GetParam().call(parcel.get()), STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(Points, FaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           // Cuts the 8 characters of "AParcel_", so AParcel_writeInt32 is listed
                           // as writeInt32. A new row needs the same prefix, or its test name
                           // comes out wrong.
                           return std::string(info.param.function).substr(8);
                         });

}  // namespace

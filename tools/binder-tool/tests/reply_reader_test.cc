// Replies from anywhere, read as --reply asks: hostile and broken ones are shown as what they
// are (cut short, counts they cannot hold, objects where values were expected).
#include "reply_reader.h"

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mesk_tools {
namespace {

// A word that fails to parse is reported by name, yet its TypeWord is still pushed, so the result
// keeps one entry for each word.
std::vector<TypeWord> types(const std::vector<std::string>& words) {
  std::vector<TypeWord> parsed;
  for (const std::string& word : words) {
    TypeWord type;
    EXPECT_TRUE(parseTypeWord(word, &type)) << word;
    parsed.push_back(type);
  }
  return parsed;
}

binder_status_t refuse(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_UNKNOWN_TRANSACTION;
}

// The class is defined on the first call and shared by the later ones. The binder carries no user
// data: the null argument comes back from the create callback, and the destroy callback has
// nothing to free. The caller owns the returned reference, which the cases hand to an SpAIBinder.
AIBinder* newLocalBinder() {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "test.IReplyObject", [](void* a) { return a; }, [](void*) {}, refuse);
  return AIBinder_new(clazz, nullptr);
}

// One reply and its expected reading: write fills the parcel, read lists the type words to decode
// it with, and name becomes the test's suffix, so it must be unique and alphanumeric.
struct ReplyCase {
  const char* name;
  std::function<void(AParcel*)> write;
  std::vector<std::string> read;
  const char* values;  // the decoded values as JSON
  const char* error;   // part of the error, or "" when none
};

class ReplyReaderTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReaderTest, DecodesOrSaysWhy) {
  ndk::ScopedAParcel reply(AParcel_create());
  GetParam().write(reply.get());
  // Writing leaves the position at the end of the data; without this rewind the decoder would find
  // nothing left to read.
  AParcel_setDataPosition(reply.get(), 0);
  DecodedReply decoded = decodeReply(reply.get(), types(GetParam().read), findObjects(reply.get()));
  // Compared for failing replies too: values decoded before the error are kept. CutShort reads its
  // i32 from bytes 0 to 3, then fails on the i64 at byte 4, and still yields [1].
  EXPECT_EQ(Json::array(decoded.values).dump(), GetParam().values);
  if (GetParam().error[0] == '\0') {
    EXPECT_TRUE(decoded.error.empty()) << decoded.error;
  } else {
    EXPECT_NE(decoded.error.find(GetParam().error), std::string::npos) << decoded.error;
  }
}

// The broken cases forge a header with a plain writeInt32, since a string or an array starts with
// its int32 length or count. Their expected errors name the offending number or the byte where the
// value began.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyReaderTest,
    ::testing::Values(ReplyCase{"Scalars",
                                [](AParcel* p) {
                                  AParcel_writeInt32(p, -7);
                                  // The smallest int64 must come out with all its digits, and the
                                  // float 2.0 below prints as 2. The two fractional types use
                                  // values that binary holds exactly, so the text is predictable.
                                  AParcel_writeInt64(p, INT64_MIN);
                                  AParcel_writeBool(p, true);
                                  AParcel_writeDouble(p, 0.5);
                                  AParcel_writeFloat(p, 2.0f);
                                },
                                {"i32", "i64", "bool", "d", "f"},
                                "[-7,-9223372036854775808,true,0.5,2]",
                                ""},
                      ReplyCase{"StringsAndNull",
                                [](AParcel* p) {
                                  // The length counts bytes, not characters: three letters and a
                                  // two-byte é make 5. The null string below is written with
                                  // length -1 and must read as JSON null, not as an empty string.
                                  AParcel_writeString(p, "caf\xc3\xa9", 5);
                                  AParcel_writeString(p, nullptr, -1);
                                },
                                {"s16", "s16"},
                                "[\"caf\xc3\xa9\",null]",
                                ""},
                      ReplyCase{"Arrays",
                                [](AParcel* p) {
                                  // The array's count, followed by its two elements. The last
                                  // int32, -1, is the count of a second array and stands for a
                                  // null one, whatever the element type.
                                  AParcel_writeInt32(p, 2);
                                  AParcel_writeInt32(p, 10);
                                  AParcel_writeInt32(p, 20);
                                  AParcel_writeInt32(p, -1);
                                },
                                {"i32[]", "s16[]"},
                                "[[10,20],null]",
                                ""},
                      ReplyCase{"CutShort",
                                [](AParcel* p) { AParcel_writeInt32(p, 1); },
                                {"i32", "i64"},
                                "[1]",
                                "i64 at byte 4: the reply ends after 0 more bytes"},
                      ReplyCase{"HugeStringLength",
                                [](AParcel* p) { AParcel_writeInt32(p, 0x7fffffff); },
                                {"s16"},
                                "[]",
                                "a length of 2147483647 code units does not fit the 0 bytes left"},
                      ReplyCase{"NegativeStringLength",
                                [](AParcel* p) { AParcel_writeInt32(p, -5); },
                                {"s16"},
                                "[]",
                                "a length of -5 code units"},
                      ReplyCase{"HugeCount",
                                [](AParcel* p) {
                                  // 2^30 elements of 8 bytes need 2^33 bytes, which wraps to 0 in
                                  // 32-bit arithmetic; the count has to be refused against the 4
                                  // bytes really left.
                                  AParcel_writeInt32(p, 1 << 30);
                                  AParcel_writeInt32(p, 1);
                                },
                                {"i64[]"},
                                "[]",
                                "a count of 1073741824 elements does not fit the 4 bytes left"},
                      ReplyCase{"LoneSurrogate",
                                [](AParcel* p) {
                                  // The length of one code unit. The next int32 supplies that unit
                                  // and its terminator, so the size fits and the refusal has to
                                  // come from the UTF-16 check.
                                  AParcel_writeInt32(p, 1);
                                  AParcel_writeInt32(
                                      p, 0xd800);  // one unit, a lone high surrogate, then 0
                                },
                                {"s16"},
                                "[]",
                                "s16 at byte 0 is not valid UTF-16"},
                      ReplyCase{"ObjectWhereAValueWasExpected",
                                [](AParcel* p) {
                                  // Takes bytes 0 to 3, which puts the object at byte 4. The
                                  // second i32 must be refused there, not filled from the object's
                                  // first word.
                                  AParcel_writeInt32(p, 3);
                                  ndk::SpAIBinder binder(newLocalBinder());
                                  AParcel_writeStrongBinder(p, binder.get());
                                },
                                {"i32", "i32"},
                                "[3]",
                                "a binder object at byte 4 where i32 was expected"},
                      ReplyCase{"ObjectInsideAString",
                                [](AParcel* p) {
                                  // Ten units and a terminator take 22 bytes, padded to 24: just
                                  // the span of the object written next, bytes 4 to 27. The length
                                  // alone would pass, so the decoder must also see that the text
                                  // would cover an object.
                                  AParcel_writeInt32(p, 10);
                                  ndk::SpAIBinder binder(newLocalBinder());
                                  AParcel_writeStrongBinder(p, binder.get());
                                  AParcel_writeInt32(p, 0);
                                  AParcel_writeInt32(p, 0);
                                },
                                {"s16"},
                                "[]",
                                "a binder object at byte 4 where s16 was expected"},
                      ReplyCase{"BinderRead",
                                [](AParcel* p) {
                                  // The binder belongs to this process, hence "remote":false in
                                  // the expected JSON. The null binder after it is a valid value
                                  // and reads as null without an error.
                                  ndk::SpAIBinder binder(newLocalBinder());
                                  AParcel_writeStrongBinder(p, binder.get());
                                  AParcel_writeStrongBinder(p, nullptr);
                                },
                                {"binder", "binder"},
                                R"([{"remote":false,"descriptor":"test.IReplyObject"},null])",
                                ""},
                      ReplyCase{"NoBinderWhereOneWasAsked",
                                [](AParcel* p) { AParcel_writeInt32(p, 9); },
                                {"binder"},
                                "[]",
                                "binder at byte 0 cannot be read"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(ReplyWordsTest, ShowsEveryWordAndTheObjects) {
  ndk::ScopedAParcel reply(AParcel_create());
  AParcel_writeInt32(reply.get(), 0);
  AParcel_writeInt32(reply.get(), 0x1234abcd);
  ndk::SpAIBinder binder(newLocalBinder());
  AParcel_writeStrongBinder(reply.get(), binder.get());
  std::vector<uint32_t> words = replyWords(reply.get());
  // 4 + 4 + 24 + 4 = 36 bytes, so nine words. The assertion stops the test here on a mismatch, as
  // the lines below index rows that need them.
  ASSERT_EQ(words.size(), 9u);  // two words, the 24-byte object and its stability word
  EXPECT_EQ(hexLines(words)[0].rfind("0000: 00000000 1234abcd ", 0), 0u) << hexLines(words)[0];
  // A row holds eight words, 32 bytes, so the ninth word starts a second row labelled with its
  // byte offset in hex, 0020.
  EXPECT_EQ(hexLines(words)[1].rfind("0020: ", 0), 0u);
  std::vector<ReplyObject> objects = findObjects(reply.get());
  ASSERT_EQ(objects.size(), 1u);
  // The two int32 values fill bytes 0 to 7, so the object starts at byte 8.
  EXPECT_EQ(objects[0].offset, 8u);
  EXPECT_STREQ(objects[0].kind, "binder");
}

}  // namespace
}  // namespace mesk_tools

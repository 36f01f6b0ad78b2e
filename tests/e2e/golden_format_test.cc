// The golden file reader: the forms it accepts, what it makes of them, and the lines it refuses.
#include "golden_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mesk_e2e {
namespace {

// Parses short golden texts and checks the result against bytes and fields spelled out by hand,
// then compares an expected transaction with a seen one. The encoding tests go through this
// helper, which puts an action line and a reply header before the body and hands back the bytes of
// that one transaction. The other tests call parseGolden or goldenMismatch directly, since they
// look at headers, errors and differences.
std::vector<int> bytesOf(const std::string& body) {
  GoldenCase golden;
  std::string error;
  EXPECT_TRUE(parseGolden("action a\nreply client flags 0 objects 0\n" + body, &golden, &error))
      << error;
  // An empty list stands in when parsing gave no transaction, so a failed parse is reported above
  // without indexing an empty vector.
  return golden.transactions.empty() ? std::vector<int>{} : golden.transactions[0].bytes;
}

// "a" takes 4 bytes of count, 2 of unit and 2 of terminator, 8 in all and no padding; "ab" comes
// to 10 and gets two zero bytes to reach 12. The count is in UTF-16 units, so U+1F4F6 counts as 2:
// the surrogates d83d and dcf6, each with its low byte first.
TEST(GoldenFormatTest, Str16IsCountUnitsTerminatorAndPadding) {
  const struct {
    const char* body;
    const char* hex;
  } cases[] = {
      {R"(str16 "")", "00000000 00000000"},
      {R"(str16 "a")", "01000000 61000000"},
      {R"(str16 "ab")", "02000000 61006200 00000000"},
      {R"(str16 "abc")", "03000000 61006200 63000000"},
      {R"(str16 "h\u{E9}")", "02000000 6800e900 00000000"},
      {R"(str16 "\u{1F4F6}")", "02000000 3dd8f6dc 00000000"},
      {R"(str16 "q\"\\")", "03000000 71002200 5c000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytesOf(c.body), bytesOf(c.hex)) << c.body;
  }
}

// The 26 characters give the count 1a. With 4 + 52 + 2 = 58 bytes, the closing 00000000 is the
// terminator plus two bytes of padding.
TEST(GoldenFormatTest, Str16OfADescriptorEqualsItsBytesWrittenOut) {
  EXPECT_EQ(bytesOf(R"(str16 "android.os.IServiceManager")"),
            bytesOf("1a000000 61006e00 64007200 6f006900 64002e00 6f007300 2e004900 53006500"
                    "72007600 69006300 65004d00 61006e00 61006700 65007200 00000000"));
}

TEST(GoldenFormatTest, HeadersCommentsAndWildcards) {
  GoldenCase golden;
  std::string error;
  ASSERT_TRUE(parseGolden(R"(# a call
action doIntCommand
transaction client code 0xffffff flags 0x11 objects 1   # the request
  01 0203 ??ff  # grouping is free
reply service flags 8 objects 0
  b6ffffff
)",
                          &golden, &error))
      << error;
  EXPECT_EQ(golden.action, "doIntCommand");
  // Both transactions are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(golden.transactions.size(), 2u);
  EXPECT_FALSE(golden.transactions[0].reply);
  EXPECT_EQ(golden.transactions[0].sender, "client");
  EXPECT_EQ(golden.transactions[0].code, 0xffffffu);
  EXPECT_EQ(golden.transactions[0].flags, 0x11u);
  EXPECT_EQ(golden.transactions[0].objects, 1u);
  EXPECT_EQ(golden.transactions[0].bytes, (std::vector<int>{1, 2, 3, kAnyByte, 0xff}));
  EXPECT_TRUE(golden.transactions[1].reply);
  EXPECT_EQ(golden.transactions[1].sender, "service");
  EXPECT_EQ(golden.transactions[1].flags, 8u);
}

TEST(GoldenFormatTest, RefusesWhatIsNotAGoldenFile) {
  const char* texts[] = {
      "",                                                         // no action
      "action a\naction b\n",                                     // two actions
      "action a\n00000000\n",                                     // bytes before any transaction
      "action a\nreply client flags 0\n",                         // no object count
      "action a\ntransaction client flags 0 objects 0\n",         // a request without its code
      "action a\nreply client flags 0 objects 0 extra 1\n",       // an unknown field
      "action a\nreply client flags -1 objects 0\n",              // a negative number
      "action a\nreply client flags 0 objects 0\n 123\n",         // half a byte
      "action a\nreply client flags 0 objects 0\n zz\n",          // not hex
      "action a\nreply client flags 0 objects 0\n str16 abc\n",   // an unquoted string
      "action a\nreply client flags 0 objects 0\n str16 \"ab\n",  // an unterminated string
  };
  for (const char* text : texts) {
    GoldenCase golden;
    std::string error;
    EXPECT_FALSE(parseGolden(text, &golden, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(GoldenFormatTest, MismatchNamesTheDifferingWord) {
  GoldenTransaction want;
  want.reply = true;
  want.sender = "service";
  want.bytes = {0, 0, 0, 0, kAnyByte, 0, 0, 0};
  SeenTransaction got;
  got.reply = true;
  got.sender = "service";
  got.bytes = {0, 0, 0, 0, 9, 0, 0, 0};
  EXPECT_EQ(goldenMismatch({want}, {got}), "") << "a wildcard matches any byte";
  // Byte 0 now conflicts with a fixed 0, not with the wildcard at index 4, so the arrow belongs
  // beside the first four-byte word.
  got.bytes[0] = 1;
  std::string mismatch = goldenMismatch({want}, {got});
  EXPECT_NE(mismatch.find("01000000  <--"), std::string::npos) << mismatch;
  EXPECT_NE(goldenMismatch({want}, {}).find("expected 1 transactions"), std::string::npos);
  // With the bytes matching again, flags 8 against the default 0 is the one difference left.
  got.bytes[0] = 0;
  got.flags = 8;
  EXPECT_NE(goldenMismatch({want}, {got}), "") << "flags differ";
}

}  // namespace
}  // namespace mesk_e2e

// Quoting of peer-supplied strings: text stays readable, nothing that steers a terminal gets
// through unescaped.
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mesk_tools {
namespace {

struct QuoteCase {
  const char* name;
  // A std::string rather than a C string, so that a case can hold a null byte: NulInside passes
  // its length, 3, explicitly.
  std::string text;
  std::string shown;
};

class QuotedTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedTest, Shows) { EXPECT_EQ(quoted(GetParam().text), GetParam().shown); }

// A refused character is escaped byte by byte: the override e2 80 ae is valid UTF-8, yet shows as
// three \x groups. Some literals are split because a hex escape runs on while hex digits follow,
// so \xae and b have to stand in separate pieces.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedTest,
    ::testing::Values(QuoteCase{"Empty", "", "\"\""},
                      QuoteCase{"Ascii", "wlan0 up", "\"wlan0 up\""},
                      QuoteCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      QuoteCase{"NewlineAndTab", "a\nb\tc", "\"a\\nb\\tc\""},
                      QuoteCase{"EscapeSequence", "\x1b[2J", "\"\\x1b[2J\""},
                      QuoteCase{"NulInside", std::string("a\0b", 3), "\"a\\x00b\""},
                      QuoteCase{"Delete", "\x7f", "\"\\x7f\""},
                      QuoteCase{"TwoToFourByteUtf8", "Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x9a\x80",
                                "\"Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x9a\x80\""},
                      // U+009B is a one-character CSI for terminals that take C1 controls.
                      QuoteCase{"C1Control",
                                "\xc2\x9b"
                                "2J",
                                "\"\\xc2\\x9b2J\""},
                      QuoteCase{"RightToLeftOverride",
                                "a\xe2\x80\xae"
                                "b",
                                "\"a\\xe2\\x80\\xaeb\""},
                      QuoteCase{"OverlongSlash", "\xc0\xaf", "\"\\xc0\\xaf\""},
                      QuoteCase{"OverlongThreeBytes", "\xe0\x80\xaf", "\"\\xe0\\x80\\xaf\""},
                      QuoteCase{"Surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
                      QuoteCase{"PastU10FFFF", "\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},
                      QuoteCase{"TruncatedAtEnd", "ok\xe2\x98", "\"ok\\xe2\\x98\""},
                      QuoteCase{"LoneContinuation",
                                "\x80"
                                "a",
                                "\"\\x80a\""}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return info.param.name; });

struct Utf8Case {
  const char* name;
  std::string text;
  bool utf8;
  // Compared only when `utf8` is false; the valid cases leave it 0.
  size_t badOffset;
};

class IsUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(IsUtf8Test, FindsTheFirstBadByte) {
  // A value that no case expects, so a refusal that forgets to write the offset cannot pass for
  // one that wrote 0.
  size_t offset = 12345;
  EXPECT_EQ(isUtf8(GetParam().text, &offset), GetParam().utf8);
  if (!GetParam().utf8) {
    EXPECT_EQ(offset, GetParam().badOffset);
  }
}

// The offset is where the bad sequence starts, not where it breaks: in CutShort, o and k take 0
// and 1, and the answer is 2 although e2 98 is a good beginning. In Latin1Byte, e9 announces three
// bytes but the text ends after it, so the answer is 3.
INSTANTIATE_TEST_SUITE_P(Cases, IsUtf8Test,
                         ::testing::Values(Utf8Case{"Empty", "", true, 0},
                                           Utf8Case{"Ascii", "STATE", true, 0},
                                           Utf8Case{"FourBytes", "a\xf0\x9f\x9a\x80", true, 0},
                                           Utf8Case{"Latin1Byte", "caf\xe9", false, 3},
                                           Utf8Case{"Overlong", "ab\xc0\xaf", false, 2},
                                           Utf8Case{"Surrogate", "\xed\xa0\x80", false, 0},
                                           Utf8Case{"CutShort", "ok\xe2\x98", false, 2}),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) {
                           return info.param.name;
                         });

// An empty text gets quotes, since bare it would not be visible at all. The last case is quoted
// only for its bytes beyond ASCII, and they stay raw inside the quotes.
TEST(ShownTest, PlainWordsStayBareEverythingElseIsQuoted) {
  EXPECT_EQ(shown("android.os.IServiceManager"), "android.os.IServiceManager");
  EXPECT_EQ(shown(""), "\"\"");
  EXPECT_EQ(shown("two words"), "\"two words\"");
  EXPECT_EQ(shown("\x1b[2J"), "\"\\x1b[2J\"");
  EXPECT_EQ(shown("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

}  // namespace
}  // namespace mesk_tools

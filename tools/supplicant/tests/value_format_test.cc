// Quoting of peer-supplied strings: text stays readable, nothing that steers a terminal gets
// through unescaped.
#include "value_format.h"

#include <gtest/gtest.h>

#include <string>

namespace mesk_tools {
namespace {

// Feeds strings to quoted() and compares the complete result, including the surrounding quotes.
// Printable ASCII and well-formed multi-byte characters come through as they are, while control
// characters, direction overrides and malformed UTF-8 come out as escapes, byte by byte.
struct QuoteCase {
  // Becomes the last part of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  // A std::string, since a C string would end at the zero byte in the NulInside case.
  std::string text;
  std::string shown;
};

class QuotedTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedTest, Shows) { EXPECT_EQ(quoted(GetParam().text), GetParam().shown); }

// Some inputs are split into two literals because a hex escape takes in every hex digit that
// follows: "\x9b2J" would be read as \x9b2. In TruncatedAtEnd, "ok" stays readable and only the
// two bytes of the unfinished character are escaped.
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

}  // namespace
}  // namespace mesk_tools

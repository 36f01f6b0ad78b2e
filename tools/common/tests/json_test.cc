// JSON as the tools write and read it: what they print must parse back the same, what a trace
// file or a peer hands them is checked, never trusted.
#include "json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace mesk_tools {
namespace {

struct RoundTrip {
  const char* name;
  const char* text;  // compact, as dump() writes it
};

class JsonRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// The texts must match byte for byte, so a case has to be written exactly as dump() would write
// it, without spaces between tokens.
TEST_P(JsonRoundTripTest, ParsesAndDumpsTheSameText) {
  Json value;
  std::string error;
  ASSERT_TRUE(Json::parse(GetParam().text, &value, &error)) << error;
  EXPECT_EQ(value.dump(), GetParam().text);
}

// The lambda names each test after its case, so names must be unique and hold only letters, digits
// and underscores. Int64Extremes would not survive a detour through double, which has 53 bits of
// precision.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRoundTripTest,
    ::testing::Values(RoundTrip{"Scalars", R"([null,true,false,0,-1,2.5,"x"])"},
                      RoundTrip{"Int64Extremes", R"([9223372036854775807,-9223372036854775808])"},
                      RoundTrip{"Fraction", R"([12345678.125,1e-07])"},
                      RoundTrip{"KeysKeepTheirOrder", R"({"z":1,"a":{"y":[],"b":{}}})"},
                      RoundTrip{"Escapes", R"(["a\"b\\c\n\t\u0001\u007f"])"},
                      RoundTrip{"Utf8StaysRaw", "[\"caf\xc3\xa9 \xf0\x9f\x9a\x80\"]"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

struct BadText {
  const char* name;
  // A std::string, since the nesting case is built at run time.
  std::string text;
};

class JsonRefusesTest : public ::testing::TestWithParam<BadText> {};

TEST_P(JsonRefusesTest, SaysWhereAndKeepsTheOldValue) {
  // 7 is a marker: if a refused parse touched its output, the last check would see another value.
  Json value(7);
  std::string error;
  EXPECT_FALSE(Json::parse(GetParam().text, &value, &error));
  EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
  EXPECT_EQ(value.asInt(), 7);
}

// TooDeep has balanced brackets, two levels past kMaxDepth, so depth is the only reason to refuse
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRefusesTest,
    ::testing::Values(BadText{"Empty", ""}, BadText{"Truncated", R"({"traceEvents":[{"a":1},)"},
                      BadText{"TrailingComma", "[1,]"}, BadText{"TextAfter", "[1] x"},
                      BadText{"BareWord", "[nope]"}, BadText{"LeadingZero", "[01]"},
                      BadText{"UnclosedString", "[\"abc"},
                      BadText{"ControlInString", std::string("[\"a\nb\"]")},
                      BadText{"LoneSurrogate", R"(["\udc00"])"},
                      BadText{"HalfPair", R"(["\ud800x"])"}, BadText{"NotUtf8", "[\"\xff\"]"},
                      BadText{"TooDeep", std::string(Json::kMaxDepth + 2, '[') +
                                             std::string(Json::kMaxDepth + 2, ']')}),
    [](const ::testing::TestParamInfo<BadText>& info) { return info.param.name; });

TEST(JsonTest, SurrogatePairEscapeBecomesOneCharacter) {
  Json value;
  // The halves join as 0x10000 + 0x3d * 0x400 + 0x280 = U+1F680, which is f0 9f 9a 80 in UTF-8.
  // The null error pointer covers a caller that wants no message.
  ASSERT_TRUE(Json::parse(R"("\ud83d\ude80")", &value, nullptr));
  EXPECT_EQ(value.asString(), "\xf0\x9f\x9a\x80");
}

// Three bad bytes give three U+FFFD (ef bf bd): ff, then c0 and af one by one. The literal is
// split after \xff because the b would otherwise be read as another hex digit.
TEST(JsonTest, BytesThatAreNotUtf8AreReplacedNotPassedOn) {
  EXPECT_EQ(Json(std::string("a\xff"
                             "b\xc0\xaf"))
                .dump(),
            "\"a\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd\"");
}

// set() replaces a member in place and appends a new one: `code` becomes 1 but stays second, and
// `reply` comes last. A missing key is a null value through get() and a null pointer through
// find().
TEST(JsonTest, BuildsAndFindsMembers) {
  Json call = Json::object({{"name", "svc"}, {"code", 16777215u}});
  call.set("reply", Json::array({Json(2), Json(nullptr)}));
  call.set("code", 1);
  EXPECT_EQ(call.dump(), R"({"name":"svc","code":1,"reply":[2,null]})");
  EXPECT_EQ(call.get("name").asString(), "svc");
  EXPECT_TRUE(call.get("missing").isNull());
  EXPECT_EQ(call.find("missing"), nullptr);
  EXPECT_EQ(Json(std::numeric_limits<double>::infinity()).dump(), "null");
}

}  // namespace
}  // namespace mesk_tools

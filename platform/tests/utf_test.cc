// UTF-8 <-> UTF-16 conversions: every code point both ways, the invalid
// forms each side must refuse, and the same at every place of the blocks the
// ASCII fast paths take (16 with SSE2, 8 in the portable code) and of the steps
// of each vector path this CPU runs (16, 32 or 64 bytes), each on its own.
#include "utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utf_test_util.h"

namespace {

using utf_test::littleEndian;
using utf_test::referenceUtf16;
using utf_test::referenceUtf8;
using utf_test::runnablePaths;
using utf_test::UsingPaths;

using binder::internal::convertUtf16LeToUtf8;
using binder::internal::convertUtf8ToUtf16Le;
using binder::internal::utf16LengthOfUtf8;
using binder::internal::utf16LeToUtf8;
using binder::internal::utf8LengthOfUtf16Le;
using binder::internal::utf8ToUtf16Le;

// Tests the conversions between UTF-8 and little-endian UTF-16 against reference encoders, in two
// forms: a length call that validates and measures followed by a call that fills the buffer, and a
// one-pass call that validates and writes together. Valid input covers all code points and mixed
// runs of text; invalid input comes from two tables of malformed sequences. Where the place within
// a block matters, the tests repeat for each vector path this CPU can run, selected through a
// UsingPaths object. Surrogates, 0xD800 to 0xDFFF, are skipped as code points because well-formed
// UTF-8 and UTF-16 cannot encode them singly.
bool isSurrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

TEST(Utf, EveryCodePointRoundTrips) {
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (isSurrogate(cp)) continue;
    const std::string utf8 = referenceUtf8(cp);
    const std::vector<uint8_t> utf16 = littleEndian(referenceUtf16(cp));

    size_t units = 0;
    ASSERT_TRUE(utf16LengthOfUtf8(utf8.data(), utf8.size(), &units)) << std::hex << cp;
    // The length counts 16-bit units, not bytes: U+1F600 gives 2 units and so 4 bytes.
    ASSERT_EQ(units * 2, utf16.size()) << std::hex << cp;
    std::vector<uint8_t> encoded(utf16.size());
    // Takes the unit count from the length call, so it has to come after it and only for text that
    // call accepted.
    utf8ToUtf16Le(utf8.data(), utf8.size(), units, encoded.data());
    ASSERT_EQ(encoded, utf16) << std::hex << cp;

    size_t bytes = 0;
    ASSERT_TRUE(utf8LengthOfUtf16Le(utf16.data(), units, &bytes)) << std::hex << cp;
    ASSERT_EQ(bytes, utf8.size()) << std::hex << cp;
    // The string gets its full size first because the conversion writes into its storage and
    // cannot grow it.
    std::string decoded(bytes, '\0');
    utf16LeToUtf8(utf16.data(), units, bytes, &decoded[0]);
    ASSERT_EQ(decoded, utf8) << std::hex << cp;

    std::vector<uint8_t> onePass(utf16.size());
    ASSERT_TRUE(convertUtf8ToUtf16Le(utf8.data(), utf8.size(), onePass.data(), &units));
    ASSERT_EQ(onePass, utf16) << std::hex << cp;
    std::string onePassBack(utf8.size(), '\0');
    ASSERT_TRUE(convertUtf16LeToUtf8(utf16.data(), units, &onePassBack[0], &bytes));
    ASSERT_EQ(onePassBack, utf8) << std::hex << cp;
  }
}

TEST(Utf, MixedStringConvertsBothWays) {
  // Holds one sequence of each length from 1 to 4 bytes plus a closing letter: 11 bytes become 6
  // units, as only the 4-byte sequence needs a surrogate pair.
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  const std::vector<uint8_t> utf16 = littleEndian({0x0061, 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0x007A});
  size_t units = 0;
  ASSERT_TRUE(utf16LengthOfUtf8(utf8.data(), utf8.size(), &units));
  EXPECT_EQ(units, 6u);
  std::vector<uint8_t> encoded(units * 2);
  utf8ToUtf16Le(utf8.data(), utf8.size(), units, encoded.data());
  EXPECT_EQ(encoded, utf16);
  size_t bytes = 0;
  ASSERT_TRUE(utf8LengthOfUtf16Le(utf16.data(), units, &bytes));
  std::string decoded(bytes, '\0');
  utf16LeToUtf8(utf16.data(), units, bytes, &decoded[0]);
  EXPECT_EQ(decoded, utf8);
}

TEST(Utf, EmptyIsValidBothWays) {
  // Starts at a wrong value so that a call returning true without storing the length is caught.
  size_t length = 99;
  EXPECT_TRUE(utf16LengthOfUtf8("", 0, &length));
  EXPECT_EQ(length, 0u);
  length = 99;
  // With a count of zero a null pointer is valid input.
  EXPECT_TRUE(utf8LengthOfUtf16Le(nullptr, 0, &length));
  EXPECT_EQ(length, 0u);
}

struct InvalidUtf8 {
  const char* what;
  // Built from a literal, so a form with a zero byte in it would need an explicit length or it
  // would be cut there.
  std::string bytes;
};

class InvalidUtf8Test : public testing::TestWithParam<InvalidUtf8> {};

TEST_P(InvalidUtf8Test, IsRefused) {
  const std::string& bytes = GetParam().bytes;
  size_t units = 0;
  // The form stands alone here, so a truncated one really ends with the input; in the embedded
  // text below, a 'z' follows it instead.
  EXPECT_FALSE(utf16LengthOfUtf8(bytes.data(), bytes.size(), &units));
  // Also when valid text surrounds it, at every place of a block or step and just behind runs of
  // whole blocks, and with enough text after it for the widest step.
  std::vector<uint8_t> out;
  for (const utf_test::VectorPaths& paths : runnablePaths()) {
    // Named so that it lives to the end of the loop body; a bare temporary would be destroyed
    // before the conversions run.
    UsingPaths using_(paths.paths);
    // Going to 72 puts the form at every offset of a 64-byte step and also just behind a full one.
    for (size_t before = 0; before <= 72; ++before) {
      SCOPED_TRACE(testing::Message() << paths.name << " after " << before);
      // The 140 letters behind the form exceed two 64-byte steps, so a wide step can still load
      // the bytes around the form.
      const std::string embedded = std::string(before, 'a') + bytes + std::string(140, 'z');
      EXPECT_FALSE(utf16LengthOfUtf8(embedded.data(), embedded.size(), &units));
      // Two bytes of output per input byte is the worst case, reached by ASCII; a 4-byte sequence
      // yields only 4 bytes.
      out.assign(2 * embedded.size(), 0);
      EXPECT_FALSE(convertUtf8ToUtf16Le(embedded.data(), embedded.size(), out.data(), &units));
    }
  }
}

// The forms break different rules: sequences longer than needed (E0 9F BF is U+07FF, which fits in
// two bytes), encoded surrogates (ED A0 80 is U+D800), values above U+10FFFF (F4 90 80 80 is
// U+110000), bytes that cannot lead, and sequences cut short or continued by a byte outside 80 to
// BF.
INSTANTIATE_TEST_SUITE_P(
    Forms, InvalidUtf8Test,
    testing::Values(
        InvalidUtf8{"OverlongNul", "\xC0\x80"}, InvalidUtf8{"OverlongTwoByte", "\xC1\xBF"},
        InvalidUtf8{"OverlongThreeByte", "\xE0\x80\x80"},
        InvalidUtf8{"OverlongThreeByteHigh", "\xE0\x9F\xBF"},
        InvalidUtf8{"OverlongFourByte", "\xF0\x8F\xBF\xBF"},
        InvalidUtf8{"HighSurrogate", "\xED\xA0\x80"}, InvalidUtf8{"LowSurrogate", "\xED\xBF\xBF"},
        InvalidUtf8{"EncodedSurrogatePair", "\xED\xA0\xBD\xED\xB8\x80"},
        InvalidUtf8{"PastMaxCodePoint", "\xF4\x90\x80\x80"},
        InvalidUtf8{"LeadF5", "\xF5\x80\x80\x80"}, InvalidUtf8{"LeadFF", "\xFF"},
        InvalidUtf8{"FiveByteForm", "\xF8\x88\x80\x80\x80"},
        InvalidUtf8{"LoneContinuation", "\x80"}, InvalidUtf8{"TruncatedTwoByte", "\xC3"},
        InvalidUtf8{"TruncatedThreeByte", "\xE2\x82"},
        InvalidUtf8{"TruncatedFourByte", "\xF0\x9F\x98"}, InvalidUtf8{"BadSecondByte", "\xC3\x41"},
        InvalidUtf8{"BadThirdByte", "\xE2\x82\x41"},
        InvalidUtf8{"BadFourthByte", "\xF0\x9F\x98\x41"}),
    [](const testing::TestParamInfo<InvalidUtf8>& info) { return std::string(info.param.what); });

TEST(Utf, TruncatedSequenceAtTheVeryEndIsRefused) {
  // The length passed ends inside the sequence although the bytes go on,
  // also behind whole blocks of ASCII and steps of the vector paths.
  for (const utf_test::VectorPaths& paths : runnablePaths()) {
    UsingPaths using_(paths.paths);
    // The counts gather around multiples of 8, 16, 32 and 64, so the cut sequence falls just
    // before, on or just after a block edge.
    for (size_t before : {0, 7, 8, 15, 16, 31, 32, 33, 63, 64, 65, 66, 127, 128, 129}) {
      SCOPED_TRACE(testing::Message() << paths.name << " after " << before);
      const std::string bytes = std::string(before, 'a') + "\xE2\x82\xAC";
      std::vector<uint8_t> out(2 * bytes.size());
      size_t units = 0;
      // The missing byte 0xAC is in memory right behind the given length, so code that reads past
      // the length would accept the text.
      EXPECT_FALSE(utf16LengthOfUtf8(bytes.data(), bytes.size() - 1, &units));
      EXPECT_FALSE(convertUtf8ToUtf16Le(bytes.data(), bytes.size() - 1, out.data(), &units));
      // The same bytes at full length must pass, which shows that the refusal came from the length
      // alone.
      EXPECT_TRUE(utf16LengthOfUtf8(bytes.data(), bytes.size(), &units));
      EXPECT_TRUE(convertUtf8ToUtf16Le(bytes.data(), bytes.size(), out.data(), &units));
      // The three-byte sequence is U+20AC, a single unit: 16 letters before it give 17.
      EXPECT_EQ(units, before + 1);
    }
  }
}

struct InvalidUtf16 {
  const char* what;
  std::vector<uint16_t> units;
};

class InvalidUtf16Test : public testing::TestWithParam<InvalidUtf16> {};

TEST_P(InvalidUtf16Test, IsRefused) {
  const std::vector<uint8_t> bytes = littleEndian(GetParam().units);
  size_t length = 0;
  EXPECT_FALSE(utf8LengthOfUtf16Le(bytes.data(), GetParam().units.size(), &length));
  // Also at every place of a block or step and just behind runs of whole blocks, and with enough
  // text after it for the widest step.
  std::string out;
  for (const utf_test::VectorPaths& paths : runnablePaths()) {
    UsingPaths using_(paths.paths);
    // Counted in units of 2 bytes: a 64-byte step holds 32 units, so 40 covers every offset in it
    // and a few places behind.
    for (size_t before = 0; before <= 40; ++before) {
      SCOPED_TRACE(testing::Message() << paths.name << " after " << before);
      std::vector<uint16_t> units(before, 'a');
      units.insert(units.end(), GetParam().units.begin(), GetParam().units.end());
      // 72 units are 144 bytes, again more than two of the widest steps.
      units.insert(units.end(), 72, 'z');
      const std::vector<uint8_t> embedded = littleEndian(units);
      EXPECT_FALSE(utf8LengthOfUtf16Le(embedded.data(), units.size(), &length));
      // A unit needs at most 3 bytes of UTF-8; a surrogate pair takes 4 for its two units.
      out.assign(3 * units.size(), '\0');
      EXPECT_FALSE(convertUtf16LeToUtf8(embedded.data(), units.size(), &out[0], &length));
    }
  }
}

// In TwoHighsThenLow the last two units form a valid pair, so the refusal must come from the first
// one. LoneHighAtEnd ends the input only in the check of the bare form; embedded, a 'z' follows
// its high surrogate.
INSTANTIATE_TEST_SUITE_P(Forms, InvalidUtf16Test,
                         testing::Values(InvalidUtf16{"LoneHighAtEnd", {0x0041, 0xD800}},
                                         InvalidUtf16{"HighThenLetter", {0xD800, 0x0041}},
                                         InvalidUtf16{"LoneLow", {0xDC00}},
                                         InvalidUtf16{"LowThenHigh", {0xDC00, 0xD800}},
                                         InvalidUtf16{"TwoHighsThenLow", {0xD800, 0xD800, 0xDC00}}),
                         [](const testing::TestParamInfo<InvalidUtf16>& info) {
                           return std::string(info.param.what);
                         });

// Runs of ASCII of every length up to a few blocks, and of lengths about the
// steps of the vector paths, with one other code point at every place among
// them, through every function, against the reference encoders. The one-pass
// conversions write nothing past their room (2 bytes a byte of UTF-8, 3 a unit
// of UTF-16), the measured ones nothing past their result.
TEST(Utf, EveryPlaceOfABlockConvertsBothWays) {
  // The values sit at the edges where the encoded length changes (0x7FF to 0x800, 0xFFFF to
  // 0x10000) and beside the surrogate range. 0x7FFF and 0x8000 straddle the top bit of a unit,
  // where a signed 16-bit comparison would reverse their order.
  const uint32_t kOthers[] = {0x80,   0xE9,   0x7FF,  0x800,   0x7FFF,  0x8000,
                              0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x1F680, 0x10FFFF};
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 48; ++length) lengths.push_back(length);
  for (size_t length : {62, 63, 64, 65, 66, 67, 95, 96, 97, 127, 128, 129, 130}) {
    lengths.push_back(length);
  }
  constexpr uint8_t kUntouched = 0xA5;
  constexpr size_t kGuard = 8;
  for (const utf_test::VectorPaths& paths : runnablePaths()) {
    UsingPaths using_(paths.paths);
    for (uint32_t other : kOthers) {
      for (size_t length : lengths) {
        // When at equals length, no position matches and the text is pure ASCII.
        for (size_t at = 0; at <= length; ++at) {
          SCOPED_TRACE(testing::Message() << paths.name << " " << std::hex << other << std::dec
                                          << " at " << at << " of " << length);
          std::string utf8;
          std::vector<uint16_t> units16;
          for (size_t i = 0; i < length; ++i) {
            // The letters cycle through the alphabet so that output shifted or swapped within a
            // block shows; a run of one letter would hide it.
            const uint32_t cp = i == at ? other : 'a' + i % 26;
            utf8 += referenceUtf8(cp);
            for (uint16_t unit : referenceUtf16(cp)) units16.push_back(unit);
          }
          const std::vector<uint8_t> utf16 = littleEndian(units16);
          const std::vector<uint8_t> guard(kGuard, kUntouched);

          const size_t room16 = 2 * utf8.size();
          std::vector<uint8_t> encoded(room16 + kGuard, kUntouched);
          size_t units = 0;
          ASSERT_TRUE(convertUtf8ToUtf16Le(utf8.data(), utf8.size(), encoded.data(), &units));
          ASSERT_EQ(units, units16.size());
          ASSERT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.begin() + 2 * units), utf16);
          // Only the bytes past the worst-case room must stay untouched. For U+0800 alone the room
          // is 6 bytes and the result 2, and the 4 between may hold anything.
          ASSERT_EQ(std::vector<uint8_t>(encoded.begin() + room16, encoded.end()), guard);
          ASSERT_TRUE(utf16LengthOfUtf8(utf8.data(), utf8.size(), &units));
          ASSERT_EQ(units, units16.size());
          std::vector<uint8_t> measured(2 * units + kGuard, kUntouched);
          utf8ToUtf16Le(utf8.data(), utf8.size(), units, measured.data());
          ASSERT_EQ(std::vector<uint8_t>(measured.begin(), measured.begin() + 2 * units), utf16);
          // Stricter than the one-pass check: here the guard starts right behind the result, since
          // the buffer was sized by the length call.
          ASSERT_EQ(std::vector<uint8_t>(measured.begin() + 2 * units, measured.end()), guard);

          // Uses the unit count left by the length call above, which has just been compared with
          // the reference.
          const size_t room8 = 3 * units;
          std::string decoded(room8 + kGuard, static_cast<char>(kUntouched));
          size_t bytes = 0;
          ASSERT_TRUE(convertUtf16LeToUtf8(utf16.data(), units, &decoded[0], &bytes));
          ASSERT_EQ(decoded.substr(0, bytes), utf8);
          ASSERT_EQ(decoded.substr(room8), std::string(guard.begin(), guard.end()));
          ASSERT_TRUE(utf8LengthOfUtf16Le(utf16.data(), units, &bytes));
          ASSERT_EQ(bytes, utf8.size());
          std::string exact(bytes + kGuard, static_cast<char>(kUntouched));
          utf16LeToUtf8(utf16.data(), units, bytes, &exact[0]);
          ASSERT_EQ(exact.substr(0, bytes), utf8);
          // As with the measured UTF-16 output, not one byte past the exact length may change.
          ASSERT_EQ(exact.substr(bytes), std::string(guard.begin(), guard.end()));
        }
      }
    }
  }
}

TEST(Utf, HighSurrogateCutByTheUnitCountIsRefused) {
  const std::vector<uint8_t> bytes = littleEndian({0xD83D, 0xDE00});
  size_t length = 0;
  // The low surrogate is in memory behind the first unit, but a count of 1 excludes it, so the
  // high one stands alone; with a count of 2 the pair is U+1F600, 4 bytes.
  EXPECT_FALSE(utf8LengthOfUtf16Le(bytes.data(), 1, &length));
  EXPECT_TRUE(utf8LengthOfUtf16Le(bytes.data(), 2, &length));
  EXPECT_EQ(length, 4u);
}

}  // namespace

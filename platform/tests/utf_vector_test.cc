// The vector paths of the UTF conversions, each this CPU runs on its own, against the reference
// encoders and against the conversions without them: every kind of code point at every place of
// a step among text of all kinds, the invalid forms of each side there, strings cut at every
// length, and strings of random pieces, whole, cut and damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "utf.h"
#include "utf_test_util.h"

namespace {

using binder::internal::convertUtf16LeToUtf8;
using binder::internal::convertUtf8ToUtf16Le;
using utf_test::littleEndian;
using utf_test::referenceUtf16;
using utf_test::referenceUtf8;
using utf_test::UsingPaths;
using utf_test::VectorPaths;

// Code points of each length on either side, each edge of the ranges, and units from 0x8000 up
// whose low byte is ASCII (a signed saturating pack makes them look like ASCII).
const uint32_t kCodePoints[] = {'a',    0x00,   0x7F,   0x80,    0xE9,    0x7FF,
                                0x800,  0x20AC, 0x7FFF, 0x8000,  0x8041,  0xD7FF,
                                0xE000, 0xFF41, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};

// Text of 1-, 2-, 3- and 4-byte code points, not long in any: `count` code points.
std::vector<uint32_t> mixedCodePoints(size_t count) {
  // One turn of the cycle is 10 code points, 22 bytes of UTF-8 and 12 units of UTF-16, so 90 code
  // points make 198 bytes and 108 units.
  const uint32_t kCycle[] = {'s', 0xE9, 0x6771, 'd', 0x1F4F6, 0x3A9, ' ', 0x20AC, 0x1F600, 'k'};
  std::vector<uint32_t> codePoints;
  for (size_t i = 0; i < count; ++i) codePoints.push_back(kCycle[i % (sizeof(kCycle) / 4)]);
  return codePoints;
}

// One text in both encodings. The units are plain numbers here; littleEndian turns them into the
// bytes the conversions take.
struct Encoded {
  std::string utf8;
  std::vector<uint16_t> utf16;
};

// Pass no surrogates: the reference encoders check nothing, so 0xD800 would come out as ED A0 80,
// a form the conversions must refuse.
Encoded encode(const std::vector<uint32_t>& codePoints) {
  Encoded encoded;
  for (uint32_t cp : codePoints) {
    encoded.utf8 += referenceUtf8(cp);
    for (uint16_t unit : referenceUtf16(cp)) encoded.utf16.push_back(unit);
  }
  return encoded;
}

// The outcome of one conversion, comparable between two runs. A refusal carries an empty `out`, so
// two refusals are equal whatever either wrote before it stopped.
struct Result {
  bool ok;
  std::vector<uint8_t> out;  // the result only
  bool operator==(const Result& other) const { return ok == other.ok && out == other.out; }
};

Result toUtf16(const std::string& utf8) {
  // Room for the worst case, as no code point has more units than bytes of UTF-8: 'a' fills its 2
  // bytes, 0x1F600 uses 4 of its 8.
  std::vector<uint8_t> out(2 * utf8.size());
  size_t units = 0;
  const bool ok = convertUtf8ToUtf16Le(utf8.data(), utf8.size(), out.data(), &units);
  out.resize(ok ? 2 * units : 0);
  return {ok, out};
}

// Expects an even number of bytes, as littleEndian gives; the division would drop an odd last one.
Result toUtf8(const std::vector<uint8_t>& utf16le) {
  const size_t units = utf16le.size() / 2;
  // A unit on its own needs at most 3 bytes, and a surrogate pair needs 4 of the 6 its two units
  // get.
  std::vector<uint8_t> out(3 * units);
  size_t bytes = 0;
  const bool ok =
      convertUtf16LeToUtf8(utf16le.data(), units, reinterpret_cast<char*>(out.data()), &bytes);
  out.resize(ok ? bytes : 0);
  return {ok, out};
}

// The vector paths this CPU runs, without "none".
std::vector<VectorPaths> vectorPaths() {
  std::vector<VectorPaths> paths = utf_test::runnablePaths();
  // The entry without vector paths comes first on any CPU, so there is one to erase even when
  // nothing else is listed.
  paths.erase(paths.begin());
  return paths;
}

// Converts with the vector paths off. The guard puts the caller's paths back on return, so a test
// can have both results in one assertion, in whichever order its arguments are evaluated.
template <typename In>
Result withoutVectorPaths(Result (*convert)(const In&), const In& in) {
  UsingPaths none(nullptr);
  return convert(in);
}

class UtfVectorTest : public testing::Test {
 protected:
  // With an empty list the loops over the paths would run zero times and the tests would pass
  // without trying anything. The list is also empty where BINDER_UTF_VECTOR is off.
  void SetUp() override {
    if (vectorPaths().empty()) GTEST_SKIP() << "this CPU runs no vector path";
  }
};

TEST_F(UtfVectorTest, EveryCodePointAtEveryPlaceOfMixedText) {
  for (const VectorPaths& paths : vectorPaths()) {
    UsingPaths using_(paths.paths);
    for (uint32_t cp : kCodePoints) {
      // `at` counts code points, and 90 appends after the last. Their lengths differ, so offsets
      // move unevenly: at 3 the code point starts at byte 6 of the UTF-8 but at unit 3 of the
      // UTF-16.
      for (size_t at = 0; at <= 90; ++at) {
        SCOPED_TRACE(testing::Message()
                     << paths.name << " " << std::hex << cp << std::dec << " at " << at);
        std::vector<uint32_t> codePoints = mixedCodePoints(90);
        codePoints.insert(codePoints.begin() + static_cast<long>(at), cp);
        const Encoded text = encode(codePoints);
        const std::vector<uint8_t> utf16 = littleEndian(text.utf16);
        // Each direction is held against the reference encoding rather than converted there and
        // back, where an error made by both could cancel out.
        ASSERT_EQ(toUtf16(text.utf8), (Result{true, utf16}));
        ASSERT_EQ(toUtf8(utf16),
                  (Result{true, std::vector<uint8_t>(text.utf8.begin(), text.utf8.end())}));
      }
    }
  }
}

TEST_F(UtfVectorTest, InvalidUtf8IsRefusedAtEveryPlaceOfMixedText) {
  // In order: overlong forms (C1 BF would be 0x7F, F0 8F BF BF would be 0xFFFF), surrogates (ED A0
  // 80 is 0xD800), values past 0x10FFFF (F4 90 80 80 is 0x110000), bytes that begin no sequence,
  // sequences cut short or broken by ASCII, a continuation byte too many, and a lead byte followed
  // by another lead. None holds a zero byte, so they can be appended as C strings.
  const char* const kInvalid[] = {"\xC0\x80",
                                  "\xC1\xBF",
                                  "\xE0\x80\x80",
                                  "\xE0\x9F\xBF",
                                  "\xF0\x8F\xBF\xBF",
                                  "\xED\xA0\x80",
                                  "\xED\xBF\xBF",
                                  "\xF4\x90\x80\x80",
                                  "\xF5\x80\x80\x80",
                                  "\xFF",
                                  "\xF8\x88\x80\x80",
                                  "\x80",
                                  "\xBF",
                                  "\xC3",
                                  "\xE2\x82",
                                  "\xF0\x9F\x98",
                                  "\xC3\x41",
                                  "\xE2\x82\x41",
                                  "\xF0\x9F\x98\x41",
                                  "\xE2\x82\xAC\x80",
                                  "\xF0\x9F\x98\x80\x80",
                                  "\xC3\xE2\x82\xAC",
                                  "\xF0\xF0\x9F\x98\x80"};
  for (const VectorPaths& paths : vectorPaths()) {
    UsingPaths using_(paths.paths);
    // A reference, not a copy, so that `&invalid - kInvalid` gives the index of the form for the
    // trace.
    for (const char* const& invalid : kInvalid) {
      for (size_t at = 0; at <= 90; ++at) {
        SCOPED_TRACE(testing::Message()
                     << paths.name << " form " << (&invalid - kInvalid) << " at " << at);
        const std::vector<uint32_t> codePoints = mixedCodePoints(90);
        // The split falls between code points: the tail never begins with a continuation byte,
        // which could complete a cut form such as C3 and make the text valid.
        const std::string head =
            encode(std::vector<uint32_t>(codePoints.begin(), codePoints.begin() + at)).utf8;
        const std::string tail =
            encode(std::vector<uint32_t>(codePoints.begin() + at, codePoints.end())).utf8;
        EXPECT_FALSE(toUtf16(head + invalid + tail).ok);
        // Ending the text, and before ASCII.
        EXPECT_FALSE(toUtf16(head + invalid).ok);
        // Here the bad bytes are followed by a long run of ASCII, so a conversion that hurries
        // through ASCII must still have noticed them.
        EXPECT_FALSE(toUtf16(head + invalid + std::string(140, 'z')).ok);
      }
    }
  }
}

TEST_F(UtfVectorTest, InvalidUtf16IsRefusedAtEveryPlaceOfMixedText) {
  // Lone halves, a high half followed by something other than a low one, and pairs in the wrong
  // order. Neighbours cannot repair them: the head ends with a whole code point and the tail
  // starts with one, so no low half follows a final 0xD800 and no unpaired high half precedes
  // 0xDC00.
  const std::vector<uint16_t> kInvalid[] = {{0xD800},         {0xDC00},         {0xDBFF, 0x0041},
                                            {0xDFFF, 0xD800}, {0xD800, 0xD800}, {0xDC00, 0xDC00},
                                            {0x00E9, 0xDE00}, {0xD83D, 0x20AC}};
  for (const VectorPaths& paths : vectorPaths()) {
    UsingPaths using_(paths.paths);
    for (const std::vector<uint16_t>& invalid : kInvalid) {
      for (size_t at = 0; at <= 90; ++at) {
        SCOPED_TRACE(testing::Message()
                     << paths.name << " form " << (&invalid - kInvalid) << " at " << at);
        const std::vector<uint32_t> codePoints = mixedCodePoints(90);
        std::vector<uint16_t> head =
            encode(std::vector<uint32_t>(codePoints.begin(), codePoints.begin() + at)).utf16;
        const std::vector<uint16_t> tail =
            encode(std::vector<uint32_t>(codePoints.begin() + at, codePoints.end())).utf16;
        head.insert(head.end(), invalid.begin(), invalid.end());
        EXPECT_FALSE(toUtf8(littleEndian(head)).ok);
        // A copy, since `head` without the tail is needed again for the text that goes on in
        // ASCII.
        std::vector<uint16_t> whole = head;
        whole.insert(whole.end(), tail.begin(), tail.end());
        EXPECT_FALSE(toUtf8(littleEndian(whole)).ok);
        std::vector<uint16_t> beforeAscii = head;
        beforeAscii.insert(beforeAscii.end(), 72, 'z');
        EXPECT_FALSE(toUtf8(littleEndian(beforeAscii)).ok);
      }
    }
  }
}

// The 264 bytes and 144 units are cut at each length from 0 to the whole. A cut inside a code
// point must be refused and one between two accepted: 2 bytes end after the C3 of 0xE9 and fail, 3
// bytes convert. Likewise 5 units end between the halves of 0x1F4F6.
TEST_F(UtfVectorTest, TextCutAtEveryLengthAsWithoutThem) {
  const Encoded text = encode(mixedCodePoints(120));
  const std::vector<uint8_t> utf16 = littleEndian(text.utf16);
  for (const VectorPaths& paths : vectorPaths()) {
    UsingPaths using_(paths.paths);
    for (size_t length = 0; length <= text.utf8.size(); ++length) {
      SCOPED_TRACE(testing::Message() << paths.name << " " << length << " bytes");
      const std::string cut = text.utf8.substr(0, length);
      ASSERT_EQ(toUtf16(cut), withoutVectorPaths(toUtf16, cut));
    }
    for (size_t units = 0; units <= text.utf16.size(); ++units) {
      SCOPED_TRACE(testing::Message() << paths.name << " " << units << " units");
      const std::vector<uint8_t> cut(utf16.begin(), utf16.begin() + 2 * units);
      ASSERT_EQ(toUtf8(cut), withoutVectorPaths(toUtf8, cut));
    }
  }
}

// The measured conversions of valid text write its result and not a byte more.
void expectExactWithinResult(const Encoded& text) {
  constexpr uint8_t kUntouched = 0xA5;
  constexpr size_t kGuard = 64;
  const std::vector<uint8_t> utf16 = littleEndian(text.utf16);
  std::vector<uint8_t> wide(utf16.size() + kGuard, kUntouched);
  // The measured conversions are told the size of the result beforehand, so `text` must be valid
  // and its two encodings must match.
  binder::internal::utf8ToUtf16Le(text.utf8.data(), text.utf8.size(), text.utf16.size(),
                                  wide.data());
  // Comparing the buffer with the result plus its guard catches a wrong byte and an overrun in one
  // check.
  std::vector<uint8_t> expectedWide = utf16;
  expectedWide.insert(expectedWide.end(), kGuard, kUntouched);
  EXPECT_EQ(wide, expectedWide);
  std::string narrow(text.utf8.size() + kGuard, static_cast<char>(kUntouched));
  binder::internal::utf16LeToUtf8(utf16.data(), text.utf16.size(), text.utf8.size(), &narrow[0]);
  EXPECT_EQ(narrow, text.utf8 + std::string(kGuard, static_cast<char>(kUntouched)));
}

// Whole registers are stored: the one-pass conversions stay within their room (2 bytes a byte of
// UTF-8, 3 a unit of UTF-16) and the measured ones within their result, for text that fills the
// room most (every code point of one length) at every length, also behind runs of ASCII as long
// as a part of a step. (RandomTextAsWithoutThem tries more mixtures.)
TEST_F(UtfVectorTest, StoresStayWithinTheRoom) {
  using binder::internal::utf16LeToUtf8;
  using binder::internal::utf8ToUtf16Le;
  constexpr uint8_t kUntouched = 0xA5;
  constexpr size_t kGuard = 64;
  const std::vector<uint8_t> guard(kGuard, kUntouched);
  for (const VectorPaths& paths : vectorPaths()) {
    UsingPaths using_(paths.paths);
    for (uint32_t cp : {uint32_t{'a'}, uint32_t{0xE9}, uint32_t{0x6771}, uint32_t{0x1F600}}) {
      for (size_t ascii : {0, 8, 16, 32, 48}) {
        // Growing by one code point at a time moves the end of the text through the places of a
        // step, where a store of a whole register would reach furthest past it.
        for (size_t count = 0; count <= 140; ++count) {
          SCOPED_TRACE(testing::Message() << paths.name << " " << ascii << " ASCII, " << count
                                          << " of " << std::hex << cp);
          // After a code point that is not ASCII, so that a step holds them all.
          std::vector<uint32_t> codePoints(1, 0xE9);
          codePoints.insert(codePoints.end(), ascii, 'q');
          codePoints.insert(codePoints.end(), count, cp);
          const Encoded text = encode(codePoints);
          const std::vector<uint8_t> utf16 = littleEndian(text.utf16);
          const size_t units = text.utf16.size();
          const size_t bytes = text.utf8.size();

          // The guard starts after the room, not after the result, since the one-pass conversion
          // may use the space between. For 0xE9 and one 0x6771, 5 bytes give a room of 10 and a
          // result of 4: bytes 4 to 9 go unchecked.
          std::vector<uint8_t> wide(2 * bytes + kGuard, kUntouched);
          size_t written = 0;
          ASSERT_TRUE(convertUtf8ToUtf16Le(text.utf8.data(), bytes, wide.data(), &written));
          ASSERT_EQ(std::vector<uint8_t>(wide.begin(), wide.begin() + 2 * written), utf16);
          ASSERT_EQ(std::vector<uint8_t>(wide.begin() + 2 * bytes, wide.end()), guard);
          // No such slack here: in the same example the guard begins right at byte 4.
          std::vector<uint8_t> exactWide(2 * units + kGuard, kUntouched);
          utf8ToUtf16Le(text.utf8.data(), bytes, units, exactWide.data());
          ASSERT_EQ(std::vector<uint8_t>(exactWide.begin(), exactWide.begin() + 2 * units), utf16);
          ASSERT_EQ(std::vector<uint8_t>(exactWide.begin() + 2 * units, exactWide.end()), guard);

          std::vector<uint8_t> narrow(3 * units + kGuard, kUntouched);
          char* narrowChars = reinterpret_cast<char*>(narrow.data());
          // `written` counted units above and counts bytes from here on.
          ASSERT_TRUE(convertUtf16LeToUtf8(utf16.data(), units, narrowChars, &written));
          ASSERT_EQ(std::string(narrowChars, written), text.utf8);
          ASSERT_EQ(std::vector<uint8_t>(narrow.begin() + 3 * units, narrow.end()), guard);
          std::vector<uint8_t> exactNarrow(bytes + kGuard, kUntouched);
          utf16LeToUtf8(utf16.data(), units, bytes, reinterpret_cast<char*>(exactNarrow.data()));
          ASSERT_EQ(std::string(exactNarrow.begin(), exactNarrow.begin() + bytes), text.utf8);
          ASSERT_EQ(std::vector<uint8_t>(exactNarrow.begin() + bytes, exactNarrow.end()), guard);
        }
      }
    }
  }
}

// Random pieces of all kinds, some cut or with a byte or unit changed, against the conversions
// without vector paths.
TEST_F(UtfVectorTest, RandomTextAsWithoutThem) {
  // The fixed seed repeats the same sequence each run. It is not reset between paths, so each path
  // gets other texts, and a round depends on those before it.
  std::mt19937 random(20240611);
  // `n` must not be 0, hence the checks for empty text before each call that passes a size.
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const size_t kCount = sizeof(kCodePoints) / sizeof(kCodePoints[0]);
  for (const VectorPaths& paths : vectorPaths()) {
    UsingPaths using_(paths.paths);
    for (int round = 0; round < 1500; ++round) {
      std::vector<uint32_t> codePoints;
      for (size_t n = below(200); n > 0; --n) {
        // One piece in ten is a run of 0 to 69 ASCII characters, three are single letters, and six
        // come from the edge cases of kCodePoints.
        const size_t kind = below(10);
        if (kind == 0) {
          codePoints.insert(codePoints.end(), below(70), 'q');
        } else if (kind < 4) {
          codePoints.push_back('a' + static_cast<uint32_t>(below(26)));
        } else {
          codePoints.push_back(kCodePoints[below(kCount)]);
        }
      }
      const Encoded text = encode(codePoints);
      // Done before any damage, as the measured conversions need valid text and its true sizes.
      expectExactWithinResult(text);
      std::string utf8 = text.utf8;
      // A cut removes at least one byte and may leave none, so emptiness is checked again before a
      // byte is changed. Damaged text can still be valid, which is why the results are compared
      // instead of a refusal being expected.
      if (!utf8.empty() && below(4) == 0) utf8.resize(below(utf8.size()));
      if (!utf8.empty() && below(4) == 0) utf8[below(utf8.size())] = static_cast<char>(random());
      SCOPED_TRACE(testing::Message() << paths.name << " round " << round);
      ASSERT_EQ(toUtf16(utf8), withoutVectorPaths(toUtf16, utf8));
      // Starts again from the undamaged text, so the damage on this side is independent of that to
      // the UTF-8.
      std::vector<uint16_t> units = text.utf16;
      if (!units.empty() && below(4) == 0) units.resize(below(units.size()));
      if (!units.empty() && below(4) == 0) {
        // Half of the changes draw from 0xD800 to 0xDFFF; among all 16-bit values only one in 32
        // is a surrogate.
        units[below(units.size())] =
            static_cast<uint16_t>(below(2) == 0 ? 0xD800 + below(0x800) : random());
      }
      const std::vector<uint8_t> utf16 = littleEndian(units);
      ASSERT_EQ(toUtf8(utf16), withoutVectorPaths(toUtf8, utf16));
    }
  }
}

}  // namespace

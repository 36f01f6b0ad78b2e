/*
 * Turns the text of a golden file into expected transactions and compares them with recorded ones.
 * parseGolden goes line by line: a header line opens a transaction, and the body lines after it
 * append to that transaction's bytes. Bytes are kept as ints so that the wildcard kAnyByte can
 * stand among ordinary byte values. goldenMismatch brings each recorded transaction into the same
 * form and describes the differences; an empty result means a match.
 */
#include "golden_format.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace mesk_e2e {

namespace {

// Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void appendInt32(uint32_t value, std::vector<int>* bytes) {
  for (int shift = 0; shift < 32; shift += 8) bytes->push_back((value >> shift) & 0xff);
}

// A string as a parcel carries it: the count of UTF-16 units without the terminator, the units, a
// zero unit, then padding to four bytes. "hi" gives 02 00 00 00, 68 00 69 00 00 00 and two padding
// zeros, 12 bytes in all. The padding counts from the start of the list, so earlier body words
// matter to it.
void appendString16(const std::string& text, std::vector<int>* bytes) {
  std::vector<uint16_t> units = golden::utf16Units(text);
  appendInt32(static_cast<uint32_t>(units.size()), bytes);
  units.push_back(0);
  for (uint16_t unit : units) {
    bytes->push_back(unit & 0xff);
    bytes->push_back(unit >> 8);
  }
  while (bytes->size() % 4 != 0) bytes->push_back(0);
}

// "transaction SENDER code C flags F objects N" or "reply SENDER flags F objects N".
bool parseHeader(const std::vector<golden::Token>& words, GoldenTransaction* t) {
  t->reply = words[0].text == "reply";
  if (words.size() < 2) return false;
  t->sender = words[1].text;
  // A reply has no code, so that requirement counts as met from the start; a "code" pair in a
  // reply line is refused below.
  bool haveFlags = false, haveObjects = false, haveCode = t->reply;
  // Reads name and value pairs, in whatever order they come. A last word without a partner is not
  // visited here; the even word count required at the end rejects it.
  for (size_t i = 2; i + 1 < words.size(); i += 2) {
    uint64_t value = 0;
    if (!golden::parseUnsigned(words[i + 1].text, &value)) return false;
    if (words[i].text == "code" && !t->reply) {
      t->code = static_cast<uint32_t>(value);
      haveCode = true;
    } else if (words[i].text == "flags") {
      t->flags = static_cast<uint32_t>(value);
      haveFlags = true;
    } else if (words[i].text == "objects") {
      t->objects = value;
      haveObjects = true;
    } else {
      return false;
    }
  }
  return words.size() % 2 == 0 && haveCode && haveFlags && haveObjects;
}

bool parseBody(const std::vector<golden::Token>& words, std::vector<int>* bytes) {
  std::string error;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].kind == golden::Token::Kind::kWord && words[i].text == "str16") {
      // The word str16 needs a quoted string after it, which is consumed together with it. A
      // quoted string on its own is refused.
      if (i + 1 >= words.size() || words[i + 1].kind != golden::Token::Kind::kString) return false;
      appendString16(words[i + 1].text, bytes);
      ++i;
    } else if (words[i].kind != golden::Token::Kind::kWord ||
               !golden::appendHex(words[i].text, true, bytes, &error)) {
      return false;
    }
  }
  return true;
}

std::string hexWord(const std::vector<int>& bytes, size_t at) {
  // Both ends are clamped, so an offset past the end gives an empty word. With 6 bytes, offset 4
  // gives the last two and offset 8 gives none.
  const size_t begin = std::min(at, bytes.size());
  const size_t end = std::min(at + 4, bytes.size());
  return golden::hexDump(std::vector<int>(bytes.begin() + begin, bytes.begin() + end), false);
}

std::string describe(const GoldenTransaction& t) {
  std::ostringstream out;
  out << (t.reply ? "reply" : "transaction") << " " << t.sender;
  if (!t.reply) out << " code 0x" << std::hex << t.code;
  out << std::hex << " flags 0x" << t.flags << std::dec << " objects " << t.objects << ", "
      << t.bytes.size() << " bytes";
  return out.str();
}

GoldenTransaction asGolden(const SeenTransaction& seen) {
  GoldenTransaction t;
  t.reply = seen.reply;
  t.sender = seen.sender;
  // Golden reply lines state no code, so whatever the driver reports for a reply is left out of
  // the comparison.
  t.code = seen.reply ? 0 : seen.code;
  t.flags = seen.flags;
  t.objects = seen.objects;
  t.bytes.assign(seen.bytes.begin(), seen.bytes.end());
  return t;
}

bool bytesMatch(const std::vector<int>& expected, const std::vector<int>& seen) {
  if (expected.size() != seen.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The wildcard counts only on the expected side and stands for exactly one byte; the lengths
    // must agree regardless.
    if (expected[i] != kAnyByte && expected[i] != seen[i]) return false;
  }
  return true;
}

// Both byte lists word by word, differing words marked.
std::string sideBySide(const std::vector<int>& expected, const std::vector<int>& seen) {
  std::ostringstream out;
  out << "    offset  expected  seen\n";
  // Runs to the longer list, so surplus bytes on either side get rows of their own. Such rows are
  // marked, because the two words differ in length.
  for (size_t at = 0; at < std::max(expected.size(), seen.size()); at += 4) {
    std::string want = hexWord(expected, at);
    std::string got = hexWord(seen, at);
    std::vector<int> wantBytes(expected.begin() + std::min(at, expected.size()),
                               expected.begin() + std::min(at + 4, expected.size()));
    std::vector<int> gotBytes(seen.begin() + std::min(at, seen.size()),
                              seen.begin() + std::min(at + 4, seen.size()));
    char line[64];
    std::snprintf(line, sizeof(line), "    %6zu  %-8s  %-8s%s\n", at, want.c_str(), got.c_str(),
                  bytesMatch(wantBytes, gotBytes) ? "" : "  <--");
    out << line;
  }
  return out.str();
}

}  // namespace

bool parseGolden(const std::string& text, GoldenCase* golden, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Null until the first header line, which makes a body line before it an error.
  GoldenTransaction* current = nullptr;
  while (std::getline(in, line)) {
    ++number;
    std::vector<golden::Token> words;
    std::string why;
    if (!golden::tokenize(line, &words, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    // Lines without words are skipped but still counted, so the numbers in error messages agree
    // with the file.
    if (words.empty()) continue;
    bool ok = true;
    const std::string& first = words[0].text;
    if (first == "action") {
      ok = words.size() == 2 && golden->action.empty();
      if (ok) golden->action = words[1].text;
    } else if (first == "transaction" || first == "reply") {
      golden->transactions.emplace_back();
      // Taken again after each append, because growth of the vector may move its elements and
      // leave an older pointer dangling.
      current = &golden->transactions.back();
      ok = parseHeader(words, current);
    } else {
      ok = current != nullptr && parseBody(words, &current->bytes);
    }
    if (!ok) {
      *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  // The action is required, but a file without transactions is accepted and then expects that none
  // are seen.
  if (golden->action.empty()) {
    *error = "no action line";
    return false;
  }
  return true;
}

std::string goldenMismatch(const std::vector<GoldenTransaction>& expected,
                           const std::vector<SeenTransaction>& seen) {
  std::ostringstream out;
  if (expected.size() != seen.size()) {
    out << "expected " << expected.size() << " transactions, the driver carried " << seen.size()
        << ":\n";
    for (const SeenTransaction& t : seen) out << "  " << describe(asGolden(t)) << "\n";
  }
  // Also runs when the counts differ, over the part both lists have: with 4 expected and 5 seen,
  // the first four are still compared in detail.
  for (size_t i = 0; i < std::min(expected.size(), seen.size()); ++i) {
    GoldenTransaction got = asGolden(seen[i]);
    const GoldenTransaction& want = expected[i];
    bool same = got.reply == want.reply && got.sender == want.sender && got.code == want.code &&
                got.flags == want.flags && got.objects == want.objects &&
                bytesMatch(want.bytes, got.bytes);
    if (same) continue;
    out << "transaction " << i << ":\n  expected " << describe(want) << "\n  seen     "
        << describe(got) << "\n"
        << sideBySide(want.bytes, got.bytes);
  }
  return out.str();
}

}  // namespace mesk_e2e

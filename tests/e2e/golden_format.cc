#include "golden_format.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace mesk_e2e {

namespace {

// Splits a line into words; a quoted string is one word, kept with its quotes.
bool splitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      size_t end = i + 1;
      while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
      if (end >= line.size()) {
        *error = "unterminated string";
        return false;
      }
      words->push_back(line.substr(i, end + 1 - i));
      i = end + 1;
    } else {
      size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
             line[end] != '#') {
        ++end;
      }
      words->push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

bool parseNumber(const std::string& word, uint64_t* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  *value = std::strtoull(word.c_str(), &end, 0);
  return *end == '\0' && word[0] != '-';
}

void appendUtf8(uint32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
  } else if (codePoint < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
  }
}

// The text between the quotes with its escapes resolved, as UTF-8.
bool unquote(const std::string& word, std::string* text) {
  if (word.size() < 2 || word.front() != '"' || word.back() != '"') return false;
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    if (word[i] != '\\') {
      text->push_back(word[i]);
      continue;
    }
    char escaped = word[++i];
    if (escaped == '"' || escaped == '\\') {
      text->push_back(escaped);
    } else if (escaped == 'u' && word[i + 1] == '{') {
      size_t close = word.find('}', i);
      if (close == std::string::npos) return false;
      appendUtf8(static_cast<uint32_t>(
                     std::strtoul(word.substr(i + 2, close - i - 2).c_str(), nullptr, 16)),
                 text);
      i = close;
    } else {
      return false;
    }
  }
  return true;
}

// UTF-8 to UTF-16 code units; the texts of golden files are valid UTF-8.
std::vector<uint16_t> utf16(const std::string& text) {
  std::vector<uint16_t> units;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
    uint32_t codePoint = length == 1 ? byte : byte & (0x3f >> (length - 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    i += length;
    if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xd800 + (codePoint >> 10)));
      units.push_back(static_cast<uint16_t>(0xdc00 + (codePoint & 0x3ff)));
    } else {
      units.push_back(static_cast<uint16_t>(codePoint));
    }
  }
  return units;
}

void appendInt32(uint32_t value, std::vector<int>* bytes) {
  for (int shift = 0; shift < 32; shift += 8) bytes->push_back((value >> shift) & 0xff);
}

void appendString16(const std::string& text, std::vector<int>* bytes) {
  std::vector<uint16_t> units = utf16(text);
  appendInt32(static_cast<uint32_t>(units.size()), bytes);
  units.push_back(0);
  for (uint16_t unit : units) {
    bytes->push_back(unit & 0xff);
    bytes->push_back(unit >> 8);
  }
  while (bytes->size() % 4 != 0) bytes->push_back(0);
}

bool appendHex(const std::string& word, std::vector<int>* bytes) {
  if (word.size() % 2 != 0) return false;
  for (size_t i = 0; i < word.size(); i += 2) {
    std::string pair = word.substr(i, 2);
    if (pair == "??") {
      bytes->push_back(kAnyByte);
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
      return false;
    }
    bytes->push_back(static_cast<int>(std::strtoul(pair.c_str(), nullptr, 16)));
  }
  return true;
}

// "transaction SENDER code C flags F objects N" or "reply SENDER flags F objects N".
bool parseHeader(const std::vector<std::string>& words, GoldenTransaction* t) {
  t->reply = words[0] == "reply";
  if (words.size() < 2) return false;
  t->sender = words[1];
  bool haveFlags = false, haveObjects = false, haveCode = t->reply;
  for (size_t i = 2; i + 1 < words.size(); i += 2) {
    uint64_t value = 0;
    if (!parseNumber(words[i + 1], &value)) return false;
    if (words[i] == "code" && !t->reply) {
      t->code = static_cast<uint32_t>(value);
      haveCode = true;
    } else if (words[i] == "flags") {
      t->flags = static_cast<uint32_t>(value);
      haveFlags = true;
    } else if (words[i] == "objects") {
      t->objects = value;
      haveObjects = true;
    } else {
      return false;
    }
  }
  return words.size() % 2 == 0 && haveCode && haveFlags && haveObjects;
}

bool parseBody(const std::vector<std::string>& words, std::vector<int>* bytes) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "str16") {
      std::string text;
      if (i + 1 >= words.size() || !unquote(words[i + 1], &text)) return false;
      appendString16(text, bytes);
      ++i;
    } else if (!appendHex(words[i], bytes)) {
      return false;
    }
  }
  return true;
}

std::string hexWord(const std::vector<int>& bytes, size_t at) {
  std::string word;
  char pair[3];
  for (size_t i = at; i < at + 4 && i < bytes.size(); ++i) {
    if (bytes[i] == kAnyByte) {
      word += "??";
    } else {
      std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
      word += pair;
    }
  }
  return word;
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
  t.code = seen.reply ? 0 : seen.code;
  t.flags = seen.flags;
  t.objects = seen.objects;
  t.bytes.assign(seen.bytes.begin(), seen.bytes.end());
  return t;
}

bool bytesMatch(const std::vector<int>& expected, const std::vector<int>& seen) {
  if (expected.size() != seen.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != kAnyByte && expected[i] != seen[i]) return false;
  }
  return true;
}

// Both byte lists word by word, differing words marked.
std::string sideBySide(const std::vector<int>& expected, const std::vector<int>& seen) {
  std::ostringstream out;
  out << "    offset  expected  seen\n";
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
  GoldenTransaction* current = nullptr;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> words;
    std::string why;
    if (!splitWords(line, &words, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    if (words.empty()) continue;
    bool ok = true;
    if (words[0] == "action") {
      ok = words.size() == 2 && golden->action.empty();
      if (ok) golden->action = words[1];
    } else if (words[0] == "transaction" || words[0] == "reply") {
      golden->transactions.emplace_back();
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

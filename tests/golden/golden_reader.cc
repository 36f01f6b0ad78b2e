/*
 * Turns the text of golden files into tokens, bytes and numbers, and converts text between
 * encodings. tokenize() walks a line with one index that quoted() and unescape() move forward, so
 * where each leaves the index matters to its caller. Expected bytes are ints, which leaves room
 * for kAnyByte outside 0 to 255. tokenize() and appendHex() append to their output, and what they
 * added before a failure stays there.
 */
#include "golden_reader.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace golden {

namespace {

bool isSeparator(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == ','; }

// The escape at line[*i] (just after the backslash); *i ends on its last character.
bool unescape(const std::string& line, size_t* i, std::string* text) {
  const char e = line[*i];
  switch (e) {
    case 'n':
      *text += '\n';
      return true;
    case 't':
      *text += '\t';
      return true;
    case '0':
      *text += '\0';
      return true;
    case 'x':
      // Both digits must be on the line; \x41 adds the single byte 0x41, with no UTF-8 encoding.
      if (*i + 2 >= line.size()) return false;
      *text += static_cast<char>(std::strtoul(line.substr(*i + 1, 2).c_str(), nullptr, 16));
      *i += 2;
      return true;
    case 'u': {
      if (*i + 1 >= line.size() || line[*i + 1] != '{') return false;
      const size_t close = line.find('}', *i);
      if (close == std::string::npos) return false;
      appendUtf8(static_cast<uint32_t>(
                     std::strtoul(line.substr(*i + 2, close - *i - 2).c_str(), nullptr, 16)),
                 text);
      *i = close;
      return true;
    }
    default:
      *text += e;  // \" and \\ stand for themselves
      return true;
  }
}

// The string starting at the quote line[*i]; *i ends past the closing quote.
bool quoted(const std::string& line, size_t* i, std::string* text, std::string* error) {
  // An escaped quote is consumed by unescape(), so it takes a bare one to end the loop.
  for (++*i; *i < line.size() && line[*i] != '"'; ++*i) {
    if (line[*i] != '\\') {
      *text += line[*i];
    } else if (++*i >= line.size() || !unescape(line, i, text)) {
      *error = "bad escape in a string";
      return false;
    }
  }
  if (*i >= line.size()) {
    *error = "unterminated string";
    return false;
  }
  ++*i;
  return true;
}

}  // namespace

bool tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (isSeparator(c)) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '[' || c == ']') {
      tokens->push_back({c == '[' ? Token::Kind::kOpen : Token::Kind::kClose, ""});
      ++i;
    } else if (c == '"') {
      std::string text;
      if (!quoted(line, &i, &text, error)) return false;
      tokens->push_back({Token::Kind::kString, text});
    } else {
      size_t end = i;
      while (end < line.size() && !isSeparator(line[end]) && line[end] != '[' && line[end] != ']' &&
             line[end] != '"' && line[end] != '#') {
        ++end;
      }
      // The loop stopped at the bracket, so an empty pair is taken back here: byte[] is one word,
      // while byte[4] gives four tokens. At the end of the line compare() sees an empty rest and
      // does not match.
      if (line.compare(end, 2, "[]") == 0) end += 2;
      tokens->push_back({Token::Kind::kWord, line.substr(i, end - i)});
      i = end;
    }
  }
  return true;
}

bool appendHex(const std::string& word, bool allowWildcards, std::vector<int>* bytes,
               std::string* error) {
  if (word.size() % 2 != 0) {
    *error = "odd number of hex digits in " + word;
    return false;
  }
  for (size_t i = 0; i < word.size(); i += 2) {
    const std::string pair = word.substr(i, 2);
    if (pair == "??" && allowWildcards) {
      bytes->push_back(kAnyByte);
    } else if (std::isxdigit(static_cast<unsigned char>(pair[0])) &&
               std::isxdigit(static_cast<unsigned char>(pair[1]))) {
      bytes->push_back(static_cast<int>(std::strtoul(pair.c_str(), nullptr, 16)));
    } else {
      *error = "not a hex byte: " + pair;
      return false;
    }
  }
  return true;
}

bool parseUnsigned(const std::string& word, uint64_t* value) {
  // strtoull() would take a sign and wrap -1 to the largest value, so signs are refused first.
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  char* end = nullptr;
  *value = std::strtoull(word.c_str(), &end, 0);
  return *end == '\0';
}

// The ranges take 1 to 4 bytes: 0x20ac gives e2 82 ac. Surrogates are not refused, so 0xd800 gives
// ed a0 80.
void appendUtf8(uint32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    *out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *out += static_cast<char>(0xc0 | (codePoint >> 6));
    *out += static_cast<char>(0x80 | (codePoint & 0x3f));
  } else if (codePoint < 0x10000) {
    *out += static_cast<char>(0xe0 | (codePoint >> 12));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (codePoint & 0x3f));
  } else {
    *out += static_cast<char>(0xf0 | (codePoint >> 18));
    *out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (codePoint & 0x3f));
  }
}

std::vector<uint16_t> utf16Units(const std::string& text) {
  std::vector<uint16_t> units;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for lengths 2, 3 and 4.
    uint32_t codePoint = length == 1 ? lead : lead & (0x3f >> (length - 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    i += length;
    if (codePoint >= 0x10000) {
      // The 20 bits left are split in halves: 0x1f600 becomes 0xf600, giving d83d and de00.
      codePoint -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xd800 + (codePoint >> 10)));
      units.push_back(static_cast<uint16_t>(0xdc00 + (codePoint & 0x3ff)));
    } else {
      units.push_back(static_cast<uint16_t>(codePoint));
    }
  }
  return units;
}

std::string hexDump(const std::vector<int>& bytes, bool wrap) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0 && i % 4 == 0) out += (wrap && i % 16 == 0) ? "\n    " : " ";
    // Tested first, since the masks below would print -1 as ff.
    if (bytes[i] == kAnyByte) {
      out += "??";
    } else {
      out += kDigits[(bytes[i] >> 4) & 0xf];
      out += kDigits[bytes[i] & 0xf];
    }
  }
  return out;
}

std::vector<File> filesIn(const std::string& dir, const std::string& suffix) {
  std::vector<File> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent* entry = readdir(d)) {
    const std::string file = entry->d_name;
    // The length test keeps the subtraction below from wrapping, and leaves out a file named
    // exactly like the suffix.
    if (file.size() <= suffix.size() ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    files.push_back({dir + "/" + file, file.substr(0, file.size() - suffix.size())});
  }
  closedir(d);
  // readdir() promises no order; sorting makes the list the same on each run.
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.name < b.name; });
  return files;
}

bool readFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  // On failure here *text keeps its old contents; an empty file gives true and empty text.
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace golden

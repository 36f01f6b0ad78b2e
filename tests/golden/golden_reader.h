// The text of the golden files of both golden folders (parcel items in
// platform/tests/data/golden, transactions in tests/e2e/golden): tokens of a
// line, strings with their escapes, hex bytes with `??` wildcards, numbers,
// and the files of a folder. Each folder's own directives are read by its test
// on top of this.
//
// Stateless functions; safe from any thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace golden {

struct Token {
  enum class Kind { kWord, kString, kOpen, kClose };
  Kind kind;
  std::string text;  // a word as written; a string with its escapes resolved
};

// Splits a line into tokens. `#` outside a string starts a comment; spaces and
// commas separate; `[` and `]` are tokens of their own, but a word keeps a
// trailing `[]` ("byte[]"). A quoted string is one token; its escapes are
// `\"`, `\\`, `\n`, `\t`, `\0`, `\xHH` (one raw byte) and `\u{HHHH}` (the code
// point as UTF-8, surrogates included, so that files can hold invalid UTF-8).
// False, with *error, for an unterminated string.
bool tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error);

// One expected byte: 0 to 255, or kAnyByte for a `??` wildcard.
inline constexpr int kAnyByte = -1;

// Appends the bytes of a word of two-digit hex pairs (any grouping across
// words). `??` is kAnyByte where wildcards are allowed. False, with *error,
// for anything else.
bool appendHex(const std::string& word, bool allowWildcards, std::vector<int>* bytes,
               std::string* error);

// A decimal or 0x-prefixed unsigned number, the whole word.
bool parseUnsigned(const std::string& word, uint64_t* value);

// Appends a code point as UTF-8, whatever it is.
void appendUtf8(uint32_t codePoint, std::string* out);

// The UTF-16 code units of valid UTF-8 text (a surrogate pair for a code point
// past 0xffff).
std::vector<uint16_t> utf16Units(const std::string& text);

// Bytes as hex words of 4, `??` for wildcards; a line break every 16 bytes
// when `wrap`.
std::string hexDump(const std::vector<int>& bytes, bool wrap);

struct File {
  std::string path;
  std::string name;  // the file name without its suffix
};
// How a test framework shows a file: by its name.
inline void PrintTo(const File& file, std::ostream* out) { *out << file.name; }

// The files of `dir` ending in `suffix`, sorted by name.
std::vector<File> filesIn(const std::string& dir, const std::string& suffix);

// A file's whole contents; false when it cannot be read.
bool readFile(const std::string& path, std::string* text);

}  // namespace golden

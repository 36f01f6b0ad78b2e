/*
 * Checks UTF-8 and escapes text for display. utf8SequenceLength judges one multi-byte sequence;
 * isUtf8 walks a whole string with it, and quoted uses it to find characters that may stay raw,
 * which isPrintable then narrows. What is left is escaped a byte at a time. shown returns plain
 * words as they are and hands other text to quoted.
 */
#include "terminal_text.h"

#include <cstdio>

namespace mesk_tools {

namespace {

// Beyond ASCII, what a terminal shows as text: not the C1 controls, and not the marks that
// reorder the text around them.
bool isPrintable(char32_t code) {
  if (code < 0xa0) return false;
  if (code >= 0x200e && code <= 0x200f) return false;
  if (code >= 0x202a && code <= 0x202e) return false;
  if (code >= 0x2066 && code <= 0x2069) return false;
  return true;
}

// Joins the payload bits without checking them, so `length` must be 2 to 4 with all its bytes
// inside `text`. For c3 a9, the mask 0x1f leaves 3, and 3 << 6 | 0x29 gives 0xe9.
char32_t decodeAt(const std::string& text, size_t at, size_t length) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  char32_t value = lead & (length == 2 ? 0x1f : length == 3 ? 0x0f : 0x07);
  for (size_t k = 1; k < length; ++k) {
    value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3f);
  }
  return value;
}

std::string singleByteText(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    default:
      if (byte >= 0x20 && byte < 0x7f) return std::string(1, static_cast<char>(byte));
      char text[5];
      std::snprintf(text, sizeof(text), "\\x%02x", byte);
      return text;
  }
}

}  // namespace

size_t utf8SequenceLength(const std::string& text, size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t count;
  char32_t smallest;
  if (lead >= 0xc2 && lead <= 0xdf) {
    count = 2;
    smallest = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    count = 3;
    smallest = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    count = 4;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (at + count > text.size()) return 0;
  for (size_t k = 1; k < count; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xc0) != 0x80) return 0;
  }
  char32_t value = decodeAt(text, at, count);
  // Bytes of the right shape can still be wrong: e0 80 af decodes to 0x2f, below 0x800, and f4 90
  // 80 80 to 0x110000.
  if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  return count;
}

bool isUtf8(const std::string& text, size_t* badOffset) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      if (badOffset != nullptr) *badOffset = i;
      return false;
    }
    i += length;
  }
  return true;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    size_t length = byte >= 0x80 ? utf8SequenceLength(text, i) : 0;
    if (length != 0 && isPrintable(decodeAt(text, i, length))) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    // Takes one byte only, so the next is judged afresh: a cut-off e2 98 becomes \xe2 and then
    // \x98.
    out += singleByteText(byte);
    ++i;
  }
  return out + "\"";
}

std::string shown(const std::string& text) {
  if (text.empty()) return quoted(text);
  for (char c : text) {
    // Bytes from 0x80 up are caught whether char is signed or not: signed they are negative and so
    // below the space, unsigned they are past 0x7f.
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\\' || c == '\'') return quoted(text);
  }
  return text;
}

}  // namespace mesk_tools

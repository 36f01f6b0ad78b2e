// Text from peers and from the command line, made safe to show: what a peer sends cannot steer
// the terminal, and a person's typing is checked for UTF-8 before it is sent anywhere.
#pragma once

#include <cstddef>
#include <string>

namespace mesk_tools {

// The length (2 to 4) of the well-formed UTF-8 sequence of several bytes starting at `at`, or 0:
// no overlong form, no surrogate, nothing past U+10FFFF.
size_t utf8SequenceLength(const std::string& text, size_t at);

// Whether all of `text` is UTF-8; when not, `badOffset` is where the first bad byte is.
bool isUtf8(const std::string& text, size_t* badOffset = nullptr);

// "text": printable ASCII and UTF-8 as they are; \", \\, \n, \t, and \xNN for every other byte
// (controls, C1 controls, the marks that reorder text, bytes that are not UTF-8).
std::string quoted(const std::string& text);

// `text` itself when it is a plain word (printable ASCII without spaces or quotes), else quoted.
std::string shown(const std::string& text);

}  // namespace mesk_tools

// The golden transaction files of tests/e2e/golden/: what the driver carries for one call of
// the package, written by hand from the parcel wire format. A file holds comments (`#` to the
// end of the line, outside strings), one `action NAME` line naming what the test does, and then
// the transactions that call sends, in order:
//
//   transaction SENDER code CODE flags FLAGS objects N   a request (SENDER: client or service)
//   reply SENDER flags FLAGS objects N                   a reply
//
// each followed by its bytes, in wire order:
//   hex digits in pairs, in any grouping (`01000000 ffffffff`); `??` matches any byte (pointers,
//   cookies, fields the format leaves to the platform)
//   str16 "TEXT"   a string as the parcel carries it: int32 count of UTF-16 code units, the
//                  units, a 16-bit 0, zero padding to 4 bytes. `\"`, `\\` and `\u{HHHH}` (a code
//                  point, written as UTF-8 before the conversion) may stand in TEXT.
// Numbers (CODE, FLAGS, N) are decimal or 0x-prefixed hex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "golden_reader.h"

namespace mesk_e2e {

// One byte of an expected transaction: 0 to 255, or kAnyByte.
using golden::kAnyByte;
struct GoldenTransaction {
  bool reply = false;
  std::string sender;
  uint32_t code = 0;  // requests only
  uint32_t flags = 0;
  size_t objects = 0;
  std::vector<int> bytes;
};

struct GoldenCase {
  std::string action;
  std::vector<GoldenTransaction> transactions;
};

// False with a message naming the line for text that is not a golden file.
bool parseGolden(const std::string& text, GoldenCase* golden, std::string* error);

// What a transaction looked like as the driver carried it.
struct SeenTransaction {
  bool reply = false;
  std::string sender;
  uint32_t code = 0;
  uint32_t flags = 0;
  size_t objects = 0;
  std::vector<uint8_t> bytes;
};

// Empty when `seen` matches `expected`, else a description of every difference with both byte
// dumps side by side.
std::string goldenMismatch(const std::vector<GoldenTransaction>& expected,
                           const std::vector<SeenTransaction>& seen);

}  // namespace mesk_e2e

/*
 * Derives the reference supplicant's answers and event data from the request text or from
 * constants, so both ends of a call can compute the same record separately and compare the two
 * with sameRecord or sameRecords. The functions keep no state between calls. Lengths are clamped
 * before they become int32 values, and lists and byte strings are cut to fixed limits.
 */
#include "reference_answers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace mesk_tools {

namespace {

// A length above INT32_MAX becomes INT32_MAX instead of wrapping to a negative number.
int32_t clampedLength(size_t length) {
  return static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
}

// Fields alternate in sign so that a reader that loses the sign shows it.
int32_t signalPollValue(size_t record, int field, uint8_t byte) {
  // Record 0, field 3 and byte 65 give 1000 + 30 + 5 = 1035; field 4 gives -1045. With at most 16
  // records the magnitude never passes 16149, so the cast loses nothing.
  int32_t magnitude = static_cast<int32_t>((record + 1) * 1000 + field * 10 + byte % 10);
  return field % 2 == 0 ? -magnitude : magnitude;
}

}  // namespace

int32_t intCommandAnswer(const std::string& command) { return clampedLength(command.size()); }

std::string stringCommandEcho(const std::string& command, const std::string& argument) {
  return command + ":" + argument;
}

int32_t failureCode(const std::string& argument) {
  if (argument.empty()) return 1;
  // strtol sets errno only on failure, so a stale ERANGE would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(argument.c_str(), &end, 10);
  // Parsing must reach the last byte: "12x" stops early and yields 1, as does an argument with an
  // embedded NUL.
  bool whole = end == argument.c_str() + argument.size();
  // Where long has 64 bits, 3000000000 parses without ERANGE, so the int32 range needs its own
  // check.
  if (!whole || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 1;
  return static_cast<int32_t>(value);
}

WifiGenerationStatus generationStatus() {
  WifiGenerationStatus status;
  status.value = 7;
  status.flag1 = true;
  status.flag2 = false;
  return status;
}

std::vector<MeskSignalPollResult> signalPollResultsFor(const std::string& argument) {
  size_t count = std::min(argument.size(), kMaxSignalPollResults);
  std::vector<MeskSignalPollResult> results(count);
  for (size_t i = 0; i < count; ++i) {
    // Plain char may be signed; going through uint8_t makes byte 0xFF count as 255, not -1.
    uint8_t byte = static_cast<uint8_t>(argument[i]);
    int32_t* fields[] = {&results[i].value1,  &results[i].value2,  &results[i].value3,
                         &results[i].value4,  &results[i].value5,  &results[i].value6,
                         &results[i].value7,  &results[i].value8,  &results[i].value9,
                         &results[i].value10, &results[i].value11, &results[i].value12,
                         &results[i].value13, &results[i].value14};
    *fields[0] = static_cast<int32_t>(i);
    *fields[1] = byte;
    // The index starts at 0 but the value names at 1, hence field + 1: value3 is positive, value4
    // negative.
    for (int field = 2; field < 14; ++field) *fields[field] = signalPollValue(i, field + 1, byte);
  }
  return results;
}

int32_t powerValueFor(const std::string& argument) {
  // "abc" gives -43; the cap keeps results between -1040 and -40.
  return -40 - std::min<int32_t>(clampedLength(argument.size()), 1000);
}

int32_t commonEventIdFor(const std::string& argument) {
  return 100 + std::min<int32_t>(clampedLength(argument.size()), 1000);
}

std::string commonEventDataFor(const std::string& argument) {
  return argument.substr(0, kMaxEventBytes);
}

// value1 reports the full length even when bytes is cut: a 300-byte argument gives 300 beside 256
// bytes. The fifth fixed byte holds the cut size in eight signed bits, so 200 appears as -56.
MeskP2pIfaceStateChangeData p2pStateFor(const std::string& argument) {
  MeskP2pIfaceStateChangeData data;
  std::string bytes = argument.substr(0, kMaxEventBytes);
  data.value1 = clampedLength(argument.size());
  data.value2 = bytes.empty() ? 0 : 1;
  data.bytes.assign(bytes.begin(), bytes.end());
  // A locally administered MAC address; the last two bytes show signed bytes intact.
  data.fixedBytes = {0x02, 0x00, 0x5e, 0x10, static_cast<int8_t>(bytes.size()), -1};
  // The two ends of the int32 range reveal a field that was narrowed on the way.
  data.value3 = INT32_MAX;
  data.value4 = INT32_MIN;
  return data;
}

bool sameRecord(const WifiGenerationStatus& a, const WifiGenerationStatus& b) {
  return a.value == b.value && a.flag1 == b.flag1 && a.flag2 == b.flag2;
}

bool sameRecord(const MeskSignalPollResult& a, const MeskSignalPollResult& b) {
  return a.value1 == b.value1 && a.value2 == b.value2 && a.value3 == b.value3 &&
         a.value4 == b.value4 && a.value5 == b.value5 && a.value6 == b.value6 &&
         a.value7 == b.value7 && a.value8 == b.value8 && a.value9 == b.value9 &&
         a.value10 == b.value10 && a.value11 == b.value11 && a.value12 == b.value12 &&
         a.value13 == b.value13 && a.value14 == b.value14;
}

bool sameRecord(const MeskP2pIfaceStateChangeData& a, const MeskP2pIfaceStateChangeData& b) {
  return a.value1 == b.value1 && a.value2 == b.value2 && a.bytes == b.bytes &&
         a.fixedBytes == b.fixedBytes && a.value3 == b.value3 && a.value4 == b.value4;
}

bool sameRecords(const std::vector<MeskSignalPollResult>& a,
                 const std::vector<MeskSignalPollResult>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!sameRecord(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace mesk_tools

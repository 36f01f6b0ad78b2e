/*
 * Builds the fixed values that tests send between processes, and compares and prints them field by
 * field. The operators and printers sit in the namespace of the generated types, so
 * argument-dependent lookup finds them wherever a test uses such a value. The builders depend on
 * nothing but their arguments, so two processes calling them get equal values.
 */
#include "wire_values.h"

#include <limits>
#include <tuple>

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

namespace {

// The tuple holds references into r, so it must not outlive it. Equality sees just the fields tied
// here: one left out could differ unnoticed.
auto fields(const MeskSignalPollResult& r) {
  return std::tie(r.value1, r.value2, r.value3, r.value4, r.value5, r.value6, r.value7, r.value8,
                  r.value9, r.value10, r.value11, r.value12, r.value13, r.value14);
}

auto fields(const MeskP2pIfaceStateChangeData& d) {
  return std::tie(d.value1, d.value2, d.bytes, d.fixedBytes, d.value3, d.value4);
}

// The cast makes a byte print as a number; streamed as int8_t it would come out as a character.
// The bytes -1 and 127 give [-1 127].
void printBytes(const int8_t* bytes, size_t count, std::ostream* out) {
  *out << "[";
  for (size_t i = 0; i < count; ++i) *out << (i == 0 ? "" : " ") << static_cast<int>(bytes[i]);
  *out << "]";
}

}  // namespace

bool operator==(const WifiGenerationStatus& a, const WifiGenerationStatus& b) {
  return a.value == b.value && a.flag1 == b.flag1 && a.flag2 == b.flag2;
}

bool operator==(const MeskSignalPollResult& a, const MeskSignalPollResult& b) {
  return fields(a) == fields(b);
}

bool operator==(const MeskP2pIfaceStateChangeData& a, const MeskP2pIfaceStateChangeData& b) {
  return fields(a) == fields(b);
}

void PrintTo(const WifiGenerationStatus& status, std::ostream* out) {
  *out << "{" << status.value << ", " << std::boolalpha << status.flag1 << ", " << status.flag2
       << "}";
}

void PrintTo(const MeskSignalPollResult& r, std::ostream* out) {
  const int32_t values[] = {r.value1,  r.value2,  r.value3,  r.value4, r.value5,
                            r.value6,  r.value7,  r.value8,  r.value9, r.value10,
                            r.value11, r.value12, r.value13, r.value14};
  *out << "{";
  for (size_t i = 0; i < 14; ++i) *out << (i == 0 ? "" : " ") << values[i];
  *out << "}";
}

void PrintTo(const MeskP2pIfaceStateChangeData& d, std::ostream* out) {
  *out << "{" << d.value1 << ", " << d.value2 << ", bytes ";
  printBytes(d.bytes.data(), d.bytes.size(), out);
  *out << ", fixed ";
  printBytes(d.fixedBytes.data(), d.fixedBytes.size(), out);
  *out << ", " << d.value3 << ", " << d.value4 << "}";
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

namespace mesk_e2e {

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

supplicant::MeskP2pIfaceStateChangeData p2pState(int32_t v1, int32_t v2, std::vector<int8_t> bytes,
                                                 std::array<int8_t, 6> fixed, int32_t v3,
                                                 int32_t v4) {
  supplicant::MeskP2pIfaceStateChangeData data;
  data.value1 = v1;
  data.value2 = v2;
  data.bytes = std::move(bytes);
  data.fixedBytes = fixed;
  data.value3 = v3;
  data.value4 = v4;
  return data;
}

// Every byte value once, the negative ones included, in an order that is not the identity.
std::vector<int8_t> manyBytes() {
  // As 37 is odd, 256 consecutive indexes give 256 different bytes, and then the pattern repeats.
  // Index 4 gives 4 * 37 + 11 = 159, stored as -97. The length is one more than a multiple of 4,
  // so it needs padding.
  std::vector<int8_t> bytes(1021);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<int8_t>((i * 37 + 11) & 0xff);
  return bytes;
}

}  // namespace

// Allocated once and never freed, so the reference stays good during process exit too. The
// service's "generation" command names an entry by its position, so reordering changes what it
// means.
const std::vector<supplicant::WifiGenerationStatus>& generationStatuses() {
  static const auto* statuses = new std::vector<supplicant::WifiGenerationStatus>{
      {0, false, false},  {7, true, false},     {-1, false, true},
      {kMin, true, true}, {kMax, false, false},
  };
  return *statuses;
}

std::vector<supplicant::MeskSignalPollResult> signalPollResults(int32_t count) {
  // A negative count becomes 0 here; converted to the vector's size type it would be huge.
  std::vector<supplicant::MeskSignalPollResult> results(count > 0 ? count : 0);
  for (int32_t i = 0; i < count; ++i) {
    int32_t* fields[] = {&results[i].value1,  &results[i].value2,  &results[i].value3,
                         &results[i].value4,  &results[i].value5,  &results[i].value6,
                         &results[i].value7,  &results[i].value8,  &results[i].value9,
                         &results[i].value10, &results[i].value11, &results[i].value12,
                         &results[i].value13, &results[i].value14};
    for (int32_t k = 0; k < 14; ++k) {
      // Steps of 100 exceed the 14 fields, so no magnitude repeats between results. Result 0 holds
      // 100, -101, 102 and so on to -113.
      int32_t magnitude = (i + 1) * 100 + k;
      *fields[k] = (k % 2 == 0) ? magnitude : -magnitude;
    }
    // Results 2, 5, 8 and so on carry both extremes: in result 2 they replace 300 and -313.
    if (i % 3 == 2) {
      results[i].value1 = kMin;
      results[i].value14 = kMax;
    }
  }
  return results;
}

const std::vector<supplicant::MeskP2pIfaceStateChangeData>& p2pStates() {
  // The byte lengths are 0, 1, 3, 4, 1021 and 0. The last entry pairs empty bytes with a filled
  // fixed array.
  static const auto* states = new std::vector<supplicant::MeskP2pIfaceStateChangeData>{
      supplicant::MeskP2pIfaceStateChangeData{},
      p2pState(1, 2, {0x7f}, {1, 2, 3, 4, 5, 6}, 3, 4),
      p2pState(-1, kMin, {-1, -128, -2}, {-1, -1, -1, -1, -1, -1}, kMax, -7),
      p2pState(10, 20, {1, 2, 3, 4}, {0, 0, 0, 0, 0, 1}, 30, 40),
      p2pState(kMax, 0, manyBytes(), {-128, 127, 0, -2, 2, -1}, kMin, 5),
      p2pState(0, 0, {}, {9, 8, 7, 6, 5, 4}, 0, 0),
  };
  return *states;
}

}  // namespace mesk_e2e

// Parcel throughput against memcpy of the same bytes, each through one reused parcel:
// - a string written and read back (1 KiB and 64 KiB of ASCII, 64 KiB of mixed text with 1-, 2-,
//   3- and 4-byte UTF-8), against memcpy of its UTF-8 bytes once each way;
// - 140,000 int32 (10,000 records of 14 fields) written and read one call each, against the
//   same words copied one at a time with memcpy, each way.
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// --- Strings.

std::string asciiText(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "signal_poll wlan0 rssi=-61 link=866 freq=5180; ";
  text.resize(bytes);
  return text;
}

// Words of four scripts: ASCII, 2-byte Latin, 3-byte CJK and kana, 4-byte emoji; cut at a
// character boundary at or below `bytes`.
std::string mixedText(size_t bytes) {
  static const char* const kPieces[] = {"ssid ",  "Café-Straße ", "東京タワー ", "📶😀 ",
                                        "naïve ", "Ελλάδα ",      "кофе ",       "🚀 ok; "};
  std::string text;
  for (size_t i = 0;; ++i) {
    const char* piece = kPieces[i % (sizeof(kPieces) / sizeof(kPieces[0]))];
    if (text.size() + std::strlen(piece) > bytes) break;
    text += piece;
  }
  return text;
}

void stringThroughParcel(benchmark::State& state, const std::string& text) {
  AParcel* parcel = AParcel_create();
  std::string read;
  for (auto _ : state) {
    AParcel_reset(parcel);
    if (AParcel_writeString(parcel, text.data(), static_cast<int32_t>(text.size())) != STATUS_OK) {
      state.SkipWithError("write failed");
      break;
    }
    AParcel_setDataPosition(parcel, 0);
    if (AParcel_readString(parcel, &read, ndk::AParcel_stdStringAllocator) != STATUS_OK) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(read.data());
    benchmark::ClobberMemory();
  }
  if (read != text) state.SkipWithError("the string did not come back");
  AParcel_delete(parcel);
}

void stringByMemcpy(benchmark::State& state, const std::string& text) {
  std::vector<char> wire(text.size());
  std::string read(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(wire.data(), text.data(), text.size());
    benchmark::ClobberMemory();
    std::memcpy(&read[0], wire.data(), wire.size());
    benchmark::DoNotOptimize(read.data());
    benchmark::ClobberMemory();
  }
  if (read != text) state.SkipWithError("the copy is wrong");
}

int stringPair(const std::string& metric, const std::string& text) {
  return bench::pair(
      metric, [text](benchmark::State& state) { stringThroughParcel(state, text); },
      [text](benchmark::State& state) { stringByMemcpy(state, text); });
}

// --- int32.

constexpr int kRecords = 10000;
constexpr int kFieldsPerRecord = 14;
constexpr size_t kInt32s = static_cast<size_t>(kRecords) * kFieldsPerRecord;
constexpr size_t kBytes = kInt32s * sizeof(int32_t);

int32_t fieldValue(size_t i) {
  return static_cast<int32_t>(i / kFieldsPerRecord + i % kFieldsPerRecord);
}

std::vector<int32_t> fields() {
  std::vector<int32_t> values(kInt32s);
  for (size_t i = 0; i < kInt32s; ++i) values[i] = fieldValue(i);
  return values;
}

int64_t expectedSum() {
  int64_t sum = 0;
  for (size_t i = 0; i < kInt32s; ++i) sum += fieldValue(i);
  return sum;
}

bool writeInt32s(AParcel* parcel, const std::vector<int32_t>& values) {
  AParcel_reset(parcel);
  for (int32_t value : values) {
    if (AParcel_writeInt32(parcel, value) != STATUS_OK) return false;
  }
  return true;
}

bool readInt32s(const AParcel* parcel, int64_t* sum) {
  AParcel_setDataPosition(parcel, 0);
  *sum = 0;
  for (size_t i = 0; i < kInt32s; ++i) {
    int32_t value = 0;
    if (AParcel_readInt32(parcel, &value) != STATUS_OK) return false;
    *sum += value;
  }
  return true;
}

void int32sThroughParcel(benchmark::State& state) {
  AParcel* parcel = AParcel_create();
  const std::vector<int32_t> source = fields();
  int64_t sum = 0;
  for (auto _ : state) {
    if (!writeInt32s(parcel, source) || !readInt32s(parcel, &sum)) {
      state.SkipWithError("parcel call failed");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (sum != expectedSum()) state.SkipWithError("the values did not come back");
  AParcel_delete(parcel);
}

// The floor: the same words copied in and out with memcpy, 4 bytes at a time like the parcel
// (one big memcpy would measure only memory bandwidth). The compiler barrier after each copy keeps
// the copies one at a time; without it the loops become one memcpy and a vector sum.
void copyIn(const int32_t* values, uint8_t* buffer) {
  for (size_t i = 0; i < kInt32s; ++i) {
    std::memcpy(buffer + i * sizeof(int32_t), &values[i], sizeof(int32_t));
    benchmark::ClobberMemory();
  }
}

int64_t copyOut(const uint8_t* buffer) {
  int64_t sum = 0;
  for (size_t i = 0; i < kInt32s; ++i) {
    int32_t value;
    std::memcpy(&value, buffer + i * sizeof(int32_t), sizeof(value));
    benchmark::ClobberMemory();
    sum += value;
  }
  return sum;
}

void int32sByMemcpy(benchmark::State& state) {
  const std::vector<int32_t> source = fields();
  std::vector<uint8_t> buffer(kBytes);
  int64_t sum = 0;
  for (auto _ : state) {
    copyIn(source.data(), buffer.data());
    sum = copyOut(buffer.data());
    benchmark::DoNotOptimize(sum);
  }
  if (sum != expectedSum()) state.SkipWithError("the copy is wrong");
}

[[maybe_unused]] const int kRegistered =
    stringPair("parcel.string.1k_ascii", asciiText(1024)) +
    stringPair("parcel.string.64k_ascii", asciiText(64 * 1024)) +
    stringPair("parcel.string.64k_mixed", mixedText(64 * 1024)) +
    bench::pair("parcel.int32.140000", int32sThroughParcel, int32sByMemcpy);

}  // namespace

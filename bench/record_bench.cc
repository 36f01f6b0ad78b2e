// Records through one reused parcel: 10,000 MeskSignalPollResult written with writeToParcel and
// read back with readFromParcel, against the same 14 fields of each copied one at a time with
// memcpy, each way.
#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h>
#include <android/binder_parcel.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "harness.h"

namespace {

using aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult;

// Times two ways of moving the same records out to a buffer and back: the generated parcel methods
// and a field-by-field memcpy. Both halves start from records(), reuse their buffers across
// iterations, and after the timed loop compare what was read last with the source, so a half that
// loses data is reported as an error. The two are registered as one pair, the memcpy half being
// the floor.
constexpr size_t kRecords = 10000;
// Sizes the flat buffer, so it must equal the number of members listed in SignalPollFields.
constexpr size_t kFields = 14;

std::vector<MeskSignalPollResult> records() {
  std::vector<MeskSignalPollResult> result(kRecords);
  for (size_t i = 0; i < kRecords; ++i) {
    const auto base = static_cast<int32_t>(i);
    // Neighbouring fields differ, so a swapped or shifted field shows up in the comparison. Record
    // 5 holds 5 to 17 and then -5, which also puts negative values on the wire.
    result[i] = {base,     base + 1, base + 2, base + 3,  base + 4,  base + 5,  base + 6,
                 base + 7, base + 8, base + 9, base + 10, base + 11, base + 12, -base};
  }
  return result;
}

bool sameFields(const MeskSignalPollResult& a, const MeskSignalPollResult& b) {
  return a.value1 == b.value1 && a.value2 == b.value2 && a.value3 == b.value3 &&
         a.value4 == b.value4 && a.value5 == b.value5 && a.value6 == b.value6 &&
         a.value7 == b.value7 && a.value8 == b.value8 && a.value9 == b.value9 &&
         a.value10 == b.value10 && a.value11 == b.value11 && a.value12 == b.value12 &&
         a.value13 == b.value13 && a.value14 == b.value14;
}

bool sameRecords(const std::vector<MeskSignalPollResult>& a,
                 const std::vector<MeskSignalPollResult>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (!sameFields(a[i], b[i])) return false;
  }
  return a.size() == b.size();
}

void recordsThroughParcel(benchmark::State& state) {
  const std::vector<MeskSignalPollResult> source = records();
  std::vector<MeskSignalPollResult> read(kRecords);
  AParcel* parcel = AParcel_create();
  for (auto _ : state) {
    // Empties the parcel, so each iteration writes from the start instead of appending to the last
    // one's records.
    AParcel_reset(parcel);
    binder_status_t status = STATUS_OK;
    // The status is part of both loop conditions: the first failure ends the writing, skips the
    // reading and is reported once below.
    for (size_t i = 0; status == STATUS_OK && i < kRecords; ++i) {
      status = source[i].writeToParcel(parcel);
    }
    // Writing leaves the position at the end; reading has to start again from 0.
    AParcel_setDataPosition(parcel, 0);
    for (size_t i = 0; status == STATUS_OK && i < kRecords; ++i) {
      status = read[i].readFromParcel(parcel);
    }
    if (status != STATUS_OK) {
      state.SkipWithError("parcel call failed");
      break;
    }
    benchmark::DoNotOptimize(read.data());
    // Together with DoNotOptimize this makes the compiler treat the records as used, so the reads
    // cannot be dropped.
    benchmark::ClobberMemory();
  }
  if (!sameRecords(read, source)) state.SkipWithError("the records did not come back");
  AParcel_delete(parcel);
}

// The floor: each field on its own, in and out of a flat buffer, in declaration order. The
// compiler barrier after each copy keeps the copies one at a time; merged, they would be a single
// 56-byte copy.
template <int32_t MeskSignalPollResult::*... Fields>
struct FieldCopy {
  // The fold over the comma operator runs the fields left to right, each copy moving the pointer 4
  // bytes. The result is where the next record starts, 56 bytes on: record 2 fills bytes 112 to
  // 167.
  static uint8_t* out(const MeskSignalPollResult& record, uint8_t* at) {
    ((std::memcpy(at, &(record.*Fields), sizeof(int32_t)), benchmark::ClobberMemory(),
      at += sizeof(int32_t)),
     ...);
    return at;
  }
  // The mirror of out(): it takes the fields in the same order, so each value returns to the
  // member it came from.
  static const uint8_t* in(MeskSignalPollResult* record, const uint8_t* from) {
    ((std::memcpy(&(record->*Fields), from, sizeof(int32_t)), benchmark::ClobberMemory(),
      from += sizeof(int32_t)),
     ...);
    return from;
  }
};

using SignalPollFields = FieldCopy<
    &MeskSignalPollResult::value1, &MeskSignalPollResult::value2, &MeskSignalPollResult::value3,
    &MeskSignalPollResult::value4, &MeskSignalPollResult::value5, &MeskSignalPollResult::value6,
    &MeskSignalPollResult::value7, &MeskSignalPollResult::value8, &MeskSignalPollResult::value9,
    &MeskSignalPollResult::value10, &MeskSignalPollResult::value11, &MeskSignalPollResult::value12,
    &MeskSignalPollResult::value13, &MeskSignalPollResult::value14>;

void recordsByMemcpy(benchmark::State& state) {
  const std::vector<MeskSignalPollResult> source = records();
  std::vector<MeskSignalPollResult> read(kRecords);
  // 10,000 records of 14 fields of 4 bytes make 560,000 bytes, which the copies fill exactly; they
  // do no bounds check themselves.
  std::vector<uint8_t> buffer(kRecords * kFields * sizeof(int32_t));
  for (auto _ : state) {
    uint8_t* at = buffer.data();
    // Each call's returned pointer is the next one's start, so the records lie back to back.
    for (const MeskSignalPollResult& record : source) at = SignalPollFields::out(record, at);
    const uint8_t* from = buffer.data();
    for (MeskSignalPollResult& record : read) from = SignalPollFields::in(&record, from);
    benchmark::DoNotOptimize(read.data());
    benchmark::ClobberMemory();
  }
  if (!sameRecords(read, source)) state.SkipWithError("the copy is wrong");
}

// The initializer is run for its effect: it registers the pair during static initialization, and
// the value itself is not used.
[[maybe_unused]] const int kRegistered =
    bench::pair("record.signal_poll.10000", recordsThroughParcel, recordsByMemcpy);

}  // namespace

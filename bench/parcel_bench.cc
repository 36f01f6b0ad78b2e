// Parcel throughput for many small scalar writes and reads: 10,000 records of
// 14 int32 fields (140,000 int32s, 560,000 bytes) through one reused parcel,
// against memcpy of the same bytes in the same run.
//
// ParcelVsMemcpy interleaves the two and reports their ratio as the counter
// "x_memcpy" (parcel time / memcpy time, write and read together).
#include <android/binder_parcel.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kRecords = 10000;
constexpr int kFieldsPerRecord = 14;
constexpr size_t kInt32s = static_cast<size_t>(kRecords) * kFieldsPerRecord;
constexpr size_t kBytes = kInt32s * sizeof(int32_t);

void writeRecords(AParcel* parcel) {
  AParcel_reset(parcel);
  for (int record = 0; record < kRecords; ++record) {
    for (int field = 0; field < kFieldsPerRecord; ++field) {
      AParcel_writeInt32(parcel, record + field);
    }
  }
}

int64_t readRecords(const AParcel* parcel) {
  AParcel_setDataPosition(parcel, 0);
  int64_t sum = 0;
  for (size_t i = 0; i < kInt32s; ++i) {
    int32_t value = 0;
    AParcel_readInt32(parcel, &value);
    sum += value;
  }
  return sum;
}

// The floor: the same bytes copied in and out with memcpy, 4 at a time like
// the parcel (one big memcpy would measure only memory bandwidth).
void copyIn(const int32_t* fields, uint8_t* buffer) {
  for (size_t i = 0; i < kInt32s; ++i) {
    std::memcpy(buffer + i * sizeof(int32_t), &fields[i], sizeof(int32_t));
  }
  benchmark::ClobberMemory();
}

int64_t copyOut(const uint8_t* buffer) {
  int64_t sum = 0;
  for (size_t i = 0; i < kInt32s; ++i) {
    int32_t value;
    std::memcpy(&value, buffer + i * sizeof(int32_t), sizeof(value));
    sum += value;
  }
  return sum;
}

std::vector<int32_t> fields() {
  std::vector<int32_t> values(kInt32s);
  for (size_t i = 0; i < kInt32s; ++i) {
    values[i] = static_cast<int32_t>(i / kFieldsPerRecord + i % kFieldsPerRecord);
  }
  return values;
}

void BM_ParcelWriteInt32(benchmark::State& state) {
  AParcel* parcel = AParcel_create();
  for (auto _ : state) {
    writeRecords(parcel);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  AParcel_delete(parcel);
}
BENCHMARK(BM_ParcelWriteInt32);

void BM_ParcelReadInt32(benchmark::State& state) {
  AParcel* parcel = AParcel_create();
  writeRecords(parcel);
  for (auto _ : state) benchmark::DoNotOptimize(readRecords(parcel));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  AParcel_delete(parcel);
}
BENCHMARK(BM_ParcelReadInt32);

void BM_MemcpyInt32(benchmark::State& state) {
  const std::vector<int32_t> source = fields();
  std::vector<uint8_t> buffer(kBytes);
  for (auto _ : state) {
    copyIn(source.data(), buffer.data());
    benchmark::DoNotOptimize(copyOut(buffer.data()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes * 2));
}
BENCHMARK(BM_MemcpyInt32);

void BM_ParcelVsMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  AParcel* parcel = AParcel_create();
  const std::vector<int32_t> source = fields();
  std::vector<uint8_t> buffer(kBytes);
  Clock::duration parcelTime{};
  Clock::duration memcpyTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    writeRecords(parcel);
    benchmark::DoNotOptimize(readRecords(parcel));
    const auto middle = Clock::now();
    copyIn(source.data(), buffer.data());
    benchmark::DoNotOptimize(copyOut(buffer.data()));
    const auto end = Clock::now();
    parcelTime += middle - start;
    memcpyTime += end - middle;
  }
  state.counters["x_memcpy"] = static_cast<double>(parcelTime.count()) /
                               static_cast<double>(memcpyTime.count() > 0 ? memcpyTime.count() : 1);
  AParcel_delete(parcel);
}
BENCHMARK(BM_ParcelVsMemcpy);

}  // namespace

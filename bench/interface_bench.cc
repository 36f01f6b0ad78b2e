// The cost of a call through the library against its floor, the same parcel work done by hand,
// both through the platform to a local binder in this process on one thread: doIntCommand, and
// getMeskSignalPollResults answering 10,000 records. Each half also counts the heap allocations
// of one call (allocations.h).
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "allocations.h"
#include "harness.h"
#include "sta_service.h"

namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;
using supplicant::MeskSignalPollResult;

constexpr size_t kPollRecords = 10000;
constexpr transaction_code_t kDoIntCommand = 1;
constexpr transaction_code_t kGetMeskSignalPollResults = 6;
constexpr binder_flags_t kTwoWay = 0x10000000;
const char kIface[] = "wlan0";
const char kCommand[] = "GET_RSSI";

std::vector<MeskSignalPollResult> makeRecords() {
  std::vector<MeskSignalPollResult> records(kPollRecords);
  for (size_t i = 0; i < records.size(); ++i) {
    // Record 3, for example, holds 3 in its first field and -3 in its last; the fields between
    // keep their defaults.
    records[i].value1 = static_cast<int32_t>(i);
    records[i].value14 = -static_cast<int32_t>(i);
  }
  return records;
}

// Built on the first call and shared afterwards. Both services answer from this one vector, so the
// two halves carry identical data.
const std::vector<MeskSignalPollResult>& records() {
  static const std::vector<MeskSignalPollResult> kRecords = makeRecords();
  return kRecords;
}

// --- Through the library: a proxy over a stub's local binder.

class BenchService : public bench::StaService {
 public:
  ndk::ScopedAStatus getMeskSignalPollResults(const std::string&,
                                              std::vector<MeskSignalPollResult>* result) override {
    *result = records();
    return ndk::ScopedAStatus::ok();
  }
};

void BM_DoIntCommand_Library(benchmark::State& state) {
  auto service = ndk::SharedRefBase::make<BenchService>();
  // The proxy class is built directly because fromBinder would hand back the service object itself
  // for a binder of this process, and the call would then skip the parcels.
  auto proxy = ndk::SharedRefBase::make<supplicant::BpMeskSupplicantStaIface>(service->asBinder());
  int32_t result = 0;
  // Made after the service and the proxy, so their allocations stay out of the count. 3,000
  // allocations over 1,000 iterations would be reported as 3 per call.
  bench::AllocationCounter allocations(state);
  for (auto _ : state) {
    if (!proxy->doIntCommand(kIface, kCommand, &result).isOk()) state.SkipWithError("failed");
    benchmark::DoNotOptimize(result);
  }
}

void BM_SignalPoll10000_Library(benchmark::State& state) {
  auto service = ndk::SharedRefBase::make<BenchService>();
  auto proxy = ndk::SharedRefBase::make<supplicant::BpMeskSupplicantStaIface>(service->asBinder());
  std::vector<MeskSignalPollResult> results;
  bench::AllocationCounter allocations(state);
  for (auto _ : state) {
    if (!proxy->getMeskSignalPollResults(kIface, &results).isOk()) state.SkipWithError("failed");
    benchmark::DoNotOptimize(results.data());
  }
}

// --- By hand: the same parcel calls on both ends, through a class of our own.

bool readString(void* data, int32_t length, char** buffer) {
  // The length includes the terminating null and is -1 for a null string, so anything below 1 is
  // refused and the read fails.
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  // For "wlan0" the length is 6 and the string gets 5 characters; the sixth byte written is the
  // null that std::string already keeps behind its last character.
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = &(*s)[0];
  return true;
}

binder_status_t writeOkHeader(AParcel* reply) {
  // The status object belongs to this function, so it is deleted whether or not the write
  // succeeded. sendByHand reads this header before anything else in the reply.
  AStatus* ok = AStatus_newOk();
  binder_status_t status = AParcel_writeStatusHeader(reply, ok);
  AStatus_delete(ok);
  return status;
}

// A record as a hand-written marshaller puts it: its size (4 and 14 int32 fields) first, then
// each field; read back field by field while the size covers them.
constexpr int32_t kRecordSize = 4 + 14 * 4;

binder_status_t writeRecordByHand(AParcel* parcel, const MeskSignalPollResult& r) {
  // The size is 60 and counts its own 4 bytes, which is why the reader starts its offset at 4.
  if (binder_status_t status = AParcel_writeInt32(parcel, kRecordSize)) return status;
  for (int32_t value :
       {r.value1, r.value2, r.value3, r.value4, r.value5, r.value6, r.value7, r.value8, r.value9,
        r.value10, r.value11, r.value12, r.value13, r.value14}) {
    if (binder_status_t status = AParcel_writeInt32(parcel, value)) return status;
  }
  return STATUS_OK;
}

binder_status_t readRecordByHand(const AParcel* parcel, MeskSignalPollResult* r) {
  // Taken before the size is read, because the size is measured from this position.
  const int32_t start = AParcel_getDataPosition(parcel);
  int32_t size = 0;
  if (binder_status_t status = AParcel_readInt32(parcel, &size)) return status;
  // A size below 4 could not even cover itself, and the second test keeps start + size below from
  // overflowing.
  if (size < 4 || start > INT32_MAX - size) return STATUS_BAD_VALUE;
  int32_t* fields[] = {&r->value1,  &r->value2,  &r->value3,  &r->value4, &r->value5,
                       &r->value6,  &r->value7,  &r->value8,  &r->value9, &r->value10,
                       &r->value11, &r->value12, &r->value13, &r->value14};
  int32_t offset = 4;
  for (int32_t* field : fields) {
    // A shorter record ends the loop early and leaves the remaining fields as they were: a size of
    // 12 fills value1 and value2 only.
    if (offset >= size) break;
    if (binder_status_t status = AParcel_readInt32(parcel, field)) return status;
    offset += 4;
  }
  // A longer record is skipped to its end so that the next one starts in the right place. A size
  // of 64 reads all 14 fields, reaching offset 60, then moves on to start + 64.
  if (offset != size) AParcel_setDataPosition(parcel, start + size);
  return STATUS_OK;
}

binder_status_t serveByHand(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
  std::string first, second;
  if (code == kDoIntCommand) {
    // Strings must be read in the order sendByHand writes them, interface name first.
    if (binder_status_t s = AParcel_readString(in, &first, readString)) return s;
    if (binder_status_t s = AParcel_readString(in, &second, readString)) return s;
    if (binder_status_t s = writeOkHeader(out)) return s;
    return AParcel_writeInt32(out, 7);
  }
  // Every code other than kDoIntCommand lands here and is answered with the records.
  if (binder_status_t s = AParcel_readString(in, &first, readString)) return s;
  if (binder_status_t s = writeOkHeader(out)) return s;
  const std::vector<MeskSignalPollResult>& answer = records();
  if (binder_status_t s = AParcel_writeInt32(out, static_cast<int32_t>(answer.size()))) return s;
  for (const MeskSignalPollResult& r : answer) {
    // A nonzero marker before each record says that it is present; the client treats 0 as an
    // unexpected null.
    if (binder_status_t s = AParcel_writeInt32(out, 1)) return s;
    if (binder_status_t s = writeRecordByHand(out, r)) return s;
  }
  return STATUS_OK;
}

ndk::SpAIBinder handWrittenBinder() {
  // The class is defined once and shared by later binders. serveByHand needs no state of its own,
  // so the create callback just passes on the null argument and the destroy callback has nothing
  // to free.
  static AIBinder_Class* clazz = AIBinder_Class_define(
      supplicant::IMeskSupplicantStaIface::descriptor, [](void* args) { return args; },
      [](void*) {}, serveByHand);
  return ndk::SpAIBinder(AIBinder_new(clazz, nullptr));
}

// Prepare, write the strings, send, and check the reply's status header.
binder_status_t sendByHand(AIBinder* binder, transaction_code_t code, bool twoStrings,
                           ndk::ScopedAParcel* reply) {
  ndk::ScopedAParcel request;
  // This creates the request and writes the interface token, so the strings have to come after it.
  // If a later write fails, the scoped parcel frees the request.
  if (binder_status_t s = AIBinder_prepareTransaction(binder, request.getR())) return s;
  if (binder_status_t s = AParcel_writeString(request.get(), kIface, sizeof(kIface) - 1)) return s;
  if (twoStrings) {
    if (binder_status_t s = AParcel_writeString(request.get(), kCommand, sizeof(kCommand) - 1)) {
      return s;
    }
  }
  // The transaction takes ownership of the request, hence getR, which passes the address of the
  // held pointer rather than the pointer itself.
  if (binder_status_t s = AIBinder_transact(binder, code, request.getR(), reply->getR(), kTwoWay)) {
    return s;
  }
  ndk::ScopedAStatus status;
  if (binder_status_t s = AParcel_readStatusHeader(reply->get(), status.getR())) return s;
  // A call that was delivered but answered with an error status is folded into one failure code,
  // so callers check a single value.
  return AStatus_isOk(status.get()) ? STATUS_OK : STATUS_FAILED_TRANSACTION;
}

void BM_DoIntCommand_ByHand(benchmark::State& state) {
  ndk::SpAIBinder binder = handWrittenBinder();
  int32_t result = 0;
  bench::AllocationCounter allocations(state);
  for (auto _ : state) {
    // A new reply for each iteration, so freeing it is part of the measured call.
    ndk::ScopedAParcel reply;
    binder_status_t s = sendByHand(binder.get(), kDoIntCommand, true, &reply);
    if (s == STATUS_OK) s = AParcel_readInt32(reply.get(), &result);
    // The result is turned into a status object, the type the library's proxy returns, before it
    // is checked.
    ndk::ScopedAStatus answer(AStatus_fromStatus(s));
    if (!AStatus_isOk(answer.get())) state.SkipWithError("failed");
    benchmark::DoNotOptimize(result);
  }
}

void BM_SignalPoll10000_ByHand(benchmark::State& state) {
  ndk::SpAIBinder binder = handWrittenBinder();
  std::vector<MeskSignalPollResult> results;
  bench::AllocationCounter allocations(state);
  for (auto _ : state) {
    ndk::ScopedAParcel reply;
    binder_status_t s = sendByHand(binder.get(), kGetMeskSignalPollResults, false, &reply);
    int32_t count = 0;
    if (s == STATUS_OK) s = AParcel_readInt32(reply.get(), &count);
    // Checked before the cast, since a negative count would become a huge size_t in resize.
    if (s == STATUS_OK && count < 0) s = STATUS_BAD_VALUE;
    // The vector outlives the iterations, so after the first one this resize to 10,000 reuses its
    // storage.
    if (s == STATUS_OK) results.resize(static_cast<size_t>(count));
    // The first bad status ends the loop, and s carries it to the check below.
    for (int32_t i = 0; s == STATUS_OK && i < count; ++i) {
      int32_t present = 0;
      s = AParcel_readInt32(reply.get(), &present);
      if (s == STATUS_OK && present == 0) s = STATUS_UNEXPECTED_NULL;
      if (s == STATUS_OK) s = readRecordByHand(reply.get(), &results[static_cast<size_t>(i)]);
    }
    ndk::ScopedAStatus answer(AStatus_fromStatus(s));
    if (!AStatus_isOk(answer.get())) state.SkipWithError("failed");
    benchmark::DoNotOptimize(results.data());
  }
}

// Each pair call returns 0, so the sum exists only to run the registrations during static
// initialisation, before main walks the registry. The microsecond unit changes the plain display;
// harness.cc converts its own results to nanoseconds.
[[maybe_unused]] const int kRegistered =
    bench::pair("interface.do_int_command", BM_DoIntCommand_Library, BM_DoIntCommand_ByHand) +
    bench::pair("interface.signal_poll.10000", BM_SignalPoll10000_Library,
                BM_SignalPoll10000_ByHand,
                [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });

}  // namespace

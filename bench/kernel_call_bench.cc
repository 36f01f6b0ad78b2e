// Calls between two OS processes over the kernel driver, our stack against raw ioctls of the
// same bytes (kernel_wire.h): a small call (doIntCommand), the same from four client threads at
// once and with only one side ours, doStringCommand with a 64 KiB string, and calls carrying 16,
// 256 and 1024 binders. Every half
// counts the BINDER_WRITE_READ ioctls per call of the client and of its server
// (client_ioctls, server_ioctls). The servers are the fleet's (kernel_fleet.h); every half needs
// /dev/binder, so scripts/bench.sh runs this binary in the test VM.
#include <android/binder_manager.h>
#include <android/binder_parcel.h>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "kernel_fleet.h"
#include "kernel_ioctls.h"
#include "kernel_ours.h"
#include "kernel_raw.h"
#include "kernel_wire.h"

namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;
using kbench::Fleet;
using kbench::Server;

constexpr size_t kLongString = 64 * 1024;
constexpr size_t kFewBinders = 16;
constexpr size_t kManyBinders = 256;
// Enough for the driver's search for a free handle number, linear in the handles the receiver
// holds, to take a good part of the call.
constexpr size_t kMostBinders = 1024;

const std::string& longString() {
  static const std::string text(kLongString, 'a');
  return text;
}

// Ioctls per call: the client's (each thread its own, summed over the threads) and its
// server's.
class WriteReads {
 public:
  WriteReads(benchmark::State& state, Server server)
      : state_(state),
        server_(server),
        client_start_(kbench::threadWriteReads()),
        server_start_(Fleet::get().writeReads(server)) {}
  ~WriteReads() {
    const double calls = static_cast<double>(state_.iterations()) * state_.threads();
    if (calls == 0) return;
    state_.counters["client_ioctls"] =
        static_cast<double>(kbench::threadWriteReads() - client_start_) / calls;
    if (state_.thread_index() == 0) {
      state_.counters["server_ioctls"] =
          static_cast<double>(Fleet::get().writeReads(server_) - server_start_) / calls;
    }
  }

 private:
  benchmark::State& state_;
  Server server_;
  uint64_t client_start_;
  uint64_t server_start_;
};

// --- Our stack: the library's proxy and the platform, in this process's default binder process.

struct OursClient {
  std::shared_ptr<supplicant::IMeskSupplicantStaIface> station;
  std::shared_ptr<supplicant::IMeskSupplicantStaIface> rawStation;  // served by raw ioctls
  ndk::SpAIBinder sink;
  std::vector<ndk::SpAIBinder> binders;  // ours to send, made once
  std::string error;
};

OursClient* oursClient(benchmark::State& state) {
  static OursClient* client = [] {
    auto* made = new OursClient();
    made->error = Fleet::get().error();
    if (!made->error.empty()) return made;
    made->station = supplicant::IMeskSupplicantStaIface::fromBinder(
        ndk::SpAIBinder(AServiceManager_checkService(kbench::kOursStation)));
    made->rawStation = supplicant::IMeskSupplicantStaIface::fromBinder(
        ndk::SpAIBinder(AServiceManager_checkService(kbench::kRawStation)));
    made->sink.set(AServiceManager_checkService(kbench::kOursSink));
    if (made->station == nullptr || made->rawStation == nullptr || made->sink.get() == nullptr ||
        !AIBinder_associateClass(made->sink.get(), kbench::binderSinkClass())) {
      made->error = "our services cannot be reached";
    }
    for (size_t i = 0; i < kMostBinders; ++i) {
      made->binders.emplace_back(AIBinder_new(kbench::binderSinkClass(), nullptr));
    }
    return made;
  }();
  if (client->error.empty()) return client;
  state.SkipWithError(client->error.c_str());
  return nullptr;
}

void smallCalls(benchmark::State& state, supplicant::IMeskSupplicantStaIface& station,
                Server server) {
  int32_t answer = 0;
  WriteReads count(state, server);
  for (auto _ : state) {
    if (!station.doIntCommand(kbench::kIface, kbench::kCommand, &answer).isOk() ||
        answer != kbench::kIntAnswer) {
      state.SkipWithError("doIntCommand failed");
      break;
    }
  }
}

void oursSmallCall(benchmark::State& state) {
  if (OursClient* ours = oursClient(state)) smallCalls(state, *ours->station, Server::kOurs);
}

// Our client alone: the library's proxy calling the raw server.
void oursClientSmallCall(benchmark::State& state) {
  if (OursClient* ours = oursClient(state)) smallCalls(state, *ours->rawStation, Server::kRaw);
}

void oursLongString(benchmark::State& state) {
  OursClient* ours = oursClient(state);
  if (ours == nullptr) return;
  std::string answer;
  WriteReads count(state, Server::kOurs);
  for (auto _ : state) {
    if (!ours->station->doStringCommand(kbench::kIface, longString(), &answer).isOk() ||
        answer.size() != kLongString) {
      state.SkipWithError("doStringCommand failed");
      break;
    }
  }
}

binder_status_t sendBinders(OursClient* ours, size_t count) {
  AParcel* in = nullptr;
  binder_status_t status = AIBinder_prepareTransaction(ours->sink.get(), &in);
  if (status == STATUS_OK) status = AParcel_writeInt32(in, static_cast<int32_t>(count));
  for (size_t i = 0; status == STATUS_OK && i < count; ++i) {
    status = AParcel_writeStrongBinder(in, ours->binders[i].get());
  }
  if (status != STATUS_OK) {
    AParcel_delete(in);
    return status;
  }
  AParcel* out = nullptr;
  status = AIBinder_transact(ours->sink.get(), kbench::kTakeBinders, &in, &out, 0);
  int32_t answer = -1;
  if (status == STATUS_OK) status = AParcel_readInt32(out, &answer);
  AParcel_delete(out);
  if (status == STATUS_OK && answer != static_cast<int32_t>(count)) return STATUS_BAD_VALUE;
  return status;
}

void oursBinders(benchmark::State& state, size_t count) {
  OursClient* ours = oursClient(state);
  if (ours == nullptr) return;
  WriteReads writes(state, Server::kOurs);
  for (auto _ : state) {
    if (sendBinders(ours, count) != STATUS_OK) {
      state.SkipWithError("the call with binders failed");
      break;
    }
  }
}

// --- The floor: raw ioctls on a connection of its own, each thread a RawThread of its own.

struct RawClient {
  std::unique_ptr<kbench::RawConnection> connection;
  uint32_t station = 0;
  uint32_t oursStation = 0;  // served by our server
  uint32_t sink = 0;
  kbench::Parcel intRequest;
  kbench::Parcel stringRequest;
  std::map<size_t, kbench::Parcel> binderRequests;  // by the number of binders
  std::string error;
};

kbench::RawThread& rawThread(kbench::RawConnection& connection) {
  thread_local kbench::RawThread thread(connection);
  return thread;
}

// The handle published under `name`, held by this client from now on.
bool lookUp(kbench::RawThread& thread, const char* name, uint32_t* handle) {
  kbench::Received reply;
  if (!thread.call(0, kbench::kCheckService, kbench::checkServiceRequest(name), &reply)) {
    return false;
  }
  kbench::Reader reader = reply.reader();
  int32_t exception = -1;
  flat_binder_object object{};
  if (!reader.int32(&exception) || exception != 0 || !reader.object(&object) ||
      object.hdr.type != BINDER_TYPE_HANDLE) {
    return false;
  }
  *handle = object.handle;
  // Queued before the reply's free, which drops the reference the reply holds.
  thread.queue(BC_ACQUIRE, &object.handle, sizeof(object.handle));
  return true;
}

std::vector<binder_uintptr_t> rawNodes(size_t count) {
  std::vector<binder_uintptr_t> nodes;
  for (size_t i = 0; i < count; ++i) nodes.push_back(0x100000 + 0x10 * i);
  return nodes;
}

RawClient* rawClient(benchmark::State& state) {
  static RawClient* client = [] {
    auto* made = new RawClient();
    made->error = Fleet::get().error();
    if (!made->error.empty()) return made;
    made->connection = kbench::RawConnection::open(&made->error);
    if (made->connection == nullptr) return made;
    kbench::RawThread& thread = rawThread(*made->connection);
    if (!lookUp(thread, kbench::kRawStation, &made->station) ||
        !lookUp(thread, kbench::kOursStation, &made->oursStation) ||
        !lookUp(thread, kbench::kRawSink, &made->sink)) {
      made->error = "the raw server cannot be reached";
    }
    made->intRequest = kbench::doIntCommandRequest();
    made->stringRequest = kbench::doStringCommandRequest(longString());
    for (size_t count : {kFewBinders, kManyBinders, kMostBinders}) {
      made->binderRequests[count] = kbench::takeBindersRequest(rawNodes(count));
    }
    return made;
  }();
  if (client->error.empty()) return client;
  state.SkipWithError(client->error.c_str());
  return nullptr;
}

void rawSmallCalls(benchmark::State& state, RawClient* raw, uint32_t station, Server server) {
  kbench::RawThread& thread = rawThread(*raw->connection);
  kbench::Received reply;
  WriteReads count(state, server);
  for (auto _ : state) {
    if (!thread.call(station, kbench::kDoIntCommand, raw->intRequest, &reply) ||
        !kbench::isIntAnswer(reply)) {
      state.SkipWithError("the raw doIntCommand failed");
      break;
    }
  }
}

void rawSmallCall(benchmark::State& state) {
  if (RawClient* raw = rawClient(state)) rawSmallCalls(state, raw, raw->station, Server::kRaw);
}

// Our server alone: raw ioctls calling the library's stub.
void oursServerSmallCall(benchmark::State& state) {
  if (RawClient* raw = rawClient(state)) {
    rawSmallCalls(state, raw, raw->oursStation, Server::kOurs);
  }
}

void rawLongString(benchmark::State& state) {
  RawClient* raw = rawClient(state);
  if (raw == nullptr) return;
  kbench::RawThread& thread = rawThread(*raw->connection);
  kbench::Received reply;
  WriteReads count(state, Server::kRaw);
  for (auto _ : state) {
    if (!thread.call(raw->station, kbench::kDoStringCommand, raw->stringRequest, &reply) ||
        !kbench::isStringAnswer(reply, kLongString)) {
      state.SkipWithError("the raw doStringCommand failed");
      break;
    }
  }
}

void rawBinders(benchmark::State& state, size_t count) {
  RawClient* raw = rawClient(state);
  if (raw == nullptr) return;
  kbench::RawThread& thread = rawThread(*raw->connection);
  const kbench::Parcel& request = raw->binderRequests[count];
  kbench::Received reply;
  WriteReads writes(state, Server::kRaw);
  for (auto _ : state) {
    if (!thread.call(raw->sink, kbench::kTakeBinders, request, &reply) ||
        !kbench::isCountAnswer(reply, count)) {
      state.SkipWithError("the raw call with binders failed");
      break;
    }
  }
}

// The client blocks in the driver: only the wall clock tells how long a call takes.
void realTime(benchmark::internal::Benchmark* half) { half->UseRealTime(); }
void fourThreads(benchmark::internal::Benchmark* half) { half->Threads(4)->UseRealTime(); }

[[maybe_unused]] const int kRegistered =
    bench::pair("kernel.small_call", oursSmallCall, rawSmallCall, realTime) +
    bench::pair("kernel.small_call_4_threads", oursSmallCall, rawSmallCall, fourThreads) +
    // Where the small call's time goes: our client alone, our server alone.
    bench::pair("kernel.small_call_our_client", oursClientSmallCall, rawSmallCall, realTime) +
    bench::pair("kernel.small_call_our_server", oursServerSmallCall, rawSmallCall, realTime) +
    bench::pair("kernel.string_64k", oursLongString, rawLongString, realTime) +
    bench::pair(
        "kernel.binders_16", [](benchmark::State& state) { oursBinders(state, kFewBinders); },
        [](benchmark::State& state) { rawBinders(state, kFewBinders); }, realTime) +
    bench::pair(
        "kernel.binders_256", [](benchmark::State& state) { oursBinders(state, kManyBinders); },
        [](benchmark::State& state) { rawBinders(state, kManyBinders); }, realTime) +
    bench::pair(
        "kernel.binders_1024", [](benchmark::State& state) { oursBinders(state, kMostBinders); },
        [](benchmark::State& state) { rawBinders(state, kMostBinders); }, realTime);

}  // namespace

// The in-memory binder device, each benchmark beside its floor (harness.h):
// - memory.round_trip.<n>cpu: a small two-way call through the interface library (doIntCommand)
//   from one binder process to another on one device, beside a condition-variable ping-pong
//   between two threads, with the whole process pinned to n CPUs (1, 2 and 4, those the machine
//   has); memory.round_trip_eventfd.<n>cpu: the same call beside an eventfd ping-pong;
// - the heap allocations of each call in the whole process, every role together (allocations.h:
//   the library, the platform and the C++ runtime all count), and its context switches;
// - memory.binders.16000: a call carrying 16,000 distinct binders beside 16 calls carrying 1,000
//   each: the ratio is that of the cost per binder.
//
// The processes (a registry, the service, the client) are made on first use and shut down at
// exit; the benchmark thread acts for the client.
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel.h>
#include <android/binder_process.h>
#include <benchmark/benchmark.h>
#include <binder_host/memory_device.h>
#include <dirent.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "allocations.h"
#include "harness.h"
#include "sta_service.h"

namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

const char kIface[] = "wlan0";
const char kCommand[] = "GET_RSSI";
const char kStaName[] = "mesk.bench.sta";
const char kManyName[] = "mesk.bench.many";

// --- CPUs

// The CPUs to pin to, in order: those the process was started on, then the machine's others.
const std::vector<int>& cpuOrder() {
  static const std::vector<int> kOrder = [] {
    cpu_set_t started;
    CPU_ZERO(&started);
    sched_getaffinity(0, sizeof(started), &started);
    std::vector<int> order;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &started)) order.push_back(cpu);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (int cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &started)) order.push_back(cpu);
    }
    return order;
  }();
  return kOrder;
}

// Pins every thread of this process, and so every thread it starts later, to the first `count`
// CPUs of cpuOrder().
bool pinProcess(size_t count) {
  if (cpuOrder().size() < count) return false;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (size_t i = 0; i < count; ++i) CPU_SET(cpuOrder()[i], &chosen);
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool pinned = true;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    // A thread that exited since the listing (a looper of an earlier
    // benchmark's process) needs no pinning.
    const bool set = sched_setaffinity(tid, sizeof(chosen), &chosen) == 0 || errno == ESRCH;
    pinned = set && pinned;
  }
  closedir(tasks);
  return pinned;
}

bool pinOrSkip(benchmark::State& state, size_t cpus) {
  if (pinProcess(cpus)) return true;
  state.SkipWithError("could not pin to the CPUs asked for");
  return false;
}

// --- Floors: two threads handing a turn back and forth.

// Under one mutex, each thread waiting on its own condition variable; the waker notifies after
// unlocking.
class CondvarPingPong {
 public:
  CondvarPingPong() : partner_([this] { serve(); }) {}
  bool ok() const { return true; }
  ~CondvarPingPong() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    partner_wake_.notify_one();
    partner_.join();
  }

  void roundTrip() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      partner_turn_ = true;
    }
    partner_wake_.notify_one();
    std::unique_lock<std::mutex> lock(mutex_);
    caller_wake_.wait(lock, [this] { return !partner_turn_; });
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      partner_wake_.wait(lock, [this] { return partner_turn_ || stop_; });
      if (stop_) return;
      partner_turn_ = false;
      lock.unlock();
      caller_wake_.notify_one();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable partner_wake_;
  std::condition_variable caller_wake_;
  bool partner_turn_ = false;
  bool stop_ = false;
  std::thread partner_;
};

// One eventfd each way.
class EventfdPingPong {
 public:
  EventfdPingPong()
      : to_partner_(eventfd(0, EFD_CLOEXEC)),
        to_caller_(eventfd(0, EFD_CLOEXEC)),
        partner_([this] { serve(); }) {}
  ~EventfdPingPong() {
    stop_.store(true);
    signal(to_partner_);
    partner_.join();
    close(to_partner_);
    close(to_caller_);
  }

  bool ok() const { return to_partner_ >= 0 && to_caller_ >= 0; }

  void roundTrip() {
    signal(to_partner_);
    await(to_caller_);
  }

 private:
  static void signal(int fd) {
    const uint64_t one = 1;
    while (write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
  }
  static void await(int fd) {
    uint64_t value = 0;
    while (read(fd, &value, sizeof(value)) < 0 && errno == EINTR) {
    }
  }
  void serve() {
    for (;;) {
      await(to_partner_);
      if (stop_.load()) return;
      signal(to_caller_);
    }
  }

  const int to_partner_;
  const int to_caller_;
  std::atomic<bool> stop_{false};
  std::thread partner_;
};

// --- The binder processes

// A class of our own for the many-binders call: int32 count, then that many strong binders;
// the service reads every one (a proxy each) and answers the count it read.
constexpr transaction_code_t kTakeBinders = FIRST_CALL_TRANSACTION;

binder_status_t takeBinders(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
  if (code != kTakeBinders) return STATUS_UNKNOWN_TRANSACTION;
  int32_t count = 0;
  if (binder_status_t status = AParcel_readInt32(in, &count)) return status;
  for (int32_t i = 0; i < count; ++i) {
    AIBinder* binder = nullptr;
    if (binder_status_t status = AParcel_readStrongBinder(in, &binder)) return status;
    if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
    AIBinder_decStrong(binder);
  }
  return AParcel_writeInt32(out, count);
}

AIBinder_Class* manyClass() {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "mesk.bench.IManyBinders", [](void* args) { return args; }, [](void*) {}, takeBinders);
  return clazz;
}

// What the client sends in bulk: binders that are never called.
AIBinder_Class* tokenClass() {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "mesk.bench.IToken", [](void* args) { return args; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_UNKNOWN_TRANSACTION;
      });
  return clazz;
}

// A registry, the service and the client on one device, each with its thread pool. Made on first
// use; at exit the client lets go of its proxies, then every process dies.
class World {
 public:
  static World* get() {
    static const std::unique_ptr<World> kWorld = [] {
      auto made = std::make_unique<World>();
      if (!made->start()) made.reset();
      return made;
    }();
    return kWorld.get();
  }

  // At exit the main thread's binder thread states are already gone: another thread lets go.
  ~World() {
    std::thread([this] { stop(); }).join();
  }

  ABinderMemoryProcess* client() const { return client_; }
  const std::shared_ptr<supplicant::IMeskSupplicantStaIface>& sta() const { return sta_; }
  AIBinder* many() const { return many_.get(); }

 private:
  void stop() {
    ABinderMemoryProcess_bindThread(client_);
    sta_.reset();
    many_ = ndk::SpAIBinder();
    ABinderMemoryProcess_bindThread(nullptr);
    for (ABinderMemoryProcess* process : {client_, service_process_, registry_process_}) {
      ABinderMemoryProcess_kill(process);
    }
    service_.reset();
    many_service_ = ndk::SpAIBinder();
    for (ABinderMemoryProcess* process : {client_, service_process_, registry_process_}) {
      ABinderMemoryProcess_delete(process);
    }
    ABinderMemoryDevice_delete(device_);
  }

  bool start() {
    device_ = ABinderMemoryDevice_create();
    registry_process_ = ABinderMemoryDevice_startServiceManager(device_);
    service_process_ = ABinderMemoryProcess_create(device_, 200, 1010);
    client_ = ABinderMemoryProcess_create(device_, 300, 10001);
    if (registry_process_ == nullptr || service_process_ == nullptr || client_ == nullptr) {
      return false;
    }

    ABinderMemoryProcess_bindThread(service_process_);
    service_ = ndk::SharedRefBase::make<bench::StaService>();
    many_service_.set(AIBinder_new(manyClass(), nullptr));
    const bool published =
        AServiceManager_addService(service_->asBinder().get(), kStaName) == EX_NONE &&
        AServiceManager_addService(many_service_.get(), kManyName) == EX_NONE;
    ABinderProcess_startThreadPool();

    ABinderMemoryProcess_bindThread(client_);
    ABinderProcess_startThreadPool();
    sta_ = supplicant::IMeskSupplicantStaIface::fromBinder(
        ndk::SpAIBinder(AServiceManager_checkService(kStaName)));
    many_.set(AServiceManager_checkService(kManyName));
    const bool found = sta_ != nullptr && many_.get() != nullptr &&
                       AIBinder_associateClass(many_.get(), manyClass());
    ABinderMemoryProcess_bindThread(nullptr);
    return published && found;
  }

  ABinderMemoryDevice* device_ = nullptr;
  ABinderMemoryProcess* registry_process_ = nullptr;
  ABinderMemoryProcess* service_process_ = nullptr;
  ABinderMemoryProcess* client_ = nullptr;
  std::shared_ptr<bench::StaService> service_;
  ndk::SpAIBinder many_service_;
  std::shared_ptr<supplicant::IMeskSupplicantStaIface> sta_;
  ndk::SpAIBinder many_;
};

// The benchmark thread acts for the client while one lives.
class AsClient {
 public:
  explicit AsClient(const World& world) { ABinderMemoryProcess_bindThread(world.client()); }
  ~AsClient() { ABinderMemoryProcess_bindThread(nullptr); }
};

World* worldOrSkip(benchmark::State& state) {
  World* world = World::get();
  if (world == nullptr) state.SkipWithError("the binder processes could not start");
  return world;
}

// --- Round trips

// Context switches of the whole process, every thread's, voluntary or not.
long contextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Sets the counter "switches_per_call" of a benchmark to the process's context switches per
// iteration, counted from its making to its end.
class SwitchCounter {
 public:
  explicit SwitchCounter(benchmark::State& state) : state_(state), start_(contextSwitches()) {}
  ~SwitchCounter() {
    const auto iterations = static_cast<double>(std::max<int64_t>(state_.iterations(), 1));
    state_.counters["switches_per_call"] =
        static_cast<double>(contextSwitches() - start_) / iterations;
  }
  SwitchCounter(const SwitchCounter&) = delete;
  SwitchCounter& operator=(const SwitchCounter&) = delete;

 private:
  benchmark::State& state_;
  const long start_;
};

void roundTrip(benchmark::State& state, size_t cpus) {
  World* world = worldOrSkip(state);
  if (world == nullptr || !pinOrSkip(state, cpus)) return;
  AsClient client(*world);
  int32_t result = 0;
  bench::AllocationCounter allocations(state);
  SwitchCounter switches(state);
  for (auto _ : state) {
    if (!world->sta()->doIntCommand(kIface, kCommand, &result).isOk() ||
        result != bench::StaService::kIntCommandAnswer) {
      state.SkipWithError("doIntCommand failed");
      break;
    }
  }
}

template <typename PingPong>
void pingPong(benchmark::State& state, size_t cpus) {
  if (!pinOrSkip(state, cpus)) return;
  PingPong pingPong;
  if (!pingPong.ok()) {
    state.SkipWithError("the ping-pong could not start");
    return;
  }
  bench::AllocationCounter allocations(state);
  SwitchCounter switches(state);
  for (auto _ : state) pingPong.roundTrip();
}

// --- Many binders in one call

// One call carrying `count` distinct binders of this process; false if it fails.
bool sendBinders(const World& world, const std::vector<ndk::SpAIBinder>& binders) {
  const auto count = static_cast<int32_t>(binders.size());
  ndk::ScopedAParcel request;
  binder_status_t status = AIBinder_prepareTransaction(world.many(), request.getR());
  if (status == STATUS_OK) status = AParcel_writeInt32(request.get(), count);
  for (int32_t i = 0; status == STATUS_OK && i < count; ++i) {
    status = AParcel_writeStrongBinder(request.get(), binders[i].get());
  }
  ndk::ScopedAParcel reply;
  if (status == STATUS_OK) {
    status = AIBinder_transact(world.many(), kTakeBinders, request.getR(), reply.getR(), 0);
  }
  int32_t taken = 0;
  if (status == STATUS_OK) status = AParcel_readInt32(reply.get(), &taken);
  return status == STATUS_OK && taken == count;
}

// Each iteration sends kBindersPerIteration binders in `calls` calls, so that both halves of the
// pair time the same number of binders.
constexpr int32_t kBindersPerIteration = 16000;

void manyBinders(benchmark::State& state, int32_t calls) {
  World* world = worldOrSkip(state);
  if (world == nullptr || !pinOrSkip(state, cpuOrder().size())) return;
  AsClient client(*world);
  std::vector<ndk::SpAIBinder> binders;
  for (int32_t i = 0; i < kBindersPerIteration / calls; ++i) {
    binders.emplace_back(AIBinder_new(tokenClass(), nullptr));
  }
  const uint64_t allocations_before = bench::allocationCount();
  for (auto _ : state) {
    for (int32_t call = 0; call < calls; ++call) {
      if (!sendBinders(*world, binders)) {
        state.SkipWithError("the call with many binders failed");
        return;
      }
    }
  }
  const uint64_t used = bench::allocationCount() - allocations_before;
  state.counters["allocs_per_binder"] =
      static_cast<double>(used) / static_cast<double>(std::max<uint64_t>(state.iterations(), 1)) /
      kBindersPerIteration;
}

// --- The pairs

// Only for as many CPUs as the machine has.
int roundTripPairs(size_t cpus) {
  if (cpuOrder().size() < cpus) return 0;
  const std::string suffix = "." + std::to_string(cpus) + "cpu";
  return bench::pair(
             "memory.round_trip" + suffix,
             [cpus](benchmark::State& state) { roundTrip(state, cpus); },
             [cpus](benchmark::State& state) { pingPong<CondvarPingPong>(state, cpus); }) +
         bench::pair(
             "memory.round_trip_eventfd" + suffix,
             [cpus](benchmark::State& state) { roundTrip(state, cpus); },
             [cpus](benchmark::State& state) { pingPong<EventfdPingPong>(state, cpus); });
}

[[maybe_unused]] const int kRegistered =
    roundTripPairs(1) + roundTripPairs(2) + roundTripPairs(4) +
    bench::pair(
        "memory.binders.16000", [](benchmark::State& state) { manyBinders(state, 1); },
        [](benchmark::State& state) { manyBinders(state, 16); },
        [](benchmark::internal::Benchmark* half) { half->Unit(benchmark::kMillisecond); });

}  // namespace

#include "memory_world.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <sanitizer/lsan_interface.h>

#include <chrono>
#include <string>
#include <thread>

#include "fuzz_check.h"
#include "package_binders.h"
#include "service_registry.h"

namespace mesk_fuzz {

namespace {

constexpr pid_t kRegistryPid = 100;
constexpr uid_t kRegistryUid = 1000;
constexpr pid_t kServicePid = 200000;
constexpr uid_t kServiceUid = 1010;
constexpr pid_t kClientPid = 300000;
constexpr uid_t kClientUid = 10001;
constexpr uint32_t kThreads = 2;
// A lookup of a name nobody registers waits this long.
constexpr std::chrono::milliseconds kRegistryWait{2};
// How long the device may take to settle after an input, with the sanitizers' slowness.
constexpr std::chrono::seconds kSettleTime{20};

#if defined(__SANITIZE_ADDRESS__)
#define MESK_FUZZ_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MESK_FUZZ_LSAN 1
#endif
#endif

void ignoreLeak(const void* object) {
#ifdef MESK_FUZZ_LSAN
  __lsan_ignore_object(object);
#else
  (void)object;
#endif
}

// The client speaks to the registry through a class of its descriptor; it is never served here.
const AIBinder_Class* registryClass() {
  static const AIBinder_Class* clazz = AIBinder_Class_define(
      servicemanager::kServiceManagerDescriptor, [](void* args) { return args; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_UNKNOWN_TRANSACTION;
      });
  return clazz;
}

bool sameStats(const ABinderMemoryDeviceStats& a, const ABinderMemoryDeviceStats& b) {
  return a.nodes == b.nodes && a.refs == b.refs && a.outstandingBuffers == b.outstandingBuffers;
}

}  // namespace

MemoryWorld::MemoryWorld() { start(); }

// On a thread of its own: at exit the calling thread's thread-locals, the platform's among them,
// may already be gone.
MemoryWorld::~MemoryWorld() {
  std::thread([this] { stop(); }).join();
}

void MemoryWorld::start() {
  mDevice = ABinderMemoryDevice_create();
  startRegistry();
  startService();
  startClient();
  awaitStable();
  mSteady = ABinderMemoryDevice_stats(mDevice);
}

void MemoryWorld::stop() {
  dropCallbacks();
  dropClientProxies();
  ABinderMemoryProcess_bindThread(mService);
  mServices = mesk_tools::ReferenceServices();
  ABinderMemoryProcess_bindThread(mRegistry);
  mRegistryBinder = ndk::SpAIBinder();
  ABinderMemoryProcess_bindThread(nullptr);
  for (ABinderMemoryProcess* process : {mClient, mService, mRegistry}) {
    ABinderMemoryProcess_kill(process);
  }
  for (ABinderMemoryProcess* process : {mClient, mService, mRegistry}) {
    ABinderMemoryProcess_delete(process);
  }
  ABinderMemoryDevice_delete(mDevice);
  mDevice = nullptr;
}

// The registry drops what it holds of a process that dies. (A name it holds for its own binder
// stays, and changes no count.)
void MemoryWorld::letGo(bool restart) {
  // One-way calls (a registration among them) are served once their buffers are back.
  awaitNoBuffers();
  dropCallbacks();
  ABinderMemoryProcess_bindThread(mClient);
  // A thread's acknowledgements of references to its binders go out with its next command, and
  // the driver holds those binders until they do; a ping sends the client's.
  (void)AIBinder_ping(mSta.get());
  if (!restart) return;
  dropClientProxies();
  ABinderMemoryProcess_bindThread(mService);
  mServices = mesk_tools::ReferenceServices();
  ABinderMemoryProcess_bindThread(nullptr);
  for (ABinderMemoryProcess* process : {mClient, mService}) ABinderMemoryProcess_kill(process);
  for (ABinderMemoryProcess* process : {mClient, mService}) ABinderMemoryProcess_delete(process);
  startService();
  startClient();
}

void MemoryWorld::expectSteady(const std::vector<std::weak_ptr<ndk::SharedRefBase>>& objects,
                               const std::vector<int>& fds) const {
  const auto deadline = std::chrono::steady_clock::now() + kSettleTime;
  while (true) {
    const ABinderMemoryDeviceStats now = ABinderMemoryDevice_stats(mDevice);
    bool gone = true;
    for (const auto& object : objects) gone = gone && object.expired();
    const std::string fdsChanged = fdChanges(fds, openFds());
    if (sameStats(now, mSteady) && gone && fdsChanged.empty()) return;
    if (std::chrono::steady_clock::now() > deadline) {
      broken(
          "the device did not settle: %zu nodes, %zu refs, %zu buffers (steady: %zu, %zu, 0); "
          "client objects %s; file descriptors %s",
          now.nodes, now.refs, now.outstandingBuffers, mSteady.nodes, mSteady.refs,
          gone ? "gone" : "alive", fdsChanged.empty() ? "as before" : fdsChanged.c_str());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

ABinderMemoryProcess* MemoryWorld::newProcess(pid_t pid, uid_t uid) {
  ABinderMemoryProcess* process = ABinderMemoryProcess_create(mDevice, pid, uid);
  if (process == nullptr) broken("the device made no process %d", pid);
  return process;
}

void MemoryWorld::startRegistry() {
  mRegistry = newProcess(kRegistryPid, kRegistryUid);
  ABinderMemoryProcess_bindThread(mRegistry);
  mRegistryBinder = servicemanager::newServiceRegistry(kRegistryWait);
  // The registry serves itself under a name, so that the client can reach it; holding its own
  // binder it lives on after its process is gone, which is not the leak the harness looks for.
  ignoreLeak(mRegistryBinder.get());
  if (servicemanager::hostServiceRegistry(mRegistryBinder, kThreads) != STATUS_OK ||
      AServiceManager_addService(mRegistryBinder.get(), servicemanager::kRegistryServiceName) !=
          EX_NONE) {
    broken("the registry could not be hosted");
  }
  ABinderMemoryProcess_bindThread(nullptr);
}

void MemoryWorld::startService() {
  mService = newProcess(kServicePid + mRestarts, kServiceUid);
  ABinderMemoryProcess_bindThread(mService);
  mServices = mesk_tools::makeReferenceServices();
  ABinderProcess_setThreadPoolMaxThreadCount(kThreads);
  ABinderProcess_startThreadPool();
  if (mesk_tools::publishReferenceServices(mServices, kInstance, nullptr) != EX_NONE) {
    broken("the reference services could not be published");
  }
  ABinderMemoryProcess_bindThread(nullptr);
}

void MemoryWorld::startClient() {
  mClient = newProcess(kClientPid + mRestarts++, kClientUid);
  ABinderMemoryProcess_bindThread(mClient);
  ABinderProcess_setThreadPoolMaxThreadCount(kThreads);
  ABinderProcess_startThreadPool();
  mSta.set(AServiceManager_checkService(mesk_tools::staServiceName(kInstance).c_str()));
  mP2p.set(AServiceManager_checkService(mesk_tools::p2pServiceName(kInstance).c_str()));
  mManager.set(AServiceManager_checkService(servicemanager::kRegistryServiceName));
  if (mSta.get() == nullptr || mP2p.get() == nullptr || mManager.get() == nullptr) {
    broken("the client found no services");
  }
  // Their classes, so that requests for them can be prepared.
  (void)mesk_tools::supplicant::IMeskSupplicantStaIface::fromBinder(mSta);
  (void)mesk_tools::supplicant::IMeskSupplicantP2pIface::fromBinder(mP2p);
  if (!AIBinder_associateClass(mManager.get(), registryClass())) {
    broken("the registry does not answer as one");
  }
}

void MemoryWorld::dropCallbacks() {
  ABinderMemoryProcess_bindThread(mService);
  mServices.supplicant->setMeskCallback(nullptr);
  mServices.supplicant->setCommonCallback(nullptr);
  mServices.supplicant->setP2pCallback(nullptr);
  mServices.supplicant->setP2pAllowed(false);
}

void MemoryWorld::dropClientProxies() {
  ABinderMemoryProcess_bindThread(mClient);
  mSta = mP2p = mManager = ndk::SpAIBinder();
}

void MemoryWorld::awaitNoBuffers() const {
  const auto deadline = std::chrono::steady_clock::now() + kSettleTime;
  while (ABinderMemoryDevice_stats(mDevice).outstandingBuffers != 0) {
    if (std::chrono::steady_clock::now() > deadline) broken("one-way calls were never served");
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// Three looks in a row the same, no buffer outstanding.
void MemoryWorld::awaitStable() const {
  ABinderMemoryDeviceStats last{};
  for (int stable = 0; stable < 3;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const ABinderMemoryDeviceStats now = ABinderMemoryDevice_stats(mDevice);
    stable = sameStats(now, last) && now.outstandingBuffers == 0 ? stable + 1 : 0;
    last = now;
  }
}

}  // namespace mesk_fuzz

#include "memory_world.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <service_manager_protocol.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "fuzz_check.h"
#include "package_binders.h"

namespace mesk_fuzz {

namespace {

constexpr pid_t kServicePid = 200000;
constexpr uid_t kServiceUid = 1010;
constexpr pid_t kClientPid = 300000;
constexpr uid_t kClientUid = 10001;
constexpr uint32_t kThreads = 2;
// The service starts anew with every so many clients.
constexpr int kRestartsPerServiceRestart = 64;
// How long the device may take to settle after an input, with the sanitizers' slowness.
constexpr std::chrono::seconds kSettleTime{20};

// The client speaks to the registry through a class of its descriptor; it is never served here.
const AIBinder_Class* registryClass() {
  static const AIBinder_Class* clazz = AIBinder_Class_define(
      binder::service_manager::kDescriptor, [](void* args) { return args; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_UNKNOWN_TRANSACTION;
      });
  return clazz;
}

bool sameStats(const ABinderMemoryDeviceStats& a, const ABinderMemoryDeviceStats& b) {
  return a.nodes == b.nodes && a.refs == b.refs && a.outstandingBuffers == b.outstandingBuffers;
}

// A thread gives back the buffers it received, and acknowledges references to its binders, with
// its next command or when it ends: the world's own work runs on threads that end before the
// device is looked at.
void onFreshThread(const std::function<void()>& work) { std::thread(work).join(); }

}  // namespace

MemoryWorld::MemoryWorld() {
  onFreshThread([this] { start(); });
  awaitStable();
  mSteady = ABinderMemoryDevice_stats(mDevice);
}

MemoryWorld::~MemoryWorld() {
  onFreshThread([this] { stop(); });
}

void MemoryWorld::start() {
  mDevice = ABinderMemoryDevice_create();
  startRegistry();
  startService();
  startClient();
}

void MemoryWorld::stop() {
  dropCallbacks();
  dropClientProxies();
  ABinderMemoryProcess_bindThread(mService);
  mServices = mesk_tools::ReferenceServices();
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

// The registry drops what it holds of a process that dies. Names the client gave binders of the
// services, or the registry's own, change no count; the service starts anew now and then, so
// that they do not pile up against the client's quota.
void MemoryWorld::letGo(bool restart) {
  // One-way calls (a registration among them) are served once their buffers are back.
  awaitNoBuffers();
  onFreshThread([this, restart] {
    dropCallbacks();
    if (!restart) return;
    const bool service = ++mClientRestarts % kRestartsPerServiceRestart == 0;
    dropClientProxies();
    if (service) {
      ABinderMemoryProcess_bindThread(mService);
      mServices = mesk_tools::ReferenceServices();
    }
    ABinderMemoryProcess_bindThread(nullptr);
    ABinderMemoryProcess_delete(mClient);
    if (service) {
      ABinderMemoryProcess_delete(mService);
      startService();
    }
    startClient();
  });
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
  mRegistry = ABinderMemoryDevice_startServiceManager(mDevice);
  if (mRegistry == nullptr) broken("the device started no service manager");
}

void MemoryWorld::startService() {
  mService = newProcess(kServicePid + mServiceRestarts++, kServiceUid);
  ABinderMemoryProcess_bindThread(mService);
  // Callbacks it drops for their process's death are no news here.
  mServices = mesk_tools::makeReferenceServices([](const std::string&) {});
  ABinderProcess_setThreadPoolMaxThreadCount(kThreads);
  ABinderProcess_startThreadPool();
  if (mesk_tools::publishReferenceServices(mServices, kInstance, nullptr) != EX_NONE) {
    broken("the reference services could not be published");
  }
  ABinderMemoryProcess_bindThread(nullptr);
}

void MemoryWorld::startClient() {
  mClient = newProcess(kClientPid + mClientRestarts, kClientUid);
  ABinderMemoryProcess_bindThread(mClient);
  ABinderProcess_setThreadPoolMaxThreadCount(kThreads);
  ABinderProcess_startThreadPool();
  mSta.set(AServiceManager_checkService(mesk_tools::staServiceName(kInstance).c_str()));
  mP2p.set(AServiceManager_checkService(mesk_tools::p2pServiceName(kInstance).c_str()));
  if (ABinderProcess_getContextObject(mManager.getR()) != STATUS_OK) {
    broken("the client has no context object");
  }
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
  mServices.supplicant->setMeskCallback(nullptr, 0);
  mServices.supplicant->setCommonCallback(nullptr, 0);
  mServices.supplicant->setP2pCallback(nullptr, 0);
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

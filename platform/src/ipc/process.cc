#include "ipc/process.h"

#include <pthread.h>
#include <unistd.h>
#include <cerrno>

#include <cstdio>
#include <cstring>

#include "ipc/remote_binder.h"
#include "ipc/thread_state.h"
#include "log.h"
#include "parcel.h"
#include "trace.h"

namespace binder::internal {

namespace {

std::atomic<uint64_t> gNextSerial{1};

thread_local std::shared_ptr<Process> tBoundProcess;

struct ThreadStateEntry {
  uint64_t serial;
  std::unique_ptr<ThreadState> state;
};
thread_local std::vector<ThreadStateEntry> tThreadStates;

struct DefaultProcess {
  std::shared_ptr<Process> process;
  binder_status_t error = STATUS_OK;
};

// Opened once, on first use, and kept for the life of the OS process: its
// loopers may run until exit.
DefaultProcess& defaultProcess() {
  static DefaultProcess* instance = [] {
    auto* result = new DefaultProcess();
    int error = 0;
    std::unique_ptr<DriverConnection> driver = openKernelDriver("", &error);
    if (driver == nullptr) {
      result->error = STATUS_NO_INIT;
    } else {
      result->process = Process::create(std::move(driver), getpid(), geteuid());
    }
    return result;
  }();
  return *instance;
}

}  // namespace

std::shared_ptr<Process> Process::create(std::unique_ptr<DriverConnection> driver, pid_t pid,
                                         uid_t uid) {
  return std::shared_ptr<Process>(new Process(std::move(driver), pid, uid));
}

Process::Process(std::unique_ptr<DriverConnection> driver, pid_t pid, uid_t uid)
    : mDriver(std::move(driver)), mPid(pid), mUid(uid), mSerial(gNextSerial.fetch_add(1)) {}

Process::~Process() {
  if (mContextObject != nullptr) mContextObject->decStrong();
}

std::shared_ptr<Process> Process::current(binder_status_t* error) {
  if (tBoundProcess != nullptr) return tBoundProcess;
  DefaultProcess& fallback = defaultProcess();
  if (error != nullptr) *error = fallback.error;
  return fallback.process;
}

void Process::bindThread(std::shared_ptr<Process> process) {
  setTraceThreadPid(process != nullptr ? process->pid() : 0);
  tBoundProcess = std::move(process);
}

ThreadState& Process::threadState() {
  for (ThreadStateEntry& entry : tThreadStates) {
    if (entry.serial == mSerial) return *entry.state;
  }
  tThreadStates.push_back({mSerial, std::make_unique<ThreadState>(*this)});
  return *tThreadStates.back().state;
}

binder_status_t Process::transact(uint32_t handle, transaction_code_t code, const AParcel& data,
                                  AParcel* reply, binder_flags_t flags) {
  if (isShutDown()) return STATUS_DEAD_OBJECT;
  return threadState().transact(handle, code, data, reply, flags);
}

AIBinder* Process::proxyForHandle(uint32_t handle) {
  RemoteBinder* replaced = nullptr;
  RemoteBinder* proxy = nullptr;
  {
    std::lock_guard<std::mutex> lock(mHandlesMutex);
    auto it = mProxies.find(handle);
    if (it != mProxies.end() && it->second->tryIncStrong()) return it->second;
    proxy = new RemoteBinder(shared_from_this(), handle);
    proxy->incStrong();
    proxy->incWeak();  // the table's
    if (it != mProxies.end()) {
      // The old proxy is on its way out; it no longer owns the entry.
      replaced = it->second;
      it->second = proxy;
    } else {
      mProxies.emplace(handle, proxy);
    }
  }
  if (replaced != nullptr) replaced->decWeak();
  acquireHandle(handle);
  return proxy;
}

void Process::onProxyGone(RemoteBinder* proxy) {
  bool owned = false;
  {
    std::lock_guard<std::mutex> lock(mHandlesMutex);
    auto it = mProxies.find(proxy->handle());
    if (it != mProxies.end() && it->second == proxy) {
      mProxies.erase(it);
      owned = true;
    }
  }
  releaseHandle(proxy->handle());
  if (owned) proxy->decWeak();
}

// The driver names only nodes this process published, by the pointers it
// wrote. Such a binder is alive: until this process has taken the driver's
// BR_INCREFS/BR_ACQUIRE for it, the parcel that published it still holds it.
// That handling may not have happened yet when the first call arrives on
// another thread, so the node table is no test of ownership.
AIBinder* Process::localForObject(binder_uintptr_t ptr, binder_uintptr_t cookie) {
  auto* binder = reinterpret_cast<AIBinder*>(cookie);
  if (binder == nullptr || ptr != cookie || binder->asLocal() == nullptr) return nullptr;
  return binder->tryIncStrong() ? binder : nullptr;
}

void Process::nodeIncWeak(AIBinder* binder) {
  binder->incWeak();
  std::lock_guard<std::mutex> lock(mNodesMutex);
  ++mNodes[binder].weak;
}

void Process::nodeDecWeak(AIBinder* binder) {
  {
    std::lock_guard<std::mutex> lock(mNodesMutex);
    auto it = mNodes.find(binder);
    if (it == mNodes.end() || it->second.weak == 0) return;
    if (--it->second.weak == 0 && it->second.strong == 0) mNodes.erase(it);
  }
  binder->decWeak();
}

void Process::nodeIncStrong(AIBinder* binder) {
  std::lock_guard<std::mutex> lock(mNodesMutex);
  auto it = mNodes.find(binder);
  // The driver asks for a strong reference only on a node it already holds
  // weakly, which keeps the object's memory.
  if (it == mNodes.end()) return;
  binder->incStrong();
  ++it->second.strong;
}

void Process::nodeDecStrong(AIBinder* binder) {
  {
    std::lock_guard<std::mutex> lock(mNodesMutex);
    auto it = mNodes.find(binder);
    if (it == mNodes.end() || it->second.strong == 0) return;
    if (--it->second.strong == 0 && it->second.weak == 0) mNodes.erase(it);
  }
  binder->decStrong();
}

void Process::releaseNodes() {
  std::unordered_map<AIBinder*, NodeRefs> nodes;
  {
    std::lock_guard<std::mutex> lock(mNodesMutex);
    nodes.swap(mNodes);
  }
  for (auto& [binder, refs] : nodes) {
    binder->incWeak();  // keeps the object while its counts drop
    for (int32_t i = 0; i < refs.strong; ++i) binder->decStrong();
    for (int32_t i = 0; i < refs.weak; ++i) binder->decWeak();
    binder->decWeak();
  }
}

binder_status_t Process::acquireHandle(uint32_t handle) {
  if (isShutDown()) return STATUS_DEAD_OBJECT;
  return threadState().sendCommand(BC_ACQUIRE, &handle, sizeof(handle));
}

binder_status_t Process::releaseHandle(uint32_t handle) {
  if (isShutDown()) return STATUS_DEAD_OBJECT;
  return threadState().sendCommand(BC_RELEASE, &handle, sizeof(handle));
}

binder_status_t Process::requestDeathNotification(uint32_t handle, RemoteBinder* proxy) {
  {
    std::lock_guard<std::mutex> lock(mDeathMutex);
    mDeathRegistered.insert(proxy);
  }
  if (isShutDown()) return STATUS_DEAD_OBJECT;
  binder_handle_cookie request{handle, reinterpret_cast<binder_uintptr_t>(proxy)};
  return threadState().sendCommand(BC_REQUEST_DEATH_NOTIFICATION, &request, sizeof(request));
}

binder_status_t Process::clearDeathNotification(uint32_t handle, RemoteBinder* proxy) {
  if (isShutDown()) return STATUS_DEAD_OBJECT;
  binder_handle_cookie request{handle, reinterpret_cast<binder_uintptr_t>(proxy)};
  return threadState().sendCommand(BC_CLEAR_DEATH_NOTIFICATION, &request, sizeof(request));
}

void Process::freeBuffer(const binder_transaction_data& tr) {
  if (isShutDown()) return;
  threadState().freeBuffer(tr);
}

// The cookie is a proxy only while its notification is registered: a
// shutdown may have let go of it after the driver handed this one out.
void Process::onDeadBinder(binder_uintptr_t cookie) {
  auto* proxy = reinterpret_cast<RemoteBinder*>(cookie);
  {
    std::lock_guard<std::mutex> lock(mDeathMutex);
    if (mDeathRegistered.find(proxy) == mDeathRegistered.end()) return;
    proxy->incWeak();  // keeps it while its recipients run
  }
  proxy->onDeath();
  proxy->decWeak();
}

void Process::onDeathNotificationCleared(binder_uintptr_t cookie) {
  auto* proxy = reinterpret_cast<RemoteBinder*>(cookie);
  {
    std::lock_guard<std::mutex> lock(mDeathMutex);
    auto it = mDeathRegistered.find(proxy);
    if (it == mDeathRegistered.end()) return;
    mDeathRegistered.erase(it);
  }
  // The weak reference taken when the notification was requested.
  proxy->decWeak();
}

binder_status_t Process::becomeContextManager(AIBinder* binder) {
  if (binder == nullptr || binder->asLocal() == nullptr) return STATUS_BAD_VALUE;
  int result = mDriver->becomeContextManager();
  if (result == -EBUSY) return STATUS_ALREADY_EXISTS;
  if (result == -EPERM || result == -EACCES) return STATUS_PERMISSION_DENIED;
  if (result != 0) return result;
  binder->incStrong();
  std::lock_guard<std::mutex> lock(mContextMutex);
  if (mContextObject != nullptr) mContextObject->decStrong();
  mContextObject = binder;
  return STATUS_OK;
}

AIBinder* Process::contextObject() {
  std::lock_guard<std::mutex> lock(mContextMutex);
  if (mContextObject != nullptr) mContextObject->incStrong();
  return mContextObject;
}

bool Process::setMaxThreads(uint32_t count) {
  std::lock_guard<std::mutex> lock(mPoolMutex);
  if (mPoolStarted.load()) return false;
  if (mDriver->setMaxThreads(count) != 0) return false;
  mMaxThreads = count;
  return true;
}

void Process::startThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mPoolMutex);
    if (mPoolStarted.exchange(true)) return;
    if (mDriver->setMaxThreads(mMaxThreads) != 0) {
      logLine(LogLevel::kWarn, "could not set the thread pool size");
    }
  }
  spawnPooledThread(true);
}

void Process::spawnPooledThread(bool isMain) {
  if (isShutDown()) return;
  std::shared_ptr<Process> self = shared_from_this();
  uint32_t index;
  {
    std::lock_guard<std::mutex> lock(mPoolMutex);
    index = ++mSpawned;
  }
  std::thread([self, isMain, index] {
    char name[16];
    std::snprintf(name, sizeof(name), "binder:%d_%u", static_cast<int>(self->pid()), index);
    pthread_setname_np(pthread_self(), name);
    bindThread(self);
    self->joinThreadPool(isMain);
    bindThread(nullptr);
  }).detach();
}

void Process::joinThreadPool(bool isMain) { threadState().joinLoop(isMain); }

void Process::shutdown() {
  if (mShutDown.exchange(true)) return;
  mDriver->interrupt();
  mDriver->close();
  // Nobody else can reach our objects any more: what the driver held goes,
  // and so do the death notifications it will never confirm cleared.
  releaseNodes();
  std::unordered_multiset<RemoteBinder*> registered;
  {
    std::lock_guard<std::mutex> lock(mDeathMutex);
    registered.swap(mDeathRegistered);
  }
  for (RemoteBinder* proxy : registered) proxy->decWeak();
  AIBinder* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(mContextMutex);
    std::swap(context, mContextObject);
  }
  if (context != nullptr) context->decStrong();
}

}  // namespace binder::internal

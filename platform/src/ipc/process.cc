#include "ipc/process.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "ipc/remote_binder.h"
#include "ipc/thread_binding.h"
#include "ipc/thread_state.h"
#include "log.h"
#include "parcel.h"
#include "trace.h"

namespace binder::internal {

namespace {

std::atomic<uint64_t> gNextSerial{1};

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

// The driver installed a descriptor of ours for every fd object it
// delivered; readers take duplicates, so the originals go with the buffer.
void closeDeliveredFds(const ReceivedBuffer& buffer) {
  for (size_t i = 0; i < buffer.objectCount; ++i) {
    const binder_size_t offset = buffer.objects[i];
    if (offset > buffer.size || buffer.size - offset < sizeof(binder_fd_object)) continue;
    binder_fd_object object;
    std::memcpy(&object, buffer.data + offset, sizeof(object));
    if (object.hdr.type == BINDER_TYPE_FD && static_cast<int>(object.fd) >= 0) {
      ::close(static_cast<int>(object.fd));
    }
  }
}

}  // namespace

std::shared_ptr<Process> Process::create(std::unique_ptr<DriverConnection> driver, pid_t pid,
                                         uid_t uid) {
  return std::shared_ptr<Process>(new Process(std::move(driver), pid, uid));
}

Process::Process(std::unique_ptr<DriverConnection> driver, pid_t pid, uid_t uid)
    : mDriver(std::move(driver)), mPid(pid), mUid(uid), mSerial(gNextSerial.fetch_add(1)) {}

// No thread acts for the process any more, so none uses its thread states.
Process::~Process() = default;

std::shared_ptr<Process> Process::current(binder_status_t* error) {
  if (const std::shared_ptr<Process>& bound = ThreadBinding::current().bound()) return bound;
  DefaultProcess& fallback = defaultProcess();
  if (error != nullptr) *error = fallback.error;
  return fallback.process;
}

void Process::bindThread(std::shared_ptr<Process> process) {
  setTraceThreadPid(process != nullptr ? process->pid() : 0);
  ThreadBinding::current().bound() = std::move(process);
}

ThreadState& Process::threadState() {
  if (ThreadState* state = ThreadBinding::current().find(mSerial)) return *state;
  return newThreadState();
}

ThreadState& Process::newThreadState() {
  auto state = std::make_unique<ThreadState>(*this);
  ThreadState* made = state.get();
  {
    MutexLock lock(mThreadStatesMutex);
    mThreadStates.emplace(made, std::move(state));
  }
  ThreadBinding::current().add(mSerial, weak_from_this(), made);
  return *made;
}

size_t Process::threadStateCountForTesting() {
  MutexLock lock(mThreadStatesMutex);
  return mThreadStates.size();
}

void Process::threadExiting(ThreadState* state) {
  std::unique_ptr<ThreadState> dropped;
  {
    MutexLock lock(mThreadStatesMutex);
    auto it = mThreadStates.find(state);
    if (it == mThreadStates.end()) return;
    dropped = std::move(it->second);
    mThreadStates.erase(it);
  }
  // Sends what the state still held.
  dropped.reset();
  // The driver keeps a thread's own state (its place among the loopers, work
  // queued for it) until it hears the thread is gone; a process that shut down
  // has no driver left to tell.
  if (isShutDown()) return;
  if (int error = mDriver->threadExit(); error != 0 && !isShutDown()) {
    logLine(LogLevel::kWarn, "BINDER_THREAD_EXIT: %d", error);
  }
}

binder_status_t Process::transact(uint32_t handle, transaction_code_t code, const AParcel& data,
                                  AParcel* reply, binder_flags_t flags) {
  if (isShutDown()) return STATUS_DEAD_OBJECT;
  return threadState().transact(handle, code, data, reply, flags);
}

Strong<AIBinder> Process::proxyForHandle(uint32_t handle) {
  bool made = false;
  Strong<RemoteBinder> proxy = mHandles.proxyFor(shared_from_this(), handle, &made);
  if (made) {
    // A proxy whose handle the driver would not acquire still answers: its
    // calls fail as the connection does.
    if (binder_status_t status = sendRefCommand(BC_ACQUIRE, handle); status != STATUS_OK) {
      if (!isShutDown()) logLine(LogLevel::kWarn, "BC_ACQUIRE of handle %u: %d", handle, status);
    }
  }
  return proxy;
}

void Process::takeHandles(AParcel* parcel) {
  if (isShutDown()) return;
  ThreadState& state = threadState();
  const std::shared_ptr<Process> self = shared_from_this();
  bool acquired = false;
  for (size_t i = 0; i < parcel->objectCount(); ++i) {
    const binder_size_t offset = parcel->objects()[i];
    flat_binder_object object{};
    if (offset > parcel->dataSize() || parcel->dataSize() - offset < sizeof(object)) continue;
    std::memcpy(&object, parcel->data() + offset, sizeof(object));
    if (object.hdr.type != BINDER_TYPE_HANDLE) continue;
    bool made = false;
    Strong<RemoteBinder> proxy = mHandles.proxyFor(self, object.handle, &made);
    if (made) {
      state.queueCommand(BC_ACQUIRE, &object.handle, sizeof(object.handle));
      acquired = true;
    }
    parcel->holdBinder(std::move(proxy));
  }
  // As with a proxy made one at a time, one the driver would not acquire still answers.
  if (binder_status_t status = acquired ? state.flush() : STATUS_OK; status != STATUS_OK) {
    if (!isShutDown()) logLine(LogLevel::kWarn, "BC_ACQUIRE of received handles: %d", status);
  }
}

void Process::onProxyGone(RemoteBinder* proxy) {
  mHandles.forget(proxy);
  if (binder_status_t status =
          isShutDown() ? STATUS_DEAD_OBJECT : threadState().sendRelease(proxy->handle());
      status != STATUS_OK) {
    if (!isShutDown()) {
      logLine(LogLevel::kWarn, "BC_RELEASE of handle %u: %d", proxy->handle(), status);
    }
  }
}

// The driver names only nodes this process published, by the pointers it
// wrote (pointer and cookie alike). The node table is no test of ownership:
// a binder's first call may arrive on another thread before this process has
// taken the driver's BR_INCREFS/BR_ACQUIRE for it. It only says whether the
// driver is still there to vouch for the binder.
Strong<AIBinder> Process::localForObject(binder_uintptr_t ptr, binder_uintptr_t cookie) {
  if (ptr != cookie) return nullptr;
  return mNodes.resolve(reinterpret_cast<AIBinder*>(cookie));
}

void Process::releaseBuffer(const ReceivedBuffer& buffer, std::vector<Strong<AIBinder>>* held) {
  closeDeliveredFds(buffer);
  // A process that shut down has no connection to give it back to; its
  // buffers went with the connection.
  if (isShutDown()) return;
  ThreadState& state = threadState();
  if (held != nullptr && !held->empty()) state.dropTogether(held);
  state.freeBuffer(buffer);
}

binder_status_t Process::sendRefCommand(uint32_t command, uint32_t handle) {
  if (isShutDown()) return STATUS_DEAD_OBJECT;
  return threadState().sendCommand(command, &handle, sizeof(handle));
}

binder_status_t Process::requestDeathNotification(RemoteBinder* proxy) {
  if (isShutDown() || !mDeaths.requested(proxy)) return STATUS_DEAD_OBJECT;
  binder_handle_cookie request{proxy->handle(), reinterpret_cast<binder_uintptr_t>(proxy)};
  binder_status_t status =
      threadState().sendCommand(BC_REQUEST_DEATH_NOTIFICATION, &request, sizeof(request));
  // A request the driver did not take will never be confirmed cleared.
  if (status != STATUS_OK) mDeaths.cleared(request.cookie);
  return status;
}

binder_status_t Process::clearDeathNotification(RemoteBinder* proxy) {
  if (isShutDown()) return STATUS_DEAD_OBJECT;
  binder_handle_cookie request{proxy->handle(), reinterpret_cast<binder_uintptr_t>(proxy)};
  return threadState().sendCommand(BC_CLEAR_DEATH_NOTIFICATION, &request, sizeof(request));
}

// The cookie is a proxy only while its notification is known: the
// notification holds it in memory until the driver confirms it cleared, and
// a cookie no longer known (a shutdown let go of it after the driver handed
// this one out) is not followed.
void Process::onDeadBinder(binder_uintptr_t cookie) {
  Weak<RemoteBinder> proxy = mDeaths.find(cookie);
  if (proxy.get() == nullptr) {
    // A shutdown lets go of every notification, also one read just before.
    if (!isShutDown()) logLine(LogLevel::kWarn, "BR_DEAD_BINDER for no notification of ours");
    return;
  }
  proxy.get()->onDeath();
}

binder_status_t Process::becomeContextManager(AIBinder* binder) {
  if (binder == nullptr || binder->asLocal() == nullptr) return STATUS_BAD_VALUE;
  Strong<AIBinder> held = Strong<AIBinder>::tryFrom(binder);
  if (!held) return STATUS_DEAD_OBJECT;
  int result = mDriver->becomeContextManager();
  if (result == -EBUSY) return STATUS_ALREADY_EXISTS;
  if (result == -EPERM || result == -EACCES) return STATUS_PERMISSION_DENIED;
  if (result != 0) return result;
  MutexLock lock(mContextMutex);
  std::swap(mContextObject, held);
  return STATUS_OK;
}

Strong<AIBinder> Process::contextObject() {
  MutexLock lock(mContextMutex);
  return mContextObject;
}

void Process::startThreadPool() {
  if (mPool.start(*mDriver)) spawnPooledThread(true);
}

void Process::spawnPooledThread(bool isMain) {
  if (isShutDown()) return;
  std::shared_ptr<Process> self = shared_from_this();
  const uint32_t number = mPool.nextThreadNumber();
  std::thread([self, isMain, number] {
    char name[16];
    std::snprintf(name, sizeof(name), "binder:%d_%u", static_cast<int>(self->pid()), number);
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
  mNodes.releaseAll();
  mDeaths.releaseAll();
  Strong<AIBinder> context;
  MutexLock lock(mContextMutex);
  std::swap(context, mContextObject);
}

}  // namespace binder::internal

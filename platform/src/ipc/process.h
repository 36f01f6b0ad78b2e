// A binder process: one connection to a driver and the parts that keep its
// state, each behind its own lock: the proxies for the handles it holds
// (HandleTable), the local binders the driver holds references to
// (NodeTable), the death notifications the driver knows of
// (DeathNotifications), its looper threads (ThreadPool), its context object,
// and the ThreadState of each OS thread that speaks to its driver.
//
// Every OS process has at most one default Process (the kernel driver,
// opened on first use). Tests and the in-memory transport run several
// Processes in one OS process; a thread acts for the one bound to it.
// Thread-safe. A Process lives while anyone holds a shared_ptr to it: its
// proxies and the parcels it delivered do, and so do its looper threads.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "binder.h"
#include "binder_ref.h"
#include "driver/driver.h"
#include "ipc/death_notifications.h"
#include "ipc/handle_table.h"
#include "ipc/held_buffers.h"
#include "ipc/node_table.h"
#include "ipc/thread_pool.h"
#include "mutex.h"
#include "object_registry.h"
#include "thread_annotations.h"

namespace binder::internal {

class RemoteBinder;
class ThreadState;

class Process final : public ObjectRegistry, public std::enable_shared_from_this<Process> {
 public:
  // A process over an open driver connection; pid and uid are what the
  // process reports as its own calling identity.
  static std::shared_ptr<Process> create(std::unique_ptr<DriverConnection> driver, pid_t pid,
                                         uid_t uid);
  // The process the calling thread acts for, or null when there is no
  // driver (the open error is in *error when given).
  static std::shared_ptr<Process> current(binder_status_t* error = nullptr);
  // Makes the calling thread act for `process` (null: the default again).
  static void bindThread(std::shared_ptr<Process> process);

  ~Process();

  pid_t pid() const { return mPid; }
  uid_t uid() const { return mUid; }
  DriverConnection& driver() { return *mDriver; }
  bool isShutDown() const { return mShutDown.load(std::memory_order_acquire); }

  // Transactions to a handle. `reply` is filled (adopting the driver's
  // buffer) for a two-way call.
  [[nodiscard]] binder_status_t transact(uint32_t handle, transaction_code_t code,
                                         const AParcel& data, AParcel* reply, binder_flags_t flags);

  // ObjectRegistry: one proxy per handle while it lives; the local binder a
  // received object or an incoming transaction names; received buffers go
  // back to the driver with the descriptors that came in them closed.
  Strong<AIBinder> proxyForHandle(uint32_t handle) override;
  Strong<AIBinder> localForObject(binder_uintptr_t ptr, binder_uintptr_t cookie) override;
  void releaseBuffer(const ReceivedBuffer& buffer, std::vector<Strong<AIBinder>>* held) override;
  void onProxyGone(RemoteBinder* proxy);
  // Makes the proxies of every handle a delivered parcel names before anyone can read it, the new
  // ones' BC_ACQUIREs in one write, and has the parcel keep them while it holds the buffer (whose
  // own references keep the same handles alive until then anyway).
  void takeHandles(AParcel* parcel);

  // Death commands, sent at once.
  [[nodiscard]] binder_status_t requestDeathNotification(RemoteBinder* proxy);
  [[nodiscard]] binder_status_t clearDeathNotification(RemoteBinder* proxy);

  // The context manager's role: transactions to handle 0 reach `binder`.
  [[nodiscard]] binder_status_t becomeContextManager(AIBinder* binder)
      BINDER_EXCLUDES(mContextMutex);
  Strong<AIBinder> contextObject() BINDER_EXCLUDES(mContextMutex);

  // Thread pool.
  bool setMaxThreads(uint32_t count) { return mPool.setMaxThreads(*mDriver, count); }
  void startThreadPool();
  bool isThreadPoolStarted() const { return mPool.isStarted(); }
  void joinThreadPool(bool isMain = true);
  void spawnPooledThread(bool isMain);

  // Closes the connection: peers see this process die; loopers return.
  void shutdown();

  // Returns from the driver that concern the whole process.
  NodeTable& nodes() { return mNodes; }
  HeldBuffers& heldBuffers() { return mHeldBuffers; }
  void onDeadBinder(binder_uintptr_t cookie);
  void onDeathNotificationCleared(binder_uintptr_t cookie) { mDeaths.cleared(cookie); }

  // The calling thread's state for this process, made on its first use and
  // destroyed when the thread exits or the process goes, whichever is first
  // (a thread's exit, after its thread_local objects; the main thread's
  // lasts as long as the OS process).
  ThreadState& threadState();
  size_t threadStateCountForTesting() BINDER_EXCLUDES(mThreadStatesMutex);

 private:
  Process(std::unique_ptr<DriverConnection> driver, pid_t pid, uid_t uid);
  [[nodiscard]] binder_status_t sendRefCommand(uint32_t command, uint32_t handle);
  ThreadState& newThreadState() BINDER_EXCLUDES(mThreadStatesMutex);
  // The calling thread ends: its state goes, and the driver hears of it.
  friend class ThreadBinding;
  void threadExiting(ThreadState* state) BINDER_EXCLUDES(mThreadStatesMutex);

  std::unique_ptr<DriverConnection> mDriver;
  const pid_t mPid;
  const uid_t mUid;
  const uint64_t mSerial;  // tells this process's thread states from others'
  std::atomic<bool> mShutDown{false};

  HandleTable mHandles;
  NodeTable mNodes;
  DeathNotifications mDeaths;
  ThreadPool mPool;
  HeldBuffers mHeldBuffers;

  Mutex mContextMutex;
  Strong<AIBinder> mContextObject BINDER_GUARDED_BY(mContextMutex);

  Mutex mThreadStatesMutex;
  std::unordered_map<ThreadState*, std::unique_ptr<ThreadState>> mThreadStates
      BINDER_GUARDED_BY(mThreadStatesMutex);
};

}  // namespace binder::internal

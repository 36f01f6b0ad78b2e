// A binder process: one connection to a driver, the proxies for the handles
// it holds, the local binders it has published, its looper threads and its
// context object.
//
// Every OS process has at most one default Process (the kernel driver,
// opened on first use). Tests and the in-memory transport run several
// Processes in one OS process; a thread acts for the one bound to it.
// Thread-safe.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "binder.h"
#include "driver/driver.h"
#include "object_registry.h"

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
  binder_status_t transact(uint32_t handle, transaction_code_t code, const AParcel& data,
                           AParcel* reply, binder_flags_t flags);

  // A new strong reference to the proxy for a handle (one proxy per handle
  // while it lives).
  AIBinder* proxyForHandle(uint32_t handle) override;
  void onProxyGone(RemoteBinder* proxy);
  // The local binder a received object or an incoming transaction names,
  // with a new strong reference.
  AIBinder* localForObject(binder_uintptr_t ptr, binder_uintptr_t cookie) override;

  // Reference and death commands, sent at once.
  binder_status_t acquireHandle(uint32_t handle);
  binder_status_t releaseHandle(uint32_t handle);
  binder_status_t requestDeathNotification(uint32_t handle, RemoteBinder* proxy);
  binder_status_t clearDeathNotification(uint32_t handle, RemoteBinder* proxy);

  // The context manager's role: transactions to handle 0 reach `binder`.
  binder_status_t becomeContextManager(AIBinder* binder);
  AIBinder* contextObject();

  // Thread pool.
  bool setMaxThreads(uint32_t count);
  void startThreadPool();
  bool isThreadPoolStarted() const { return mPoolStarted.load(); }
  void joinThreadPool(bool isMain = true);
  void spawnPooledThread(bool isMain);

  // Closes the connection: peers see this process die; loopers return.
  void shutdown();

  // Bookkeeping of the local binders the driver holds references to.
  void nodeIncWeak(AIBinder* binder);
  void nodeDecWeak(AIBinder* binder);
  void nodeIncStrong(AIBinder* binder);
  void nodeDecStrong(AIBinder* binder);

  // Returns from the driver that concern the whole process.
  // Gives back the buffer of a delivered transaction or reply.
  void freeBuffer(const binder_transaction_data& tr);
  void onDeadBinder(binder_uintptr_t cookie);
  void onDeathNotificationCleared(binder_uintptr_t cookie);

  ThreadState& threadState();

 private:
  Process(std::unique_ptr<DriverConnection> driver, pid_t pid, uid_t uid);
  void releaseNodes();

  std::unique_ptr<DriverConnection> mDriver;
  const pid_t mPid;
  const uid_t mUid;
  const uint64_t mSerial;  // tells this process's thread states from others'
  std::atomic<bool> mShutDown{false};

  std::mutex mHandlesMutex;
  std::unordered_map<uint32_t, RemoteBinder*> mProxies;  // each holds a weak reference

  std::mutex mDeathMutex;
  // Proxies with a death notification the driver has yet to confirm cleared,
  // each holding a weak reference until it does (or the process shuts down).
  std::unordered_multiset<RemoteBinder*> mDeathRegistered;

  std::mutex mNodesMutex;
  struct NodeRefs {
    int32_t weak = 0;
    int32_t strong = 0;
  };
  std::unordered_map<AIBinder*, NodeRefs> mNodes;  // references the driver holds

  std::mutex mContextMutex;
  AIBinder* mContextObject = nullptr;  // strong reference

  std::mutex mPoolMutex;
  std::atomic<bool> mPoolStarted{false};
  uint32_t mMaxThreads = 15;
  uint32_t mSpawned = 0;
  std::vector<std::thread> mPoolThreads;
};

}  // namespace binder::internal

// The "kernel" of the in-memory binder driver: every process, thread, node, ref and transaction
// of one device, and the rules the kernel's binder driver applies to them. Its operations are
// split by subject: threads and queues (memory_device.cc), nodes and refs (memory_refs.cc),
// transactions and buffers (memory_transaction.cc), the BC_* commands (memory_commands.cc), the
// BR_* returns (memory_read.cc), and the death of threads and processes (memory_release.cc).
//
// One lock guards everything: every method expects `mutex` held (BINDER_REQUIRES), which the
// thread-safety analysis checks for the device's own members; the fields of its processes,
// threads and nodes are guarded by it too, which the analysis cannot see. Threads are woken only
// after it is released (unlockAndWake), so a woken thread finds it free. Transactions, their
// completion items and the maps' nodes are reused, so a steady flow of calls allocates nothing.
#pragma once

#include <linux/android/binder.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/memory_driver.h"
#include "driver/memory_objects.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal::memory {

class Device {
 public:
  Device() = default;
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Mutex mutex;

  // --- Processes, threads and queues (memory_device.cc)
  std::shared_ptr<Proc> openProc(pid_t pid, uid_t uid, bool non_blocking) BINDER_REQUIRES(mutex);
  // The calling OS thread's binder thread in `proc`, created on its first call.
  std::shared_ptr<Thread> currentThread(Proc& proc) BINDER_REQUIRES(mutex);
  // At the start of every call of a thread: a returning looper is back.
  void beginCall(Thread& thread) BINDER_REQUIRES(mutex);
  // What the kernel does at the end of every call of a thread, and the handing on of a deferred
  // call nobody is coming for any more.
  void endCall(Thread& thread) BINDER_REQUIRES(mutex) {
    thread.looper_need_return = false;
    thread.interrupted = false;
    handOnDeferred(thread);
  }
  int setContextManager(Proc& proc) BINDER_REQUIRES(mutex);
  void interrupt(Proc& proc) BINDER_REQUIRES(mutex);
  MemoryBinderDevice::Counts counts() const BINDER_REQUIRES(mutex);
  void setHook(MemoryBinderDevice::TransactionHook hook) BINDER_REQUIRES(mutex) {
    hook_ = std::move(hook);
  }
  void setDump(std::function<void(const std::string&)> dump) BINDER_REQUIRES(mutex) {
    dump_ = std::move(dump);
  }
  void setReturnPatience(std::chrono::nanoseconds patience) BINDER_REQUIRES(mutex) {
    return_patience_ = patience;
  }
  bool dumping() const BINDER_REQUIRES(mutex) { return static_cast<bool>(dump_); }
  void note(const std::string& line) const BINDER_REQUIRES(mutex) {
    if (dump_) dump_(line);
  }
  int nextDebugId() BINDER_REQUIRES(mutex) { return next_debug_id_++; }

  // Queue work for a thread; a deferred item does not wake it by itself.
  static void enqueueThreadWork(Thread& thread, Work* work) {
    thread.todo.pushBack(work);
    thread.process_todo = true;
  }
  static void enqueueDeferredThreadWork(Thread& thread, Work* work) { thread.todo.pushBack(work); }
  // Queues the thread to be woken once the lock is released.
  void wakeThread(Thread& thread) BINDER_REQUIRES(mutex);
  // Releases the lock, then wakes every thread queued for it. The lock stays released. `scratch`
  // belongs to the calling OS thread (its own binder thread's, when it has one): the queue is
  // swapped with it, so that both keep their capacity.
  void unlockAndWake(std::vector<std::shared_ptr<Thread>>* scratch) BINDER_RELEASE(mutex);
  // Takes one looper waiting for process work off the waiting list; null if none waits.
  static Thread* selectThread(Proc& proc);
  void wakeupProc(Proc& proc) BINDER_REQUIRES(mutex);
  // Marks a looper that has just replied, if nothing is left for it, as returning.
  void noteReturning(Thread& thread) BINDER_REQUIRES(mutex);
  // Queues a call for a returning looper of `proc` instead of waking a waiting one, and makes
  // sure a watchman waits (Proc::deferred).
  void deferCall(Proc& proc, Transaction* t) BINDER_REQUIRES(mutex);
  // Whether the process work there is is a deferred call its watchman leaves alone.
  static bool reservedFrom(const Thread& thread);
  // Wakes a waiting looper for the process's deferred call.
  void handOnDeferredCall(Proc& proc) BINDER_REQUIRES(mutex);
  void stopWatching(Proc& proc) BINDER_REQUIRES(mutex);
  // Before a thread lets go of the lock: its process's deferred call goes to a waiting looper
  // once no returning looper is left to take it. True if it did.
  bool handOnDeferred(Thread& thread) BINDER_REQUIRES(mutex);
  void enqueueProcWork(Proc& proc, Work* work) BINDER_REQUIRES(mutex) {
    proc.todo.pushBack(work);
    wakeupProc(proc);
  }

  // --- Nodes and refs (memory_refs.cc)
  // The node of `proc` for `ptr` with a temporary ref taken, or null.
  Node* getNode(Proc& proc, binder_uintptr_t ptr) BINDER_REQUIRES(mutex);
  Node* newNode(Proc& proc, const flat_binder_object& object) BINDER_REQUIRES(mutex);
  // `target`: the thread whose todo list gets the node's BR_INCREFS/BR_ACQUIRE (the sender of
  // the node); null when no new remote reference can arise.
  int incNode(Node& node, bool strong, bool internal, Thread* target) BINDER_REQUIRES(mutex);
  // Drops a count; true when the node is unreferenced and unlinked, for the caller to free.
  bool decNodeLocked(Node& node, bool strong, bool internal) BINDER_REQUIRES(mutex);
  void decNode(Node& node, bool strong, bool internal) BINDER_REQUIRES(mutex);
  void decNodeTmpref(Node& node) BINDER_REQUIRES(mutex);
  void freeNode(Node* node) BINDER_REQUIRES(mutex);
  Ref* getRef(Proc& proc, uint32_t desc, bool need_strong) BINDER_REQUIRES(mutex);
  int incRefForNode(Proc& proc, Node& node, bool strong, Thread* target, uint32_t* desc)
      BINDER_REQUIRES(mutex);
  int incRef(Ref& ref, bool strong, Thread* target) BINDER_REQUIRES(mutex);
  // Frees the ref when both counts reach 0.
  void decRef(Ref& ref, bool strong) BINDER_REQUIRES(mutex);
  void removeRef(Ref* ref) BINDER_REQUIRES(mutex);
  int updateRefForHandle(Proc& proc, uint32_t desc, bool increment, bool strong)
      BINDER_REQUIRES(mutex);
  int translateBinder(flat_binder_object* object, Transaction& t, Thread& thread)
      BINDER_REQUIRES(mutex);
  int translateHandle(flat_binder_object* object, Transaction& t, Thread& thread)
      BINDER_REQUIRES(mutex);

  // --- Transactions and buffers (memory_transaction.cc)
  // A transaction or a BR_TRANSACTION_COMPLETE item, fresh or reused.
  Transaction* newTransaction() BINDER_REQUIRES(mutex);
  Work* newTransactionComplete() BINDER_REQUIRES(mutex);
  void freeTransactionComplete(Work* complete) BINDER_REQUIRES(mutex);
  // Unlocks meanwhile to ask the transaction hook.
  void transaction(Thread& thread, binder_transaction_data tr, bool reply) BINDER_REQUIRES(mutex);
  void sendFailedReply(Transaction* t, uint32_t error) BINDER_REQUIRES(mutex);
  void freeTransaction(Transaction* t) BINDER_REQUIRES(mutex);
  // An undelivered transaction whose receiver is gone.
  void cleanupTransaction(Transaction* t, uint32_t error) BINDER_REQUIRES(mutex);
  // BC_FREE_BUFFER.
  void freeBuffer(Proc& proc, binder_uintptr_t data) BINDER_REQUIRES(mutex);
  // Gives the buffer's space back to the arena without touching what it holds.
  void releaseBufferStorage(Proc& proc, Buffer* buffer) BINDER_REQUIRES(mutex);

  // --- Commands (memory_commands.cc)
  int writeRead(Thread& thread, binder_write_read* bwr) BINDER_REQUIRES(mutex);

  // --- Returns (memory_read.cc)
  int threadRead(Thread& thread, binder_uintptr_t buffer, binder_size_t size,
                 binder_size_t* consumed) BINDER_REQUIRES(mutex);

  // --- Death (memory_release.cc)
  void threadRelease(Thread& thread) BINDER_REQUIRES(mutex);
  void releaseProc(Proc& proc) BINDER_REQUIRES(mutex);

 private:
  int threadWrite(Thread& thread, binder_uintptr_t buffer, binder_size_t size,
                  binder_size_t* consumed) BINDER_REQUIRES(mutex);
  void refCommand(Thread& thread, uint32_t cmd, uint32_t target, int* error) BINDER_REQUIRES(mutex);
  void nodeDoneCommand(Thread& thread, uint32_t cmd, const binder_ptr_cookie& node)
      BINDER_REQUIRES(mutex);
  void deathCommand(Thread& thread, uint32_t cmd, const binder_handle_cookie& request)
      BINDER_REQUIRES(mutex);
  void deadBinderDone(Thread& thread, binder_uintptr_t cookie) BINDER_REQUIRES(mutex);
  void looperCommand(Thread& thread, uint32_t cmd) BINDER_REQUIRES(mutex);
  // Unlocks while it sleeps.
  int waitForWork(Thread& thread, bool do_proc_work) BINDER_REQUIRES(mutex);
  void watchmanTimedOut(Thread& thread) BINDER_REQUIRES(mutex);
  void nodeRelease(Node* node) BINDER_REQUIRES(mutex);
  void releaseWork(WorkList& list) BINDER_REQUIRES(mutex);
  void freeBuf(Proc& proc, Buffer* buffer) BINDER_REQUIRES(mutex);

  Node* context_mgr_node_ BINDER_GUARDED_BY(mutex) = nullptr;
  bool context_mgr_uid_set_ BINDER_GUARDED_BY(mutex) = false;
  uid_t context_mgr_uid_ BINDER_GUARDED_BY(mutex) = 0;
  std::vector<Proc*> procs_ BINDER_GUARDED_BY(mutex);  // open processes
  std::set<Node*> dead_nodes_ BINDER_GUARDED_BY(mutex);
  int next_debug_id_ BINDER_GUARDED_BY(mutex) = 1;
  size_t live_nodes_ BINDER_GUARDED_BY(mutex) = 0;
  size_t live_transactions_ BINDER_GUARDED_BY(mutex) = 0;
  uint64_t wakeups_ BINDER_GUARDED_BY(mutex) = 0;
  // To wake once the lock is released.
  std::vector<std::shared_ptr<Thread>> wakes_ BINDER_GUARDED_BY(mutex);
  WorkList spare_transactions_ BINDER_GUARDED_BY(mutex);
  WorkList spare_nodes_ BINDER_GUARDED_BY(mutex);
  WorkList spare_completes_ BINDER_GUARDED_BY(mutex);
  std::chrono::nanoseconds return_patience_ BINDER_GUARDED_BY(mutex) = kReturnPatience;
  MemoryBinderDevice::TransactionHook hook_ BINDER_GUARDED_BY(mutex);
  std::function<void(const std::string&)> dump_ BINDER_GUARDED_BY(mutex);

  friend class TransactionBuilder;
};

}  // namespace binder::internal::memory

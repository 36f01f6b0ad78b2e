// The "kernel" of the in-memory binder driver: every process, thread, node, ref and transaction
// of one device, and the rules the kernel's binder driver applies to them. Its operations are
// split by subject: threads and queues (memory_device.cc), nodes and refs (memory_refs.cc),
// transactions and buffers (memory_transaction.cc), the BC_* commands (memory_commands.cc), the
// BR_* returns (memory_read.cc), and the death of threads and processes (memory_release.cc).
//
// One lock guards everything: every method expects `mutex` held. Threads are woken only after it
// is released (unlockAndWake), so a woken thread finds it free. Transactions, their completion
// items and the maps' nodes are reused, so a steady flow of calls allocates nothing.
#pragma once

#include <linux/android/binder.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "driver/memory_driver.h"
#include "driver/memory_objects.h"

namespace binder::internal::memory {

class Device {
 public:
  Device() = default;
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  std::mutex mutex;

  // --- Processes, threads and queues (memory_device.cc)
  std::shared_ptr<Proc> openProc(pid_t pid, uid_t uid, bool non_blocking);
  // The calling OS thread's binder thread in `proc`, created on its first call.
  std::shared_ptr<Thread> currentThread(Proc& proc);
  // What the kernel does at the end of every call of a thread.
  static void endCall(Thread& thread) {
    thread.looper_need_return = false;
    thread.interrupted = false;
  }
  int setContextManager(Proc& proc);
  void interrupt(Proc& proc);
  MemoryBinderDevice::Counts counts() const;
  void setHook(MemoryBinderDevice::TransactionHook hook) { hook_ = std::move(hook); }
  void setDump(std::function<void(const std::string&)> dump) { dump_ = std::move(dump); }
  bool dumping() const { return static_cast<bool>(dump_); }
  void note(const std::string& line) const {
    if (dump_) dump_(line);
  }
  int nextDebugId() { return next_debug_id_++; }

  // Queue work for a thread; a deferred item does not wake it by itself.
  static void enqueueThreadWork(Thread& thread, Work* work) {
    thread.todo.pushBack(work);
    thread.process_todo = true;
  }
  static void enqueueDeferredThreadWork(Thread& thread, Work* work) { thread.todo.pushBack(work); }
  // Queues the thread to be woken once the lock is released.
  void wakeThread(Thread& thread);
  // Releases `lock`, then wakes every thread queued for it. The lock stays released. `scratch`
  // belongs to the calling OS thread (its own binder thread's, when it has one): the queue is
  // swapped with it, so that both keep their capacity.
  void unlockAndWake(std::unique_lock<std::mutex>& lock,
                     std::vector<std::shared_ptr<Thread>>* scratch);
  // Takes one looper waiting for process work off the waiting list; null if none waits.
  static Thread* selectThread(Proc& proc);
  void wakeupProc(Proc& proc);
  void enqueueProcWork(Proc& proc, Work* work) {
    proc.todo.pushBack(work);
    wakeupProc(proc);
  }

  // --- Nodes and refs (memory_refs.cc)
  // The node of `proc` for `ptr` with a temporary ref taken, or null.
  Node* getNode(Proc& proc, binder_uintptr_t ptr);
  Node* newNode(Proc& proc, const flat_binder_object& object);
  // `target`: the thread whose todo list gets the node's BR_INCREFS/BR_ACQUIRE (the sender of
  // the node); null when no new remote reference can arise.
  int incNode(Node& node, bool strong, bool internal, Thread* target);
  // Drops a count; true when the node is unreferenced and unlinked, for the caller to free.
  bool decNodeLocked(Node& node, bool strong, bool internal);
  void decNode(Node& node, bool strong, bool internal);
  void decNodeTmpref(Node& node);
  void freeNode(Node* node);
  Ref* getRef(Proc& proc, uint32_t desc, bool need_strong);
  int incRefForNode(Proc& proc, Node& node, bool strong, Thread* target, uint32_t* desc);
  int incRef(Ref& ref, bool strong, Thread* target);
  void decRef(Ref& ref, bool strong);  // frees the ref when both counts reach 0
  void removeRef(Ref* ref);
  int updateRefForHandle(Proc& proc, uint32_t desc, bool increment, bool strong);
  int translateBinder(flat_binder_object* object, Transaction& t, Thread& thread);
  int translateHandle(flat_binder_object* object, Transaction& t, Thread& thread);

  // --- Transactions and buffers (memory_transaction.cc)
  // A transaction or a BR_TRANSACTION_COMPLETE item, fresh or reused.
  Transaction* newTransaction();
  Work* newTransactionComplete();
  void freeTransactionComplete(Work* complete);
  void transaction(std::unique_lock<std::mutex>& lock, Thread& thread, binder_transaction_data tr,
                   bool reply);
  void sendFailedReply(Transaction* t, uint32_t error);
  void freeTransaction(Transaction* t);
  // An undelivered transaction whose receiver is gone.
  void cleanupTransaction(Transaction* t, uint32_t error);
  // BC_FREE_BUFFER.
  void freeBuffer(Proc& proc, binder_uintptr_t data);
  // Gives the buffer's space back to the arena without touching what it holds.
  void releaseBufferStorage(Proc& proc, Buffer* buffer);

  // --- Commands (memory_commands.cc)
  int writeRead(std::unique_lock<std::mutex>& lock, Thread& thread, binder_write_read* bwr);

  // --- Returns (memory_read.cc)
  int threadRead(std::unique_lock<std::mutex>& lock, Thread& thread, binder_uintptr_t buffer,
                 binder_size_t size, binder_size_t* consumed);

  // --- Death (memory_release.cc)
  void threadRelease(Thread& thread);
  void releaseProc(Proc& proc);

 private:
  int threadWrite(std::unique_lock<std::mutex>& lock, Thread& thread, binder_uintptr_t buffer,
                  binder_size_t size, binder_size_t* consumed);
  void refCommand(Thread& thread, uint32_t cmd, uint32_t target, int* error);
  void nodeDoneCommand(Thread& thread, uint32_t cmd, const binder_ptr_cookie& node);
  void deathCommand(Thread& thread, uint32_t cmd, const binder_handle_cookie& request);
  void deadBinderDone(Thread& thread, binder_uintptr_t cookie);
  void looperCommand(Thread& thread, uint32_t cmd);
  int waitForWork(std::unique_lock<std::mutex>& lock, Thread& thread, bool do_proc_work);
  void nodeRelease(Node* node);
  void releaseWork(WorkList& list);
  void freeBuf(Proc& proc, Buffer* buffer);

  Node* context_mgr_node_ = nullptr;
  bool context_mgr_uid_set_ = false;
  uid_t context_mgr_uid_ = 0;
  std::vector<Proc*> procs_;  // open processes
  std::set<Node*> dead_nodes_;
  int next_debug_id_ = 1;
  size_t live_nodes_ = 0;
  size_t live_transactions_ = 0;
  std::vector<std::shared_ptr<Thread>> wakes_;  // to wake once the lock is released
  WorkList spare_transactions_;
  WorkList spare_nodes_;
  WorkList spare_completes_;
  MemoryBinderDevice::TransactionHook hook_;
  std::function<void(const std::string&)> dump_;

  friend class TransactionBuilder;
};

}  // namespace binder::internal::memory

/*
 * Manages the processes and threads of the in-memory driver and decides which sleeping thread to
 * wake. Waking takes two steps: wakeThread collects threads under the lock, and unlockAndWake
 * posts to them after releasing it. A call may also be left on the process list for a looper that
 * has just replied and should soon read again. Until then one waiting looper acts as watchman, and
 * the call is handed to a waiting looper once nobody is returning for it.
 */
#include "driver/memory_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace binder::internal::memory {

void checkFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: in-memory binder driver invariant broken: %s\n", file, line,
               condition);
  std::abort();
}

// The lists hold plain Work pointers, so transactions and nodes are cast back to their own type
// before deletion.
Device::~Device() {
  while (Work* work = spare_transactions_.popFront()) delete static_cast<Transaction*>(work);
  while (Work* work = spare_completes_.popFront()) delete work;
  while (Work* work = spare_nodes_.popFront()) delete static_cast<Node*>(work);
}

std::shared_ptr<Proc> Device::openProc(pid_t pid, uid_t uid, bool non_blocking) {
  auto proc = std::make_shared<Proc>(pid, uid, non_blocking);
  // Only a raw pointer is kept here; the caller's shared_ptr owns the process, so the entry must
  // go before the process does.
  procs_.push_back(proc.get());
  return proc;
}

std::shared_ptr<Thread> Device::currentThread(Proc& proc) {
  const std::thread::id id = std::this_thread::get_id();
  auto found = proc.threads.find(id);
  if (found != proc.threads.end()) return found->second;
  // Shared with the map, so a caller's copy keeps the thread alive even after its map entry is
  // erased.
  auto thread = std::make_shared<Thread>(&proc, proc.next_tid++);
  proc.threads.emplace(id, thread);
  return thread;
}

// The context manager's node has ptr 0 and cookie 0, takes file descriptors, and holds driver
// references of its own so its owner is never asked to acquire or release it. Once a uid has
// been context manager, only that uid may become it again.
int Device::setContextManager(Proc& proc) {
  if (context_mgr_node_ != nullptr) return -EBUSY;
  if (context_mgr_uid_set_ && context_mgr_uid_ != proc.euid) return -EPERM;
  context_mgr_uid_set_ = true;
  context_mgr_uid_ = proc.euid;
  flat_binder_object object{};
  object.flags = FLAT_BINDER_FLAG_ACCEPTS_FDS;
  Node* node = newNode(proc, object);
  node->local_weak_refs++;
  node->local_strong_refs++;
  node->has_strong_ref = true;
  node->has_weak_ref = true;
  context_mgr_node_ = node;
  // Dropped last: the local counts taken above now keep the node referenced.
  decNodeTmpref(*node);
  return 0;
}

void Device::interrupt(Proc& proc) {
  for (auto& [id, thread] : proc.threads) {
    // Set for threads that are awake too, which wakeThread skips; endCall clears it.
    thread->interrupted = true;
    wakeThread(*thread);
  }
}

MemoryBinderDevice::Counts Device::counts() const {
  MemoryBinderDevice::Counts counts;
  counts.processes = procs_.size();
  counts.nodes = live_nodes_;
  counts.transactions = live_transactions_;
  counts.wakeups = wakeups_;
  for (const Proc* proc : procs_) {
    counts.refs += proc->refs_by_desc.size();
    counts.buffers += proc->buffers.size();
    counts.work += proc->todo.size();
    for (const Thread* thread = proc->waiting_threads.front(); thread != nullptr;
         thread = proc->waiting_threads.next(thread)) {
      // A thread on the waiting list may already be picked for waking, as a new watchman is after
      // deferCall, and then it no longer counts.
      if (thread->sleeping) counts.waiting++;
    }
    for (const auto& [id, thread] : proc->threads) counts.work += thread->todo.size();
    for (const auto& [ptr, node] : proc->nodes) counts.work += node->async_todo.size();
  }
  return counts;
}

Thread* Device::selectThread(Proc& proc) {
  Thread* thread = proc.waiting_threads.front();
  if (thread == nullptr) return nullptr;
  // Taken off the list at once, so that the next piece of work picks a different looper.
  proc.waiting_threads.remove(thread);
  thread->waiting_for_proc_work = false;
  return thread;
}

// A thread that is not asleep looks at its work under the lock before it sleeps: only a sleeping
// one needs waking.
void Device::wakeThread(Thread& thread) {
  if (!thread.sleeping) return;
  // Cleared here rather than by the woken thread, so a second wake before it runs queues no second
  // post. The shared pointer keeps the thread alive until that post, which happens without the
  // lock.
  thread.sleeping = false;
  wakeups_++;
  wakes_.push_back(thread.shared_from_this());
}

void Device::unlockAndWake(std::vector<std::shared_ptr<Thread>>* scratch) {
  // Swapped under the lock, since other threads may add to wakes_ as soon as it is released. The
  // scratch must come in empty, because its contents become the new queue.
  scratch->swap(wakes_);
  mutex.unlock();
  for (const std::shared_ptr<Thread>& thread : *scratch) thread->wake.post();
  scratch->clear();
}

void Device::wakeupProc(Proc& proc) {
  if (Thread* thread = selectThread(proc)) wakeThread(*thread);
}

// Undoes noteReturning; the flag makes sure a looper lowers the process's count once only.
void Device::beginCall(Thread& thread) {
  thread.replied = false;
  if (!thread.returning) return;
  thread.returning = false;
  thread.proc->returning_loopers--;
}

// Its read returns only what answers the reply: the looper goes straight back to read again.
void Device::noteReturning(Thread& thread) {
  const bool looper = (thread.looper & (kLooperRegistered | kLooperEntered)) != 0 &&
                      (thread.looper & kLooperExited) == 0;
  if (!thread.replied || !looper || thread.returning || thread.transaction_stack != nullptr ||
      !thread.todo.empty()) {
    return;
  }
  thread.returning = true;
  thread.proc->returning_loopers++;
}

// Holds only while the deferred call is alone on the process list; when other work joins it, the
// watchman may take process work again.
bool Device::reservedFrom(const Thread& thread) {
  const Proc& proc = *thread.proc;
  return proc.watchman == &thread && proc.deferred != nullptr && proc.todo.holdsOnly(proc.deferred);
}

void Device::deferCall(Proc& proc, Transaction* t) {
  proc.todo.pushBack(t);
  proc.deferred = t;
  proc.deferrals++;
  // An existing watchman covers this call as well, so a run of deferrals wakes one thread at most.
  if (proc.watchman != nullptr) return;
  // Woken once, to sleep again with a time limit.
  if (Thread* watchman = proc.waiting_threads.front()) {
    // Unlike selectThread, this leaves the watchman on the waiting list, where it can still be
    // chosen for other work.
    proc.watchman = watchman;
    watchman->deferrals_seen = proc.deferrals;
    wakeThread(*watchman);
  }
}

void Device::handOnDeferredCall(Proc& proc) {
  MEMORY_DRIVER_CHECK(proc.deferred != nullptr && proc.deferred->queued());
  // The call stays on the process list; clearing the mark first ends the reservation, so even the
  // watchman may take it.
  proc.deferred = nullptr;
  wakeupProc(proc);
}

void Device::stopWatching(Proc& proc) {
  proc.watchman = nullptr;
  // Without a watchman nobody would be timing the deferred call, so it is handed on now.
  if (proc.deferred != nullptr) handOnDeferredCall(proc);
}

bool Device::handOnDeferred(Thread& thread) {
  Proc& proc = *thread.proc;
  // With one looper returning the call stays put; once beginCall brings the count to 0 and the
  // call is still deferred, the next check hands it on.
  if (proc.deferred == nullptr || proc.returning_loopers > 0) return false;
  handOnDeferredCall(proc);
  return true;
}

}  // namespace binder::internal::memory

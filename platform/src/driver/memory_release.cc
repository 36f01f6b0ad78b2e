// The death of binder threads and processes in the in-memory driver: what BINDER_THREAD_EXIT and
// closing a connection undo, in the kernel's order (threads, nodes, refs, queued work, buffers).
#include <algorithm>

#include "driver/memory_device.h"

namespace binder::internal::memory {

// Calls this thread serves lose their receiver; calls it made lose their caller. The caller of
// the call on top of its stack learns of the death at once, the others when their chain unwinds.
void Device::threadRelease(Thread& thread) {
  Proc& proc = *thread.proc;
  std::shared_ptr<Thread> keep;
  for (auto entry = proc.threads.begin(); entry != proc.threads.end(); ++entry) {
    if (entry->second.get() == &thread) {
      keep = entry->second;
      proc.threads.erase(entry);
      break;
    }
  }
  if (thread.waiting_for_proc_work) {
    proc.waiting_threads.remove(&thread);
    thread.waiting_for_proc_work = false;
  }
  beginCall(thread);  // a returning looper that leaves does not come back
  if (proc.watchman == &thread) stopWatching(proc);
  handOnDeferred(thread);
  Transaction* t = thread.transaction_stack;
  Transaction* send_reply = t != nullptr && t->to_thread == &thread ? t : nullptr;
  thread.is_dead = true;
  while (t != nullptr) {
    if (t->to_thread == &thread) {
      t->to_proc = nullptr;
      t->to_thread = nullptr;
      if (t->buffer != nullptr) {
        t->buffer->transaction = nullptr;
        t->buffer = nullptr;
      }
      t = t->to_parent;
    } else {
      MEMORY_DRIVER_CHECK(t->from == &thread);
      t->from = nullptr;
      t = t->from_parent;
    }
  }
  thread.transaction_stack = nullptr;
  if (send_reply != nullptr) sendFailedReply(send_reply, BR_DEAD_REPLY);
  releaseWork(thread.todo);
  thread.process_todo = false;
  wakeThread(thread);
}

void Device::releaseProc(Proc& proc) {
  if (proc.is_dead) return;
  procs_.erase(std::find(procs_.begin(), procs_.end(), &proc));
  if (context_mgr_node_ != nullptr && context_mgr_node_->proc == &proc) {
    context_mgr_node_ = nullptr;
  }
  proc.is_dead = true;
  while (!proc.threads.empty()) threadRelease(*proc.threads.begin()->second);
  while (!proc.nodes.empty()) {
    Node* node = proc.nodes.begin()->second;
    node->tmp_refs++;
    proc.nodes.erase(proc.nodes.begin());
    nodeRelease(node);
  }
  for (uint32_t desc = 0; desc < proc.refs_by_desc.limit(); ++desc) {
    if (Ref* ref = proc.refs_by_desc.find(desc)) removeRef(ref);
  }
  MEMORY_DRIVER_CHECK(proc.refs_by_desc.empty());
  proc.deferred = nullptr;
  proc.watchman = nullptr;
  releaseWork(proc.todo);
  releaseWork(proc.delivered_death);
  for (auto entry = proc.buffers.begin(); entry != proc.buffers.end();) {
    MEMORY_DRIVER_CHECK(entry->second.transaction == nullptr);
    proc.arena.release(entry->second.space, entry->second.clear_on_free);
    entry = proc.buffers.erase(entry);
  }
}

// A node whose owner died lives on, dead, while other processes hold refs on it; each of them
// that asked is told with BR_DEAD_BINDER.
void Device::nodeRelease(Node* node) {
  releaseWork(node->async_todo);
  node->unlink();
  MEMORY_DRIVER_CHECK(node->tmp_refs > 0);
  if (node->refs.empty() && node->tmp_refs == 1) {
    freeNode(node);
    return;
  }
  node->proc = nullptr;
  node->local_strong_refs = 0;
  node->local_weak_refs = 0;
  dead_nodes_.insert(node);
  for (Ref* ref = node->refs.front(); ref != nullptr; ref = node->refs.next(ref)) {
    if (ref->death == nullptr) continue;
    MEMORY_DRIVER_CHECK(!ref->death->queued());
    ref->death->type = Work::Type::kDeadBinder;
    enqueueProcWork(*ref->proc, ref->death);
  }
  decNodeTmpref(*node);
}

void Device::releaseWork(WorkList& list) {
  while (Work* work = list.popFront()) {
    switch (work->type) {
      case Work::Type::kTransaction:
        cleanupTransaction(static_cast<Transaction*>(work), BR_DEAD_REPLY);
        break;
      case Work::Type::kReturnError:
        static_cast<ErrorWork*>(work)->cmd = BR_OK;
        break;
      case Work::Type::kTransactionComplete:
        freeTransactionComplete(work);
        break;
      case Work::Type::kDeadBinderAndClear:
      case Work::Type::kClearDeathNotification:
        delete static_cast<Death*>(work);  // no ref owns it any more
        break;
      case Work::Type::kNode:
      case Work::Type::kDeadBinder:
        break;  // owned by the node or the ref
    }
  }
}

}  // namespace binder::internal::memory

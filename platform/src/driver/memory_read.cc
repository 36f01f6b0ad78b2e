// The read half of BINDER_WRITE_READ in the in-memory binder driver: waiting for work and turning
// it into BR_* returns, as the kernel does.
#include <cerrno>
#include <cstring>

#include "driver/memory_device.h"

namespace binder::internal::memory {
namespace {

constexpr size_t align8(size_t size) { return (size + 7) & ~size_t{7}; }

// The kernel takes the next item only if the largest return still fits.
constexpr size_t kLargestReturn = sizeof(uint32_t) + sizeof(binder_transaction_data_secctx);

class ReturnWriter {
 public:
  ReturnWriter(binder_uintptr_t buffer, binder_size_t size, binder_size_t position)
      : data_(reinterpret_cast<uint8_t*>(buffer)), size_(size), position_(position) {}

  binder_size_t position() const { return position_; }
  binder_size_t room() const { return size_ - position_; }

  template <typename T>
  void put(const T& value) {
    MEMORY_DRIVER_CHECK(room() >= sizeof(T));
    std::memcpy(data_ + position_, &value, sizeof(T));
    position_ += sizeof(T);
  }
  void putNode(uint32_t cmd, binder_uintptr_t ptr, binder_uintptr_t cookie) {
    put(cmd);
    put(binder_ptr_cookie{ptr, cookie});
  }
  // BR_SPAWN_LOOPER takes the place of the BR_NOOP that starts the buffer.
  void replaceFirst(uint32_t cmd) {
    if (size_ >= sizeof(cmd)) std::memcpy(data_, &cmd, sizeof(cmd));
  }

 private:
  uint8_t* data_;
  binder_size_t size_;
  binder_size_t position_;
};

// Any thread with nothing of its own to do takes process work, looper or not (the kernel only logs
// a thread that waits for it without BC_ENTER_LOOPER or BC_REGISTER_LOOPER).
bool availableForProcWork(const Thread& thread) {
  return thread.transaction_stack == nullptr && thread.todo.empty();
}

bool hasWork(const Thread& thread, bool do_proc_work) {
  return thread.process_todo || thread.looper_need_return ||
         (do_proc_work && !thread.proc->todo.empty());
}

// Tells the owner what changed about its node since it last heard: BR_INCREFS and BR_ACQUIRE
// when the first references arrive (the driver holds the node until BC_*_DONE), BR_RELEASE and
// BR_DECREFS when the last go. A node nobody holds any more is freed here.
void readNodeWork(Device& device, Proc& proc, Node* node, ReturnWriter* out)
    BINDER_REQUIRES(device.mutex) {
  MEMORY_DRIVER_CHECK(node->proc == &proc);
  const binder_uintptr_t ptr = node->ptr;
  const binder_uintptr_t cookie = node->cookie;
  const bool strong = node->internal_strong_refs > 0 || node->local_strong_refs > 0;
  const bool weak =
      strong || !node->refs.empty() || node->local_weak_refs > 0 || node->tmp_refs > 0;
  const bool had_weak = node->has_weak_ref;
  const bool had_strong = node->has_strong_ref;
  if (weak && !had_weak) {
    node->has_weak_ref = node->pending_weak_ref = true;
    node->local_weak_refs++;
  }
  if (strong && !had_strong) {
    node->has_strong_ref = node->pending_strong_ref = true;
    node->local_strong_refs++;
  }
  if (!strong && had_strong) node->has_strong_ref = false;
  if (!weak && had_weak) node->has_weak_ref = false;
  if (!weak && !strong) {
    proc.nodes.erase(ptr);
    device.freeNode(node);
  }
  if (weak && !had_weak) out->putNode(BR_INCREFS, ptr, cookie);
  if (strong && !had_strong) out->putNode(BR_ACQUIRE, ptr, cookie);
  if (!strong && had_strong) out->putNode(BR_RELEASE, ptr, cookie);
  if (!weak && had_weak) out->putNode(BR_DECREFS, ptr, cookie);
}

// A delivered two-way call stays on the receiving thread's stack until it is answered; anything
// else is done with once read. File descriptors are written into the buffer now: from here on
// they belong to the receiver.
void deliver(Device& device, Thread& thread, Transaction* t, ReturnWriter* out)
    BINDER_REQUIRES(device.mutex) {
  Proc& proc = *thread.proc;
  Buffer* buffer = t->buffer;
  MEMORY_DRIVER_CHECK(buffer != nullptr);
  binder_transaction_data tr{};
  uint32_t cmd = BR_REPLY;
  if (const Node* node = buffer->target_node) {
    tr.target.ptr = node->ptr;
    tr.cookie = node->cookie;
    cmd = BR_TRANSACTION;
  }
  tr.code = t->code;
  tr.flags = t->flags;
  tr.sender_euid = t->sender_euid;
  tr.sender_pid = t->from != nullptr ? t->from->proc->pid : 0;
  uint8_t* data = proc.data(*buffer);
  for (const FdFixup& fixup : t->fd_fixups) {
    const uint32_t fd = static_cast<uint32_t>(fixup.fd);
    std::memcpy(data + fixup.offset, &fd, sizeof(fd));
  }
  t->fd_fixups.clear();
  tr.data_size = buffer->data_size;
  tr.offsets_size = buffer->offsets_size;
  tr.data.ptr.buffer = proc.userAddress(*buffer);
  tr.data.ptr.offsets = tr.data.ptr.buffer + align8(buffer->data_size);
  out->put(cmd);
  out->put(tr);
  buffer->allow_user_free = true;
  if (cmd == BR_TRANSACTION && (t->flags & TF_ONE_WAY) == 0) {
    t->to_parent = thread.transaction_stack;
    t->to_thread = &thread;
    thread.transaction_stack = t;
  } else {
    device.freeTransaction(t);
  }
}

}  // namespace

// The watchman's sleep ended with no post: if the call deferred when it last looked is still
// there, nobody came back for it, and the watchman takes it; if nothing was deferred since, it
// stops watching. A waker that came as the wait ended still has its post to make, which this
// sleep must take.
void Device::watchmanTimedOut(Thread& thread) {
  Proc& proc = *thread.proc;
  if (!thread.sleeping) {
    unlockAndWake(&thread.waking);
    thread.wake.wait();
    mutex.lock();
    return;
  }
  thread.sleeping = false;
  if (proc.watchman != &thread) return;
  if (proc.deferrals != thread.deferrals_seen) {
    thread.deferrals_seen = proc.deferrals;
  } else if (proc.deferred != nullptr) {
    proc.deferred = nullptr;
  } else {
    proc.watchman = nullptr;
  }
}

int Device::waitForWork(Thread& thread, bool do_proc_work) {
  Proc& proc = *thread.proc;
  int result;
  for (;;) {
    if (proc.is_dead || thread.is_dead) {
      result = -EBADF;
      break;
    }
    if (hasWork(thread, do_proc_work && !reservedFrom(thread))) {
      result = 0;
      break;
    }
    if (thread.interrupted) {
      result = -EINTR;
      break;
    }
    if (proc.non_blocking) {
      result = -EAGAIN;
      break;
    }
    // Off the waiting list still: the call handed on may be this thread's to take.
    if (handOnDeferred(thread)) continue;
    if (do_proc_work && !thread.waiting_for_proc_work) {
      proc.waiting_threads.pushFront(&thread);
      thread.waiting_for_proc_work = true;
    }
    const bool watching = proc.watchman == &thread;
    const std::chrono::nanoseconds patience = return_patience_;
    // Whoever this call woke is woken as the lock goes, before this thread sleeps.
    thread.sleeping = true;
    unlockAndWake(&thread.waking);
    if (!watching) {
      thread.wake.wait();
      mutex.lock();
    } else if (thread.wake.waitFor(patience)) {
      mutex.lock();
    } else {
      mutex.lock();
      watchmanTimedOut(thread);
    }
    MEMORY_DRIVER_CHECK(!thread.sleeping);  // only a waker posts, and it clears the flag first
    if (thread.waiting_for_proc_work) {
      proc.waiting_threads.remove(&thread);
      thread.waiting_for_proc_work = false;
    }
  }
  if (proc.watchman == &thread) stopWatching(proc);
  return result;
}

int Device::threadRead(Thread& thread, binder_uintptr_t buffer, binder_size_t size,
                       binder_size_t* consumed) {
  Proc& proc = *thread.proc;
  if (*consumed > size) return -EINVAL;
  ReturnWriter out(buffer, size, *consumed);
  if (*consumed == 0 && out.room() >= sizeof(uint32_t)) out.put<uint32_t>(BR_NOOP);

  bool wait_for_proc_work;
retry:
  wait_for_proc_work = availableForProcWork(thread);
  thread.looper |= kLooperWaiting;
  const int waited = waitForWork(thread, wait_for_proc_work);
  thread.looper &= ~kLooperWaiting;
  if (waited != 0) return waited;

  for (;;) {
    WorkList* list;
    if (!thread.todo.empty()) {
      list = &thread.todo;
    } else if (!proc.todo.empty() && wait_for_proc_work) {
      list = &proc.todo;
    } else {
      thread.process_todo = false;  // what woke it may have been taken off its list
      if (out.position() == sizeof(uint32_t) && !thread.looper_need_return) goto retry;
      break;
    }
    if (out.room() < kLargestReturn) break;
    Work* work = list->popFront();
    if (work == proc.deferred) proc.deferred = nullptr;
    if (thread.todo.empty()) thread.process_todo = false;

    Transaction* t = nullptr;
    switch (work->type) {
      case Work::Type::kTransaction:
        t = static_cast<Transaction*>(work);
        break;
      case Work::Type::kReturnError: {
        auto* error = static_cast<ErrorWork*>(work);
        out.put(error->cmd);
        error->cmd = BR_OK;
        break;
      }
      case Work::Type::kTransactionComplete:
        freeTransactionComplete(work);
        out.put<uint32_t>(BR_TRANSACTION_COMPLETE);
        break;
      case Work::Type::kNode:
        readNodeWork(*this, proc, static_cast<Node*>(work), &out);
        break;
      case Work::Type::kDeadBinder:
      case Work::Type::kDeadBinderAndClear:
      case Work::Type::kClearDeathNotification: {
        auto* death = static_cast<Death*>(work);
        const binder_uintptr_t cookie = death->cookie;
        const bool cleared = work->type == Work::Type::kClearDeathNotification;
        if (cleared) {
          delete death;
        } else {
          proc.delivered_death.pushBack(death);
        }
        out.put<uint32_t>(cleared ? BR_CLEAR_DEATH_NOTIFICATION_DONE : BR_DEAD_BINDER);
        out.put(cookie);
        if (!cleared) goto done;  // its handling may send transactions
        break;
      }
    }
    if (t == nullptr) continue;
    deliver(*this, thread, t, &out);
    break;  // one transaction per read
  }
done:
  *consumed = out.position();
  if (proc.requested_threads == 0 && proc.waiting_threads.empty() &&
      proc.requested_threads_started < proc.max_threads &&
      (thread.looper & (kLooperRegistered | kLooperEntered)) != 0) {
    proc.requested_threads++;
    out.replaceFirst(BR_SPAWN_LOOPER);
  }
  noteReturning(thread);
  return 0;
}

}  // namespace binder::internal::memory

// BINDER_WRITE_READ of the in-memory binder driver and the BC_* commands a thread writes.
#include <cerrno>
#include <cstring>
#include <string>

#include "driver/memory_device.h"

namespace binder::internal::memory {
namespace {

// Reads the command stream from the caller's write buffer; never past write_size.
class CommandReader {
 public:
  CommandReader(binder_uintptr_t buffer, binder_size_t size, binder_size_t position)
      : data_(reinterpret_cast<const uint8_t*>(buffer)), size_(size), position_(position) {}

  bool more() const { return position_ < size_; }
  binder_size_t position() const { return position_; }

  template <typename T>
  bool take(T* value) {
    if (size_ - position_ < sizeof(T)) return false;
    std::memcpy(value, data_ + position_, sizeof(T));
    position_ += sizeof(T);
    return true;
  }

 private:
  const uint8_t* data_;
  binder_size_t size_;
  binder_size_t position_;
};

}  // namespace

int Device::writeRead(Thread& thread, binder_write_read* bwr) {
  Proc& proc = *thread.proc;
  if (bwr->write_size > 0) {
    const int result =
        threadWrite(thread, bwr->write_buffer, bwr->write_size, &bwr->write_consumed);
    if (result < 0) {
      bwr->read_consumed = 0;
      return result;
    }
  }
  if (bwr->read_size > 0) {
    const int result = threadRead(thread, bwr->read_buffer, bwr->read_size, &bwr->read_consumed);
    // Work this thread left on the process list goes to another looper, but for a call deferred
    // to a returning looper.
    if (!proc.todo.empty() && !proc.todo.holdsOnly(proc.deferred)) wakeupProc(proc);
    if (result < 0) return result;
  }
  return 0;
}

// Stops after a command that left an error for the thread to read, as the kernel does; a command
// the driver does not know, or one cut short by the end of the buffer, fails the call with
// -EINVAL and is not consumed.
int Device::threadWrite(Thread& thread, binder_uintptr_t buffer, binder_size_t size,
                        binder_size_t* consumed) {
  Proc& proc = *thread.proc;
  CommandReader reader(buffer, size, *consumed);
  while (reader.more() && thread.return_error.cmd == BR_OK) {
    uint32_t cmd;
    if (!reader.take(&cmd)) return -EINVAL;
    bool complete = true;
    int error = 0;
    switch (cmd) {
      case BC_INCREFS:
      case BC_ACQUIRE:
      case BC_RELEASE:
      case BC_DECREFS: {
        uint32_t target;
        if ((complete = reader.take(&target))) refCommand(thread, cmd, target, &error);
        break;
      }
      case BC_INCREFS_DONE:
      case BC_ACQUIRE_DONE: {
        binder_ptr_cookie node;
        if ((complete = reader.take(&node))) nodeDoneCommand(thread, cmd, node);
        break;
      }
      case BC_FREE_BUFFER: {
        binder_uintptr_t data;
        if ((complete = reader.take(&data))) freeBuffer(proc, data);
        break;
      }
      case BC_TRANSACTION:
      case BC_REPLY: {
        binder_transaction_data tr;
        if ((complete = reader.take(&tr))) transaction(thread, tr, cmd == BC_REPLY);
        if (proc.is_dead) return -EBADF;  // closed while a transaction hook ran
        break;
      }
      case BC_REGISTER_LOOPER:
      case BC_ENTER_LOOPER:
      case BC_EXIT_LOOPER:
        looperCommand(thread, cmd);
        break;
      case BC_REQUEST_DEATH_NOTIFICATION:
      case BC_CLEAR_DEATH_NOTIFICATION: {
        binder_handle_cookie request;
        if ((complete = reader.take(&request))) deathCommand(thread, cmd, request);
        break;
      }
      case BC_DEAD_BINDER_DONE: {
        binder_uintptr_t cookie;
        if ((complete = reader.take(&cookie))) deadBinderDone(thread, cookie);
        break;
      }
      default:  // BC_ATTEMPT_ACQUIRE, BC_ACQUIRE_RESULT and the scatter-gather calls included
        note(std::to_string(proc.pid) + ": unsupported command " + std::to_string(cmd));
        return -EINVAL;
    }
    if (!complete) return -EINVAL;
    if (error != 0) return error;
    *consumed = reader.position();
  }
  return 0;
}

// Handle 0 is the context manager: the first BC_INCREFS/BC_ACQUIRE on it creates the ref.
void Device::refCommand(Thread& thread, uint32_t cmd, uint32_t target, int* error) {
  Proc& proc = *thread.proc;
  const bool strong = cmd == BC_ACQUIRE || cmd == BC_RELEASE;
  const bool increment = cmd == BC_INCREFS || cmd == BC_ACQUIRE;
  int result = -1;
  if (increment && target == 0 && context_mgr_node_ != nullptr) {
    if (context_mgr_node_->proc == &proc) {
      *error = -EINVAL;  // the context manager may not hold a handle on itself
      return;
    }
    uint32_t desc;
    result = incRefForNode(proc, *context_mgr_node_, strong, nullptr, &desc);
  }
  if (result != 0) result = updateRefForHandle(proc, target, increment, strong);
  if (result != 0) {
    note(std::to_string(proc.pid) + ": reference change on handle " + std::to_string(target) +
         " it does not hold that way");
  }
}

void Device::nodeDoneCommand(Thread& thread, uint32_t cmd, const binder_ptr_cookie& done) {
  Proc& proc = *thread.proc;
  Node* node = getNode(proc, done.ptr);
  if (node == nullptr) {
    note(std::to_string(proc.pid) + ": reference acknowledged for an unknown node");
    return;
  }
  const bool strong = cmd == BC_ACQUIRE_DONE;
  bool& pending = strong ? node->pending_strong_ref : node->pending_weak_ref;
  if (done.cookie != node->cookie || !pending) {
    note(std::to_string(proc.pid) + ": reference acknowledged that was not asked for");
  } else {
    pending = false;
    decNode(*node, strong, /*internal=*/false);
  }
  decNodeTmpref(*node);
}

void Device::looperCommand(Thread& thread, uint32_t cmd) {
  Proc& proc = *thread.proc;
  switch (cmd) {
    case BC_REGISTER_LOOPER:
      if ((thread.looper & kLooperEntered) != 0 || proc.requested_threads == 0) {
        thread.looper |= kLooperInvalid;  // registered without being asked to spawn
      } else {
        proc.requested_threads--;
        proc.requested_threads_started++;
      }
      thread.looper |= kLooperRegistered;
      break;
    case BC_ENTER_LOOPER:
      if ((thread.looper & kLooperRegistered) != 0) thread.looper |= kLooperInvalid;
      thread.looper |= kLooperEntered;
      break;
    case BC_EXIT_LOOPER:
      thread.looper |= kLooperExited;
      break;
  }
}

// A death notification belongs to its ref. Once the node died it is queued for the process; a
// clear request is answered with BR_CLEAR_DEATH_NOTIFICATION_DONE, after BC_DEAD_BINDER_DONE if
// the death was already delivered.
void Device::deathCommand(Thread& thread, uint32_t cmd, const binder_handle_cookie& request) {
  Proc& proc = *thread.proc;
  Ref* ref = getRef(proc, request.handle, /*need_strong=*/false);
  if (ref == nullptr) {
    note(std::to_string(proc.pid) + ": death notification on unknown handle " +
         std::to_string(request.handle));
    return;
  }
  if (cmd == BC_REQUEST_DEATH_NOTIFICATION) {
    if (ref->death != nullptr) {
      note(std::to_string(proc.pid) + ": death notification already requested");
      return;
    }
    ref->death = new Death(request.cookie);
    if (ref->node->proc == nullptr) enqueueProcWork(proc, ref->death);
    return;
  }
  Death* death = ref->death;
  if (death == nullptr || death->cookie != request.cookie) {
    note(std::to_string(proc.pid) + ": clearing a death notification that is not set");
    return;
  }
  ref->death = nullptr;
  if (death->queued()) {
    MEMORY_DRIVER_CHECK(death->type == Work::Type::kDeadBinder);
    death->type = Work::Type::kDeadBinderAndClear;
    return;
  }
  death->type = Work::Type::kClearDeathNotification;
  if ((thread.looper & (kLooperRegistered | kLooperEntered)) != 0) {
    enqueueThreadWork(thread, death);
  } else {
    enqueueProcWork(proc, death);
  }
}

void Device::deadBinderDone(Thread& thread, binder_uintptr_t cookie) {
  Proc& proc = *thread.proc;
  Work* found = proc.delivered_death.find(
      [cookie](Work* work) { return static_cast<Death*>(work)->cookie == cookie; });
  if (found == nullptr) {
    note(std::to_string(proc.pid) + ": BC_DEAD_BINDER_DONE for no delivered death");
    return;
  }
  found->unlink();
  if (found->type != Work::Type::kDeadBinderAndClear) return;
  found->type = Work::Type::kClearDeathNotification;
  if ((thread.looper & (kLooperRegistered | kLooperEntered)) != 0) {
    enqueueThreadWork(thread, found);
  } else {
    enqueueProcWork(proc, found);
  }
}

}  // namespace binder::internal::memory

// Transactions of the in-memory binder driver: BC_TRANSACTION and BC_REPLY as the kernel carries
// them out (find the target, copy the data into a buffer of the receiver, translate the objects,
// queue the work), their failures, and the freeing of what they leave behind.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "driver/memory_device.h"
#include "driver/sys.h"

namespace binder::internal::memory {
namespace {

// Rounds up to the next multiple of 8: 13 becomes 20 with its low three bits cleared, which is 16,
// and 16 stays 16. The offsets start at align8(data_size) in a buffer, so build, which writes
// them, and offsetsOf, which finds them again, have to round alike.
constexpr size_t align8(size_t size) { return (size + 7) & ~size_t{7}; }

// Each member begins with the header, so hdr.type can be read first to tell which of the others
// applies.
union Object {
  binder_object_header hdr;
  flat_binder_object binder;
  binder_fd_object fd;
  binder_buffer_object buffer;
  binder_fd_array_object fd_array;
};

// The size of the object that starts at `offset`, or 0 if no whole object of a known type does.
size_t objectAt(const uint8_t* data, size_t data_size, binder_size_t offset, Object* object) {
  // The offset is compared with data_size before the subtraction, which would otherwise wrap
  // around for an offset past the end.
  if (offset > data_size || data_size - offset < sizeof(binder_object_header) || offset % 4 != 0) {
    return 0;
  }
  // Near the end of the data fewer bytes than the union may be left. The rest of the object then
  // stays unset, which is why the size of the type found is checked against what was there before
  // returning.
  std::memcpy(object, data + offset, std::min<size_t>(sizeof(Object), data_size - offset));
  size_t size;
  switch (object->hdr.type) {
    case BINDER_TYPE_BINDER:
    case BINDER_TYPE_WEAK_BINDER:
    case BINDER_TYPE_HANDLE:
    case BINDER_TYPE_WEAK_HANDLE:
      size = sizeof(flat_binder_object);
      break;
    case BINDER_TYPE_FD:
      size = sizeof(binder_fd_object);
      break;
    case BINDER_TYPE_PTR:
      size = sizeof(binder_buffer_object);
      break;
    case BINDER_TYPE_FDA:
      size = sizeof(binder_fd_array_object);
      break;
    default:
      return 0;
  }
  // With 40 bytes of data and a 24-byte flat_binder_object at offset 24, only 16 bytes remain, so
  // the result is 0.
  return size <= data_size - offset ? size : 0;
}

const binder_size_t* offsetsOf(const Proc& proc, const Buffer& buffer) {
  return reinterpret_cast<const binder_size_t*>(proc.data(buffer) + align8(buffer.data_size));
}

const char* returnName(uint32_t cmd) {
  switch (cmd) {
    case BR_OK:
      return "delivered";
    case BR_DEAD_REPLY:
      return "BR_DEAD_REPLY";
    case BR_FAILED_REPLY:
      return "BR_FAILED_REPLY";
    default:
      return "error";
  }
}

// Objects are released as the receiver would see them, after translation: nodes of its own and
// handles it holds. Only the first `count` objects were translated if a transaction failed.
void releaseObjects(Device& device, Proc& proc, const Buffer& buffer, size_t count)
    BINDER_REQUIRES(device.mutex) {
  // The buffer of a call owns the strong driver reference that holdTargetNode took on the target
  // node. A reply's buffer has no target node and skips this.
  if (buffer.target_node != nullptr) {
    device.decNode(*buffer.target_node, /*strong=*/true, /*internal=*/false);
  }
  const uint8_t* data = proc.data(buffer);
  const binder_size_t* offsets = offsetsOf(proc, buffer);
  for (size_t i = 0; i < count; ++i) {
    binder_size_t offset;
    std::memcpy(&offset, &offsets[i], sizeof(offset));
    Object object;
    // The object is parsed again from the buffer as it is now, and an offset that no longer leads
    // to a whole object is passed over.
    if (objectAt(data, buffer.data_size, offset, &object) == 0) continue;
    switch (object.hdr.type) {
      case BINDER_TYPE_BINDER:
      case BINDER_TYPE_WEAK_BINDER:
        // getNode adds a temporary reference, which keeps the node from being freed by decNode
        // before decNodeTmpref gives it back.
        if (Node* node = device.getNode(proc, object.binder.binder)) {
          // Unlike the kernel's, these buffers are writable: a process may have changed one.
          const bool strong = object.hdr.type == BINDER_TYPE_BINDER;
          // decNodeLocked checks that the count it lowers is above zero, so a count of zero has to
          // be caught here and noted instead.
          if ((strong ? node->local_strong_refs : node->local_weak_refs) > 0) {
            device.decNode(*node, strong, /*internal=*/false);
          } else {
            device.note(std::to_string(proc.pid) + ": a freed buffer's object was changed");
          }
          device.decNodeTmpref(*node);
        }
        break;
      case BINDER_TYPE_HANDLE:
      case BINDER_TYPE_WEAK_HANDLE:
        device.updateRefForHandle(proc, object.binder.handle, /*increment=*/false,
                                  object.hdr.type == BINDER_TYPE_HANDLE);
        break;
      default:
        break;  // a delivered file descriptor belongs to the receiver
    }
  }
}

}  // namespace

// One BC_TRANSACTION or BC_REPLY from start to end. Each stage that fails undoes what it did and
// hands the error to fail(), which reports it the way the kernel does.
class TransactionBuilder {
 public:
  // The builder keeps references to tr and fate, not copies, so both must outlive run(). A reply
  // never counts as one-way, whatever its flags say.
  TransactionBuilder(Device& device, Thread& thread, const binder_transaction_data& tr, bool reply,
                     const MemoryTransactionFate& fate)
      : d_(device),
        thread_(thread),
        proc_(*thread.proc),
        tr_(tr),
        reply_(reply),
        one_way_(!reply && (tr.flags & TF_ONE_WAY) != 0),
        fate_(fate) {}

  // Device::transaction holds the device's lock, which it hands the builder as d_.
  void run() {
    d_.mutex.assertHeld();
    // Each stage returns BR_OK or the BR_ code to report, and a later stage runs only if those
    // before it succeeded. A dropped one-way call also returns BR_OK but skips build and queue.
    uint32_t error = reply_ ? findCaller() : findTarget();
    if (error == BR_OK) error = applyFate();
    if (error == BR_OK && !dropped_) error = build();
    if (error == BR_OK && !dropped_) error = queue();
    if (error != BR_OK) {
      fail(error);
    } else if (target_node_ != nullptr) {
      // Gives back the temporary reference from holdTargetNode. For a queued call the strong one
      // stays with the buffer until that is freed.
      d_.decNodeTmpref(*target_node_);
    }
    if (d_.dumping()) d_.note(describe(error));
  }

 private:
  uint32_t findCaller() BINDER_REQUIRES(d_.mutex);
  uint32_t findTarget() BINDER_REQUIRES(d_.mutex);
  uint32_t holdTargetNode(Node* node) BINDER_REQUIRES(d_.mutex);
  uint32_t applyFate() BINDER_REQUIRES(d_.mutex);
  uint32_t build() BINDER_REQUIRES(d_.mutex);
  uint32_t translate(size_t offset, Object* object) BINDER_REQUIRES(d_.mutex);
  int translateFd(binder_fd_object* object, size_t offset) BINDER_REQUIRES(d_.mutex);
  uint32_t queue() BINDER_REQUIRES(d_.mutex);
  uint32_t queueCall(Thread* thread) BINDER_REQUIRES(d_.mutex);
  bool deferToReturningLooper() BINDER_REQUIRES(d_.mutex);
  uint32_t undoBuild(uint32_t error) BINDER_REQUIRES(d_.mutex);
  void fail(uint32_t error) BINDER_REQUIRES(d_.mutex);
  std::string describe(uint32_t error) const BINDER_REQUIRES(d_.mutex);

  Device& d_;
  Thread& thread_;
  Proc& proc_;
  const binder_transaction_data& tr_;
  const bool reply_;
  const bool one_way_;
  const MemoryTransactionFate& fate_;
  // The call that a reply answers. fail() looks at it to decide who learns of the error: if it is
  // set, the caller does; if null, this thread does.
  Transaction* in_reply_to_ = nullptr;
  Thread* target_thread_ = nullptr;
  Proc* target_proc_ = nullptr;
  // Set by holdTargetNode, so it stays null for a reply. While it is set, a temporary reference on
  // the node is still to be given back by run, undoBuild or fail.
  Node* target_node_ = nullptr;
  Transaction* t_ = nullptr;
  Work* complete_ = nullptr;
  // How many objects in the buffer already have the receiver's form. undoBuild releases just
  // these, since the ones after them still name the sender's nodes and handles.
  size_t translated_ = 0;
  bool dropped_ = false;
  const char* why_ = "";
};

uint32_t TransactionBuilder::findCaller() {
  in_reply_to_ = thread_.transaction_stack;
  if (in_reply_to_ == nullptr) {
    why_ = "reply with no call to answer";
    return BR_FAILED_REPLY;
  }
  if (in_reply_to_->to_thread != &thread_) {
    why_ = "reply while waiting for a reply";
    // The top of the stack is a call this thread made itself. Clearing the pointer makes fail()
    // report to this thread and leaves that call waiting for its own reply.
    in_reply_to_ = nullptr;
    return BR_FAILED_REPLY;
  }
  // The call leaves this thread's stack before the caller is looked at, so it is gone from there
  // even if the caller has died.
  thread_.transaction_stack = in_reply_to_->to_parent;
  target_thread_ = in_reply_to_->from;
  // in_reply_to_ stays set here, so fail() passes the error to sendFailedReply, which looks
  // further up the chain for a thread that still waits.
  if (target_thread_ == nullptr) {
    why_ = "the caller is gone";
    return BR_DEAD_REPLY;
  }
  if (target_thread_->transaction_stack != in_reply_to_) {
    why_ = "the caller is not waiting for this reply";
    in_reply_to_ = nullptr;
    target_thread_ = nullptr;
    return BR_FAILED_REPLY;
  }
  target_proc_ = target_thread_->proc;
  return BR_OK;
}

uint32_t TransactionBuilder::findTarget() {
  if (tr_.target.handle != 0) {
    Ref* ref = d_.getRef(proc_, tr_.target.handle, /*need_strong=*/true);
    if (ref == nullptr) {
      why_ = "no strong handle with that number";
      return BR_FAILED_REPLY;
    }
    const uint32_t error = holdTargetNode(ref->node);
    if (error != BR_OK) return error;
  } else {
    // Handle 0 is not looked up among the process's refs but leads straight to the context
    // manager's node.
    if (d_.context_mgr_node_ == nullptr) {
      why_ = "no context manager";
      return BR_DEAD_REPLY;
    }
    const uint32_t error = holdTargetNode(d_.context_mgr_node_);
    if (error != BR_OK) return error;
    // As the kernel, by pid: no process reaches a context manager it hosts.
    if (target_proc_->pid == proc_.pid) {
      // The node is already held at this point. fail() gives back both references, as it does for
      // the errors further down.
      why_ = "a call to the context manager from its own process";
      return BR_FAILED_REPLY;
    }
  }
  if (!one_way_ && thread_.transaction_stack != nullptr) {
    Transaction* waiting = thread_.transaction_stack;
    // A thread may make a nested call only while it serves the call on top of its stack. Otherwise
    // it is itself waiting for that call's reply.
    if (waiting->to_thread != &thread_) {
      why_ = "a call while waiting for a reply";
      return BR_FAILED_REPLY;
    }
    // A call back into a process that waits on this thread's chain of calls goes to the thread
    // that waits there, so that A -> B -> A does not need a second thread in A.
    for (; waiting != nullptr; waiting = waiting->from_parent) {
      if (waiting->from != nullptr && waiting->from->proc == target_proc_) {
        target_thread_ = waiting->from;
        break;
      }
    }
  }
  return BR_OK;
}

uint32_t TransactionBuilder::holdTargetNode(Node* node) {
  if (node->proc == nullptr) {
    why_ = "the target is dead";
    return BR_DEAD_REPLY;
  }
  target_node_ = node;
  // A local strong reference with no target thread cannot fail in incNode, so the result is not
  // looked at. This reference later belongs to the buffer, while the temporary one covers the
  // builder's own use of the node.
  d_.incNode(*node, /*strong=*/true, /*internal=*/false, nullptr);
  node->tmp_refs++;
  target_proc_ = node->proc;
  return BR_OK;
}

uint32_t TransactionBuilder::applyFate() {
  switch (fate_.kind) {
    case MemoryTransactionFate::Kind::kDeliver:
      return BR_OK;
    case MemoryTransactionFate::Kind::kFail:
      why_ = "refused by the test hook";
      return BR_FAILED_REPLY;
    case MemoryTransactionFate::Kind::kDrop:
      break;
  }
  why_ = "dropped by the test hook";
  // A two-way caller would wait forever for a call that silently vanished, so it gets an error. A
  // dropped reply goes the same way, and fail() passes the error on to the caller.
  if (!one_way_) return BR_DEAD_REPLY;
  dropped_ = true;
  // The sender sees the call completed as if it had been delivered. No buffer will take over the
  // strong reference, so it is returned here, and run() returns the temporary one.
  Device::enqueueThreadWork(thread_, d_.newTransactionComplete());
  d_.decNode(*target_node_, /*strong=*/true, /*internal=*/false);
  return BR_OK;
}

uint32_t TransactionBuilder::build() {
  // Only the data is cut short, not the offsets, so an object that lies past the cut makes the
  // loop below fail the transaction.
  const size_t data_size = std::min<binder_size_t>(tr_.data_size, fate_.truncate_to);
  const size_t offsets_size = tr_.offsets_size;
  if (target_proc_->is_dead) {
    why_ = "the target is dead";
    return BR_DEAD_REPLY;
  }
  const size_t limit = Arena::kSize;
  Arena::Block space;
  // Both sizes are compared with the limit before they are rounded and added, so huge values
  // cannot wrap to a small sum. 13 bytes of data and one offset need 16 + 8 = 24 bytes.
  if (data_size > limit || offsets_size > limit ||
      target_proc_->arena.allocate(align8(data_size) + align8(offsets_size), one_way_, &space) !=
          0) {
    why_ = "no buffer space in the target";
    return BR_FAILED_REPLY;
  }

  // From here until the buffer is in the map nothing can fail, so each later error can go through
  // undoBuild, which expects the transaction, its completion and the buffer to exist.
  t_ = d_.newTransaction();
  complete_ = d_.newTransactionComplete();
  // Only a two-way call has a thread waiting for the outcome.
  t_->from = !reply_ && !one_way_ ? &thread_ : nullptr;
  t_->sender_euid = proc_.euid;
  t_->to_proc = target_proc_;
  t_->to_thread = target_thread_;
  t_->code = tr_.code;
  t_->flags = tr_.flags;

  Buffer made;
  made.space = space;
  made.data_size = data_size;
  made.offsets_size = offsets_size;
  made.async_transaction = one_way_;
  made.clear_on_free = (tr_.flags & TF_CLEAR_BUF) != 0;
  made.transaction = t_;
  // The buffer takes over the strong reference on the node. For a reply this is null, by which
  // cleanupTransaction tells it from a call.
  made.target_node = target_node_;
  // The key is the address the receiver sees, the one it passes back to freeBuffer. The map does
  // not move its entries, so this pointer holds until the buffer is erased.
  Buffer* buffer = &target_proc_->buffers.emplace(target_proc_->userAddress(made), made)->second;
  t_->buffer = buffer;

  uint8_t* data = target_proc_->data(*buffer);
  const auto* source = reinterpret_cast<const uint8_t*>(tr_.data.ptr.buffer);
  const auto* source_offsets = reinterpret_cast<const uint8_t*>(tr_.data.ptr.offsets);
  // A null pointer is accepted only with a size of zero.
  if ((data_size > 0 && source == nullptr) || (offsets_size > 0 && source_offsets == nullptr)) {
    why_ = "unreadable data";
    return undoBuild(BR_FAILED_REPLY);
  }
  if (data_size > 0) std::memcpy(data, source, data_size);
  // Clears the up to seven bytes between the data and the offsets, so that the receiver does not
  // read what the space held before.
  std::memset(data + data_size, 0, align8(data_size) - data_size);
  uint8_t* offsets = data + align8(data_size);
  if (offsets_size > 0) std::memcpy(offsets, source_offsets, offsets_size);
  if (offsets_size % sizeof(binder_size_t) != 0) {
    why_ = "offsets size is not a multiple of 8";
    return undoBuild(BR_FAILED_REPLY);
  }

  // Objects must lie in increasing order without overlap.
  size_t min_offset = 0;
  for (size_t i = 0; i < offsets_size / sizeof(binder_size_t); ++i) {
    binder_size_t object_offset;
    std::memcpy(&object_offset, offsets + i * sizeof(binder_size_t), sizeof(object_offset));
    Object object;
    const size_t object_size = objectAt(data, data_size, object_offset, &object);
    // After a 24-byte object at offset 0, min_offset is 24: a following offset of 8 is refused,
    // and one of 24 is accepted.
    if (object_size == 0 || object_offset < min_offset) {
      why_ = "an offset that is not the start of an object";
      return undoBuild(BR_FAILED_REPLY);
    }
    const uint32_t error = translate(object_offset, &object);
    if (error != BR_OK) return undoBuild(error);
    // translate changes only the local copy. It is written back, and then counted in translated_,
    // once it succeeded, so undoBuild never meets a half-translated object.
    std::memcpy(data + object_offset, &object, object_size);
    translated_ = i + 1;
    min_offset = object_offset + object_size;
  }
  return BR_OK;
}

uint32_t TransactionBuilder::translate(size_t offset, Object* object) {
  int result;
  switch (object->hdr.type) {
    case BINDER_TYPE_BINDER:
    case BINDER_TYPE_WEAK_BINDER:
      // translateBinder and translateHandle take the receiver from t_->to_proc, so build has to
      // set that before it translates objects.
      result = d_.translateBinder(&object->binder, *t_, thread_);
      if (result != 0) why_ = "a binder whose cookie differs from its node's";
      break;
    case BINDER_TYPE_HANDLE:
    case BINDER_TYPE_WEAK_HANDLE:
      result = d_.translateHandle(&object->binder, *t_, thread_);
      if (result != 0) why_ = "an object with an unknown handle";
      break;
    case BINDER_TYPE_FD:
      result = translateFd(&object->fd, offset);
      break;
    default:
      // objectAt knows the size of these types, so they pass the check in build and are turned
      // down here with a reason of their own.
      why_ = "a scatter-gather object (not supported)";
      result = -EINVAL;
      break;
  }
  return result == 0 ? BR_OK : BR_FAILED_REPLY;
}

// The receiver gets its own close-on-exec duplicate; the object keeps its cookie and flags.
int TransactionBuilder::translateFd(binder_fd_object* object, size_t offset) {
  // For a reply, the flags of the call being answered decide, and for a call, the target node
  // does. A reply's buffer has no target node to ask.
  const bool allowed = in_reply_to_ != nullptr ? (in_reply_to_->flags & TF_ACCEPT_FDS) != 0
                                               : t_->buffer->target_node->accept_fds;
  if (!allowed) {
    why_ = "a file descriptor for a target that does not accept them";
    return -EPERM;
  }
  const int fd = sys().dup(static_cast<int>(object->fd));
  if (fd < 0) {
    why_ = "a bad file descriptor";
    return -EBADF;
  }
  // Records where in the data the number belongs: for an object at offset 24 the fd field, 8 bytes
  // in, is at 32. freeTransaction closes whatever is still listed, so a transaction that fails
  // later does not leak the duplicate.
  t_->fd_fixups.push_back(FdFixup{offset + offsetof(binder_fd_object, fd), fd});
  return 0;
}

uint32_t TransactionBuilder::queue() {
  if (reply_) {
    Device::enqueueThreadWork(thread_, complete_);
    if (target_thread_->is_dead) {
      why_ = "the caller's thread exited";
      complete_->unlink();
      return undoBuild(BR_DEAD_REPLY);
    }
    // The answered call comes off the caller's stack, which uncovers the call the caller was
    // serving when it made this one, if any. This has to be read before the answered call is freed
    // below.
    target_thread_->transaction_stack = in_reply_to_->from_parent;
    in_reply_to_->from = nullptr;
    Device::enqueueThreadWork(*target_thread_, t_);
    d_.wakeThread(*target_thread_);
    d_.freeTransaction(in_reply_to_);
    return BR_OK;
  }
  if (one_way_) {
    Device::enqueueThreadWork(thread_, complete_);
    const uint32_t error = queueCall(nullptr);
    if (error != BR_OK) complete_->unlink();
    return error == BR_OK ? BR_OK : undoBuild(error);
  }
  // The caller reads BR_TRANSACTION_COMPLETE together with the reply.
  Device::enqueueDeferredThreadWork(thread_, complete_);
  // The call goes on top of the caller's stack, where findCaller expects it when the reply comes.
  // If queueCall fails, the lines after it take it off again.
  t_->from_parent = thread_.transaction_stack;
  thread_.transaction_stack = t_;
  const uint32_t error = queueCall(target_thread_);
  if (error == BR_OK) return BR_OK;
  thread_.transaction_stack = t_->from_parent;
  t_->from = nullptr;
  complete_->unlink();
  return undoBuild(error);
}

// One-way calls to one node wait in the node's queue until the receiver frees the previous one.
uint32_t TransactionBuilder::queueCall(Thread* thread) {
  Node* node = t_->buffer->target_node;
  bool pending_async = false;
  if (one_way_) {
    // The flag stays set until freeBuf finds no further one-way call waiting. Of three calls sent
    // in a row, the first is delivered and the other two go to async_todo. Freeing the first
    // buffer moves the second call to the process's queue.
    pending_async = node->has_async_transaction;
    node->has_async_transaction = true;
  }
  if (target_proc_->is_dead || (thread != nullptr && thread->is_dead)) {
    why_ = "the target is dead";
    return BR_DEAD_REPLY;
  }
  // A thread is chosen only if the call is not bound to one already and does not have to wait
  // behind an earlier one-way call.
  if (thread == nullptr && !pending_async) {
    if (deferToReturningLooper()) return BR_OK;
    thread = Device::selectThread(*target_proc_);
  }
  if (thread != nullptr) {
    Device::enqueueThreadWork(*thread, t_);
    d_.wakeThread(*thread);
  } else if (!pending_async) {
    // selectThread returned no thread, so the call waits in the process's own queue.
    target_proc_->todo.pushBack(t_);
  } else {
    node->async_todo.pushBack(t_);
  }
  return BR_OK;
}

// Only a two-way call: a one-way caller has no reply to wait for, and may send many.
bool TransactionBuilder::deferToReturningLooper() {
  Proc& target = *target_proc_;
  // At most one call per process is held back this way, and only while its queue is empty, so it
  // overtakes no work that was queued earlier.
  if (one_way_ || target.returning_loopers == 0 || target.deferred != nullptr ||
      !target.todo.empty()) {
    return false;
  }
  d_.deferCall(target, t_);
  return true;
}

uint32_t TransactionBuilder::undoBuild(uint32_t error) {
  Buffer* buffer = t_->buffer;
  // Has to come first, as it reads the objects from the buffer. It also drops the buffer's strong
  // reference on the target node, which the temporary reference keeps alive until the next step.
  releaseObjects(d_, *target_proc_, *buffer, translated_);
  if (target_node_ != nullptr) {
    d_.decNodeTmpref(*target_node_);
    target_node_ = nullptr;  // its driver reference went with the buffer
  }
  // The links between buffer and transaction are cut on both sides: the storage is erased next,
  // and freeTransaction would write to the buffer through a pointer left in t_.
  buffer->transaction = nullptr;
  d_.releaseBufferStorage(*target_proc_, buffer);
  t_->buffer = nullptr;
  d_.freeTransaction(t_);
  t_ = nullptr;
  d_.freeTransactionComplete(complete_);
  complete_ = nullptr;
  return error;
}

void TransactionBuilder::fail(uint32_t error) {
  // Still set only if the error came before a buffer took over the strong reference, so both
  // references are given back here. After undoBuild it is null.
  if (target_node_ != nullptr) {
    d_.decNode(*target_node_, /*strong=*/true, /*internal=*/false);
    d_.decNodeTmpref(*target_node_);
    target_node_ = nullptr;
  }
  // The thread has a single slot for this error, so the previous one must have been consumed
  // before it is filled again.
  MEMORY_DRIVER_CHECK(thread_.return_error.cmd == BR_OK);
  if (in_reply_to_ != nullptr) {
    // The replier's part is done; the caller learns what became of its reply.
    thread_.return_error.cmd = BR_TRANSACTION_COMPLETE;
    Device::enqueueThreadWork(thread_, &thread_.return_error);
    d_.sendFailedReply(in_reply_to_, error);
  } else {
    thread_.return_error.cmd = error;
    Device::enqueueThreadWork(thread_, &thread_.return_error);
  }
}

std::string TransactionBuilder::describe(uint32_t error) const {
  char line[256];
  std::string text = std::to_string(proc_.pid) + ":" + std::to_string(thread_.tid) + " -> ";
  text += target_proc_ != nullptr ? std::to_string(target_proc_->pid) : "?";
  if (target_thread_ != nullptr) text += ":" + std::to_string(target_thread_->tid);
  const int length =
      std::snprintf(line, sizeof(line), " %s %u code 0x%x flags 0x%x data %llu objects %llu [",
                    reply_ ? "BC_REPLY" : "BC_TRANSACTION", reply_ ? 0 : tr_.target.handle,
                    tr_.code, tr_.flags, static_cast<unsigned long long>(tr_.data_size),
                    static_cast<unsigned long long>(tr_.offsets_size / sizeof(binder_size_t)));
  // snprintf returns the length the full text would have had, so it is capped at what fits in
  // line.
  text.append(line, std::min<size_t>(length, sizeof(line) - 1));
  const auto* data = reinterpret_cast<const uint8_t*>(tr_.data.ptr.buffer);
  // Shows at most the first 32 bytes, taken from the sender's memory and not the buffer, so
  // neither truncate_to nor the translation shows in them.
  for (size_t i = 0; data != nullptr && i < std::min<binder_size_t>(tr_.data_size, 32); ++i) {
    std::snprintf(line, sizeof(line), i == 0 ? "%02x" : " %02x", data[i]);
    text += line;
  }
  text += "]: ";
  text += dropped_ ? "dropped" : returnName(error);
  if (error != BR_OK || dropped_) {
    text += " (";
    text += why_;
    text += ")";
  }
  return text;
}

void Device::transaction(Thread& thread, binder_transaction_data tr, bool reply) {
  thread.replied = thread.replied || reply;
  MemoryTransactionFate fate;
  if (hook_) {
    MemoryTransactionInfo info;
    Proc& proc = *thread.proc;
    info.sender_pid = proc.pid;
    info.reply = reply;
    info.handle = reply ? 0 : tr.target.handle;
    info.code = tr.code;
    info.flags = tr.flags;
    info.data = reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer);
    info.data_size = tr.data_size;
    info.object_count = tr.offsets_size / sizeof(binder_size_t);
    const Node* target = nullptr;
    if (reply) {
      Transaction* call = thread.transaction_stack;
      // The target of a reply is the process whose call is on top of the stack. With no such call,
      // or with its caller gone, target_pid keeps its default.
      if (call != nullptr && call->from != nullptr) info.target_pid = call->from->proc->pid;
    } else if (tr.target.handle == 0) {
      target = context_mgr_node_;
    } else if (Ref* ref = getRef(proc, tr.target.handle, /*need_strong=*/true)) {
      target = ref->node;
    }
    if (target != nullptr && target->proc != nullptr) info.target_pid = target->proc->pid;
    // The hook runs without the lock, so a copy is called in case hook_ is replaced meanwhile.
    MemoryBinderDevice::TransactionHook hook = hook_;
    handOnDeferred(thread);  // a hook may block
    unlockAndWake(&thread.waking);
    fate = hook(info);
    mutex.lock();
    // The thread or its process may have died while the lock was released, and then nobody is left
    // to read a result. The target found above is not used again; the builder looks it up anew
    // under the lock.
    if (thread.is_dead || thread.proc->is_dead) return;
  }
  TransactionBuilder(*this, thread, tr, reply, fate).run();
}

Transaction* Device::newTransaction() {
  auto* t = static_cast<Transaction*>(spare_transactions_.popFront());
  if (t == nullptr) {
    t = new Transaction;
  } else {
    // A fresh one in place, keeping only the room its fd list had grown.
    std::vector<FdFixup> fd_fixups = std::move(t->fd_fixups);
    t->~Transaction();
    new (t) Transaction;
    t->fd_fixups = std::move(fd_fixups);
  }
  t->debug_id = nextDebugId();
  live_transactions_++;
  return t;
}

Work* Device::newTransactionComplete() {
  Work* complete = spare_completes_.popFront();
  return complete != nullptr ? complete : new Work(Work::Type::kTransactionComplete);
}

void Device::freeTransactionComplete(Work* complete) {
  // newTransactionComplete hands out spare items without resetting them, so only items of this
  // type may enter the list.
  MEMORY_DRIVER_CHECK(complete->type == Work::Type::kTransactionComplete);
  spare_completes_.pushBack(complete);
}

void Device::freeTransaction(Transaction* t) {
  // The buffer may outlive the transaction and must not keep pointing to it.
  if (t->to_proc != nullptr && t->buffer != nullptr) t->buffer->transaction = nullptr;
  for (const FdFixup& fixup : t->fd_fixups) sys().close(fixup.fd);
  t->fd_fixups.clear();
  spare_transactions_.pushBack(t);
  live_transactions_--;
}

// The error goes to the thread waiting for `t`; if that thread is gone, to whoever waits for the
// call it was serving, and so on up the chain.
void Device::sendFailedReply(Transaction* t, uint32_t error) {
  // One-way calls have no thread waiting for a reply, so they must not come here.
  MEMORY_DRIVER_CHECK((t->flags & TF_ONE_WAY) == 0);
  for (;;) {
    // Take A -> B -> C where B's thread died before C failed: B's call has a null from, so it is
    // freed and the loop goes on to A's call, whose thread gets the error.
    if (Thread* caller = t->from) {
      MEMORY_DRIVER_CHECK(caller->transaction_stack == t);
      caller->transaction_stack = t->from_parent;
      t->from = nullptr;
      // An error the caller has not read yet is kept, and the new one is not recorded.
      if (caller->reply_error.cmd == BR_OK) {
        caller->reply_error.cmd = error;
        enqueueThreadWork(*caller, &caller->reply_error);
        wakeThread(*caller);
      }
      freeTransaction(t);
      return;
    }
    // Read before t is freed, since freeing makes t available for reuse.
    Transaction* next = t->from_parent;
    freeTransaction(t);
    if (next == nullptr) return;
    t = next;
  }
}

void Device::cleanupTransaction(Transaction* t, uint32_t error) {
  MEMORY_DRIVER_CHECK(t->buffer != nullptr);
  // Only a two-way call has a caller to tell. Replies, which have no target node, and one-way
  // calls are just freed.
  if (t->buffer->target_node != nullptr && (t->flags & TF_ONE_WAY) == 0) {
    sendFailedReply(t, error);
  } else {
    freeTransaction(t);
  }
}

void Device::freeBuffer(Proc& proc, binder_uintptr_t data) {
  auto found = proc.buffers.find(data);
  // An address that matches no buffer, or one the process may not free yet, changes nothing and is
  // only noted.
  if (found == proc.buffers.end() || !found->second.allow_user_free) {
    note(std::to_string(proc.pid) + ": BC_FREE_BUFFER of a buffer it does not hold");
    return;
  }
  found->second.allow_user_free = false;
  freeBuf(proc, &found->second);
}

void Device::freeBuf(Proc& proc, Buffer* buffer) {
  if (buffer->transaction != nullptr) {
    buffer->transaction->buffer = nullptr;
    buffer->transaction = nullptr;
  }
  if (buffer->async_transaction && buffer->target_node != nullptr) {
    Node* node = buffer->target_node;
    MEMORY_DRIVER_CHECK(node->has_async_transaction && node->proc == &proc);
    // The next one-way call is taken out before releaseObjects drops the buffer's reference on the
    // node. That may free the node, and freeNode requires its async_todo to be empty.
    if (Work* next = node->async_todo.popFront()) {
      enqueueProcWork(proc, next);
    } else {
      node->has_async_transaction = false;
    }
  }
  // In a delivered buffer each object was translated, so all are released: 24 bytes of offsets
  // make 3 objects.
  releaseObjects(*this, proc, *buffer, buffer->offsets_size / sizeof(binder_size_t));
  releaseBufferStorage(proc, buffer);
}

void Device::releaseBufferStorage(Proc& proc, Buffer* buffer) {
  // The address is taken first because it is the key for the erase, which destroys *buffer.
  // Callers must not use the pointer afterwards.
  const binder_uintptr_t address = proc.userAddress(*buffer);
  proc.arena.release(buffer->space, buffer->clear_on_free);
  proc.buffers.erase(address);
}

}  // namespace binder::internal::memory

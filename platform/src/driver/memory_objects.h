// The objects of the in-memory binder driver, shaped as the kernel's: processes, their threads,
// nodes (binder objects a process owns), refs (handles a process holds on other processes' nodes),
// death notifications, transactions and receive buffers. Plain data; the device (memory_device.h)
// owns the rules. Every field is guarded by the device lock.
#pragma once

#include <linux/android/binder.h>
#include <semaphore.h>
#include <sys/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "driver/memory_arena.h"
#include "driver/memory_handle_numbers.h"
#include "driver/memory_recycling_map.h"
#include "driver/memory_work.h"

namespace binder::internal::memory {

struct Proc;
struct Ref;
struct Transaction;
struct Buffer;

// Looper states of a thread, as the kernel names them.
enum Looper : uint32_t {
  kLooperRegistered = 0x01,
  kLooperEntered = 0x02,
  kLooperExited = 0x04,
  kLooperInvalid = 0x08,
  kLooperWaiting = 0x10,
};

// A BR_* error or BR_TRANSACTION_COMPLETE queued for one thread; BR_OK when idle.
struct ErrorWork : Work {
  ErrorWork() : Work(Type::kReturnError) {}
  uint32_t cmd = BR_OK;
};

// What a sleeping binder thread waits on. Each sleep takes the one post its waker makes, which
// may come before it starts waiting; the device lock is not involved, so the woken thread does not
// have to take it back from its waker, and its next unlock finds nobody to wake.
class WakeSignal {
 public:
  WakeSignal() { sem_init(&semaphore_, /*pshared=*/0, 0); }
  ~WakeSignal() { sem_destroy(&semaphore_); }
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void post() { sem_post(&semaphore_); }
  void wait() {
    while (sem_wait(&semaphore_) != 0) {
    }
  }

 private:
  sem_t semaphore_;
};

struct Thread : std::enable_shared_from_this<Thread> {
  Thread(Proc* owner, int thread_id) : proc(owner), tid(thread_id) {}

  Proc* const proc;
  const int tid;  // for logs: threads are numbered from 1 in each process
  uint32_t looper = 0;
  // Return from the next wait without work: set for a new thread, cleared after every call.
  bool looper_need_return = true;
  // interrupt(): the next wait without work fails with -EINTR; cleared after every call.
  bool interrupted = false;
  // Set by non-deferred work: the thread must wake for what is on its todo list.
  bool process_todo = false;
  bool is_dead = false;
  bool waiting_for_proc_work = false;  // on proc->waiting_threads
  Thread* waiting_prev = nullptr;
  Thread* waiting_next = nullptr;
  // Between deciding to wait and being woken: a waker clears it and posts `wake` once unlocked.
  bool sleeping = false;
  WorkList todo;
  Transaction* transaction_stack = nullptr;
  ErrorWork return_error;  // for this thread's own commands
  ErrorWork reply_error;   // a failed reply to this thread's call
  WakeSignal wake;
  std::vector<std::shared_ptr<Thread>> waking;  // Device::unlockAndWake's, for this OS thread
};

// Loopers blocked waiting for process work, linked through the threads themselves. The kernel
// hands process work to the thread that began waiting last, so new waiters go first.
class WaitingThreads {
 public:
  WaitingThreads() = default;
  WaitingThreads(const WaitingThreads&) = delete;
  WaitingThreads& operator=(const WaitingThreads&) = delete;

  bool empty() const { return head_ == nullptr; }
  Thread* front() const { return head_; }

  void pushFront(Thread* thread) {
    thread->waiting_prev = nullptr;
    thread->waiting_next = head_;
    if (head_ != nullptr) head_->waiting_prev = thread;
    head_ = thread;
  }

  void remove(Thread* thread) {
    if (thread->waiting_prev != nullptr) {
      thread->waiting_prev->waiting_next = thread->waiting_next;
    } else {
      head_ = thread->waiting_next;
    }
    if (thread->waiting_next != nullptr) thread->waiting_next->waiting_prev = thread->waiting_prev;
    thread->waiting_prev = thread->waiting_next = nullptr;
  }

 private:
  Thread* head_ = nullptr;
};

// A node is itself the work item that tells its owner about reference changes.
struct Node : Work {
  Node() : Work(Type::kNode) {}

  int debug_id = 0;
  Proc* proc = nullptr;  // the owner; null once it died
  binder_uintptr_t ptr = 0;
  binder_uintptr_t cookie = 0;
  int internal_strong_refs = 0;  // refs holding a strong count
  int local_strong_refs = 0;     // strong counts held by the driver itself
  int local_weak_refs = 0;
  int tmp_refs = 0;  // held across one driver operation
  bool has_strong_ref = false;
  bool pending_strong_ref = false;  // BR_ACQUIRE sent, BC_ACQUIRE_DONE awaited
  bool has_weak_ref = false;
  bool pending_weak_ref = false;  // BR_INCREFS sent, BC_INCREFS_DONE awaited
  bool has_async_transaction = false;
  bool accept_fds = false;
  std::list<Ref*> refs;
  WorkList async_todo;
};

struct Death : Work {
  explicit Death(binder_uintptr_t death_cookie) : Work(Type::kDeadBinder), cookie(death_cookie) {}
  binder_uintptr_t cookie;
};

struct Ref {
  Proc* proc = nullptr;
  Node* node = nullptr;
  uint32_t desc = 0;
  int strong = 0;
  int weak = 0;
  Death* death = nullptr;
  std::list<Ref*>::iterator node_entry;
};

// A file descriptor duplicated for the receiver, written into its buffer on delivery.
struct FdFixup {
  size_t offset;
  int fd;
};

struct Transaction : Work {
  Transaction() : Work(Type::kTransaction) {}

  int debug_id = 0;
  Thread* from = nullptr;  // the caller of a two-way call until it is answered
  Transaction* from_parent = nullptr;
  Proc* to_proc = nullptr;
  Thread* to_thread = nullptr;
  Transaction* to_parent = nullptr;
  Buffer* buffer = nullptr;
  uint32_t code = 0;
  uint32_t flags = 0;
  uid_t sender_euid = 0;
  std::vector<FdFixup> fd_fixups;
};

struct Buffer {
  Arena::Block space;  // in the receiver's arena
  size_t data_size = 0;
  size_t offsets_size = 0;
  bool async_transaction = false;
  bool allow_user_free = false;  // delivered and not yet freed
  bool clear_on_free = false;
  Transaction* transaction = nullptr;
  Node* target_node = nullptr;  // null for a reply
};

struct Proc {
  Proc(pid_t process_id, uid_t uid, bool nonblocking)
      : pid(process_id), euid(uid), non_blocking(nonblocking) {}

  uint8_t* data(const Buffer& buffer) const { return arena.base() + buffer.space.offset; }
  binder_uintptr_t userAddress(const Buffer& buffer) const {
    return reinterpret_cast<binder_uintptr_t>(data(buffer));
  }

  const pid_t pid;
  const uid_t euid;
  const bool non_blocking;
  bool is_dead = false;
  int next_tid = 1;
  std::map<std::thread::id, std::shared_ptr<Thread>> threads;
  std::map<binder_uintptr_t, Node*> nodes;  // by ptr
  std::map<uint32_t, std::unique_ptr<Ref>> refs_by_desc;
  HandleNumbers handle_numbers;  // those of refs_by_desc but 0
  std::map<const Node*, Ref*> refs_by_node;
  WorkList todo;
  WorkList delivered_death;
  WaitingThreads waiting_threads;
  uint32_t max_threads = 0;
  uint32_t requested_threads = 0;  // BR_SPAWN_LOOPER sent, BC_REGISTER_LOOPER awaited
  uint32_t requested_threads_started = 0;
  Arena arena;
  RecyclingMap<binder_uintptr_t, Buffer> buffers;  // by user address
};

}  // namespace binder::internal::memory

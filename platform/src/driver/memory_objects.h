// The objects of the in-memory binder driver, shaped as the kernel's: processes, their threads,
// nodes (binder objects a process owns), refs (handles a process holds on other processes' nodes),
// death notifications, transactions and receive buffers. Plain data; the device (memory_device.h)
// owns the rules. Every field is guarded by the device lock, but a thread's `wake` and `waking`,
// which are used once the lock is released.
#pragma once

#include <linux/android/binder.h>
#include <semaphore.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "driver/memory_arena.h"
#include "driver/memory_handle_numbers.h"
#include "driver/memory_intrusive_list.h"
#include "driver/memory_recycling_map.h"
#include "driver/memory_work.h"

namespace binder::internal::memory {

struct Proc;
struct Node;
struct Death;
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

// How often a watchman looks at a deferred call (Proc::deferred) unless a test sets it: longer than
// the way back from a reply to the next read, short enough that a looper held up in user space (a
// destructor that blocks) stalls a call only briefly.
constexpr std::chrono::milliseconds kReturnPatience{5};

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
  // False if no post came within `patience`; the sleep then took none.
  bool waitFor(std::chrono::nanoseconds patience) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto nanoseconds = deadline.tv_nsec + patience.count();
    deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    for (;;) {
      if (sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline) == 0) return true;
      if (errno == ETIMEDOUT) return false;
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
  ListLink<Thread> waiting_link;
  // Between deciding to wait and being woken: a waker clears it and posts `wake` once unlocked.
  bool sleeping = false;
  bool replied = false;  // this call sent BC_REPLY
  // A looper whose reply was the last of its calls: its next call is its read, unless it does
  // something else first (Proc::deferred).
  bool returning = false;
  uint64_t deferrals_seen = 0;  // Proc::deferrals when this watchman last looked
  WorkList todo;
  Transaction* transaction_stack = nullptr;
  ErrorWork return_error;  // for this thread's own commands
  ErrorWork reply_error;   // a failed reply to this thread's call
  WakeSignal wake;
  std::vector<std::shared_ptr<Thread>> waking;  // Device::unlockAndWake's, for this OS thread
};

// A handle one process holds on a node; free while `node` is null.
struct Ref {
  Proc* proc = nullptr;
  Node* node = nullptr;
  uint32_t desc = 0;
  int strong = 0;
  int weak = 0;
  Death* death = nullptr;
  ListLink<Ref> node_link;  // on node->refs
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
  IntrusiveList<Ref, &Ref::node_link> refs;  // every process's refs on it
  WorkList async_todo;
};

struct Death : Work {
  explicit Death(binder_uintptr_t death_cookie) : Work(Type::kDeadBinder), cookie(death_cookie) {}
  binder_uintptr_t cookie;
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

// The refs of one process by handle number, the lowest free ones as the kernel gives them. Each
// ref lives in the slot of its number, and a slot keeps its storage for the next ref numbered so:
// refs that come and go allocate nothing.
class RefTable {
 public:
  RefTable() = default;
  RefTable(const RefTable&) = delete;
  RefTable& operator=(const RefTable&) = delete;

  // A fresh ref numbered 0 when `zero` asks for it and 0 is free, else the lowest free from 1.
  Ref* add(bool zero) {
    const uint32_t desc = zero && find(0) == nullptr ? 0 : numbers_.take();
    if (desc >= slots_.size()) slots_.resize(desc + size_t{1});
    std::unique_ptr<Ref>& slot = slots_[desc];
    if (slot == nullptr) {
      slot = std::make_unique<Ref>();
    } else {
      *slot = Ref();
    }
    slot->desc = desc;
    ++size_;
    return slot.get();
  }
  void remove(Ref* ref) {
    if (ref->desc != 0) numbers_.give(ref->desc);
    ref->node = nullptr;
    --size_;
  }
  Ref* find(uint32_t desc) const {
    if (desc >= slots_.size() || slots_[desc] == nullptr || slots_[desc]->node == nullptr) {
      return nullptr;
    }
    return slots_[desc].get();
  }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  // Every number in use is below this.
  size_t limit() const { return slots_.size(); }

 private:
  std::vector<std::unique_ptr<Ref>> slots_;
  HandleNumbers numbers_;  // those in use but 0
  size_t size_ = 0;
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
  RecyclingMap<binder_uintptr_t, Node*> nodes;  // by ptr
  RefTable refs_by_desc;
  RecyclingMap<const Node*, Ref*> refs_by_node;
  WorkList todo;
  WorkList delivered_death;
  // Loopers blocked waiting for process work. The kernel hands process work to the thread that
  // began waiting last, so new waiters go first.
  IntrusiveList<Thread, &Thread::waiting_link> waiting_threads;
  uint32_t returning_loopers = 0;  // threads marked `returning`
  // A two-way call left alone on `todo` for a returning looper to take on its next read, instead
  // of waking a waiting one: on one CPU the caller woken by the reply runs first, and waking a
  // second looper costs two more context switches. It goes to a waiting looper once no returning
  // looper is left, and a watchman (a waiting looper that sleeps at most a patience, see
  // kReturnPatience, and leaves the call alone) takes it if it is still there a patience later.
  Transaction* deferred = nullptr;
  uint64_t deferrals = 0;  // calls deferred so far
  Thread* watchman = nullptr;
  uint32_t max_threads = 0;
  uint32_t requested_threads = 0;  // BR_SPAWN_LOOPER sent, BC_REGISTER_LOOPER awaited
  uint32_t requested_threads_started = 0;
  Arena arena;
  RecyclingMap<binder_uintptr_t, Buffer> buffers;  // by user address
};

}  // namespace binder::internal::memory

// Work items of the in-memory binder driver and the queues that hold them: a thread's or a
// process's todo list, a node's one-way queue, the delivered death notifications. As in the
// kernel, an item is on at most one queue at a time and can be taken off whichever holds it.
// Not thread-safe: the device lock guards every queue.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace binder::internal::memory {

// Aborts on a broken invariant of the driver itself (never on bad input from a process).
#define MEMORY_DRIVER_CHECK(condition) \
  ((condition) ? (void)0 : ::binder::internal::memory::checkFailed(#condition, __FILE__, __LINE__))
[[noreturn]] void checkFailed(const char* condition, const char* file, int line);

struct WorkLink {
  WorkLink() = default;
  WorkLink(const WorkLink&) = delete;
  WorkLink& operator=(const WorkLink&) = delete;

  WorkLink* prev = this;
  WorkLink* next = this;
};

struct Work : WorkLink {
  enum class Type {
    kTransaction,
    kTransactionComplete,
    kReturnError,
    kNode,
    kDeadBinder,
    kDeadBinderAndClear,
    kClearDeathNotification,
  };

  explicit Work(Type work_type) : type(work_type) {}
  ~Work() { MEMORY_DRIVER_CHECK(!queued()); }

  bool queued() const { return next != this; }
  // Takes the item off the queue holding it, if any.
  void unlink() {
    prev->next = next;
    next->prev = prev;
    prev = next = this;
  }

  Type type;
};

class WorkList {
 public:
  WorkList() = default;
  WorkList(const WorkList&) = delete;
  WorkList& operator=(const WorkList&) = delete;
  ~WorkList() { MEMORY_DRIVER_CHECK(empty()); }

  bool empty() const { return head_.next == &head_; }

  void pushBack(Work* work) {
    MEMORY_DRIVER_CHECK(!work->queued());
    work->prev = head_.prev;
    work->next = &head_;
    head_.prev->next = work;
    head_.prev = work;
  }

  bool holdsOnly(const Work* work) const { return head_.next == work && head_.prev == work; }

  // The first item, taken off the list; null when empty.
  Work* popFront() {
    if (empty()) return nullptr;
    Work* work = static_cast<Work*>(head_.next);
    work->unlink();
    return work;
  }

  // The first item for which `match(work)` holds, left in place; null if none.
  template <typename Match>
  Work* find(Match match) const {
    for (WorkLink* link = head_.next; link != &head_; link = link->next) {
      Work* work = static_cast<Work*>(link);
      if (match(work)) return work;
    }
    return nullptr;
  }

  size_t size() const {
    size_t count = 0;
    for (const WorkLink* link = head_.next; link != &head_; link = link->next) ++count;
    return count;
  }

 private:
  WorkLink head_;
};

}  // namespace binder::internal::memory

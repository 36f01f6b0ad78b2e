// What one OS thread knows of binder: the process bound to it (Process::bindThread) and its
// thread state in each process it spoke to. The processes own those states; the binding only
// finds them, and when the thread ends hands back those of processes still there.
//
// Used by its own thread only. It outlives every C++ thread_local object of its thread (a
// pthread key's destructor ends it, and those run after them), and on the main thread it lasts
// until the OS process ends: a proxy let go of by a thread_local's or a static's destructor still
// finds its thread state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace binder::internal {

class Process;
class ThreadState;

class ThreadBinding {
 public:
  // The calling thread's, made on its first use.
  static ThreadBinding& current();

  std::shared_ptr<Process>& bound() { return mBound; }
  // The state of the process with this serial, or null.
  ThreadState* find(uint64_t serial);
  void add(uint64_t serial, std::weak_ptr<Process> process, ThreadState* state);

 private:
  ThreadBinding() = default;
  // Hands the states back to their processes, then lets go of the bound one.
  ~ThreadBinding();
  ThreadBinding(const ThreadBinding&) = delete;
  ThreadBinding& operator=(const ThreadBinding&) = delete;

  static ThreadBinding& make();
  static void end(void* binding);

  struct Entry {
    uint64_t serial;
    std::weak_ptr<Process> process;
    ThreadState* state;
  };
  std::shared_ptr<Process> mBound;
  std::vector<Entry> mEntries;
  size_t mLast = 0;  // the entry found last, where the next search starts
};

}  // namespace binder::internal

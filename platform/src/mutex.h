// A mutex the thread-safety analysis knows (libstdc++'s std::mutex carries
// no capability attributes), the lock that holds it for a scope, and a
// condition variable to wait on with it held.
//
// A wait's condition is tested by the caller, in a loop around wait() or
// waitUntil(), where the analysis sees the mutex held (it does not follow a
// predicate passed as a lambda).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "thread_annotations.h"

namespace binder::internal {

class BINDER_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() BINDER_ACQUIRE() { mMutex.lock(); }
  void unlock() BINDER_RELEASE() { mMutex.unlock(); }
  // Tells the analysis that the calling thread holds the mutex where it
  // cannot see it taken (through another name for the same object). Checks
  // nothing.
  void assertHeld() const BINDER_ASSERT_CAPABILITY(this) {}

 private:
  friend class ConditionVariable;
  std::mutex mMutex;
};

class BINDER_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) BINDER_ACQUIRE(mutex) : mMutex(mutex) { mMutex.lock(); }
  ~MutexLock() BINDER_RELEASE() { mMutex.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mMutex;
};

class ConditionVariable {
 public:
  // Releases `mutex` while it waits; it is held again on return, which may
  // come without a notification.
  void wait(Mutex& mutex) BINDER_REQUIRES(mutex) {
    std::unique_lock<std::mutex> held(mutex.mMutex, std::adopt_lock);
    mCondition.wait(held);
    held.release();
  }
  // As wait(); false once `deadline` has passed.
  template <typename Clock, typename Duration>
  bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      BINDER_REQUIRES(mutex) {
    std::unique_lock<std::mutex> held(mutex.mMutex, std::adopt_lock);
    const bool notified = mCondition.wait_until(held, deadline) == std::cv_status::no_timeout;
    held.release();
    return notified;
  }
  void notifyOne() { mCondition.notify_one(); }
  void notifyAll() { mCondition.notify_all(); }

 private:
  std::condition_variable mCondition;
};

}  // namespace binder::internal

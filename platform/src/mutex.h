// A mutex the thread-safety analysis knows (libstdc++'s std::mutex carries
// no capability attributes) and the lock that holds it for a scope.
#pragma once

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

 private:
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

}  // namespace binder::internal

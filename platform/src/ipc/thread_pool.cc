/*
 * Changes the thread limit and the started flag under one lock, so a resize cannot slip in while
 * the pool starts.
 */
#include "ipc/thread_pool.h"

#include "log.h"

namespace binder::internal {

bool ThreadPool::setMaxThreads(DriverConnection& driver, uint32_t count) {
  MutexLock lock(mMutex);
  if (isStarted()) return false;
  // The driver goes first: if it refuses, the old count stays for start() to send.
  if (driver.setMaxThreads(count) != 0) return false;
  mMaxThreads = count;
  return true;
}

bool ThreadPool::start(DriverConnection& driver) {
  MutexLock lock(mMutex);
  if (mStarted.exchange(true, std::memory_order_acq_rel)) return false;
  // The flag is already set, so a driver error is only logged and the pool counts as started.
  if (int error = driver.setMaxThreads(mMaxThreads)) {
    logLine(LogLevel::kWarn, "could not set the thread pool size to %u (error %d)", mMaxThreads,
            error);
  }
  return true;
}

uint32_t ThreadPool::nextThreadNumber() {
  MutexLock lock(mMutex);
  return ++mSpawned;
}

}  // namespace binder::internal

// The looper threads of one binder process: how many the driver may ask
// for, whether the pool was started, and the names of the threads spawned.
// The threads themselves run Process::joinThreadPool.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/driver.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {

class ThreadPool {
 public:
  // Before the pool starts only: tells the driver, and keeps the count.
  bool setMaxThreads(DriverConnection& driver, uint32_t count) BINDER_EXCLUDES(mMutex);
  // True for the first call only, which tells the driver the size kept.
  bool start(DriverConnection& driver) BINDER_EXCLUDES(mMutex);
  bool isStarted() const { return mStarted.load(std::memory_order_acquire); }
  // 1 for the first thread spawned, then 2, 3 ...
  uint32_t nextThreadNumber() BINDER_EXCLUDES(mMutex);

 private:
  Mutex mMutex;
  std::atomic<bool> mStarted{false};
  uint32_t mMaxThreads BINDER_GUARDED_BY(mMutex) = 15;
  uint32_t mSpawned BINDER_GUARDED_BY(mMutex) = 0;
};

}  // namespace binder::internal

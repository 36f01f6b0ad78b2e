// How much of its receive space a binder process's threads may keep between them in received
// buffers they have let go of but not yet given back (each waits for the thread's next command).
// The bound is the process's, not a thread's: however many threads go quiet holding a buffer,
// most of the space stays free for what comes in. Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>

namespace binder::internal {

class HeldBuffers {
 public:
  // A quarter of the 1 MiB both drivers map: enough for a thread to hold a reply of a 64 KiB
  // string (128 KiB as UTF-16) between its calls.
  static constexpr size_t kMaxBytes = 256 * 1024;

  // Counts `bytes` as held if the process's total stays within the bound; false if the buffer
  // must go back now.
  bool tryHold(size_t bytes) {
    size_t held = mBytes.load(std::memory_order_relaxed);
    do {
      if (bytes > kMaxBytes - held) return false;
    } while (!mBytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
  }
  void release(size_t bytes) { mBytes.fetch_sub(bytes, std::memory_order_relaxed); }
  size_t bytes() const { return mBytes.load(std::memory_order_relaxed); }

 private:
  std::atomic<size_t> mBytes{0};
};

}  // namespace binder::internal

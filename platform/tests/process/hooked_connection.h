// A driver connection that passes every call on to another one and lets a test step in at the
// moment a race needs: right after a thread read a chosen return, right before a chosen command
// is written (which the test may then fail), and at each thread's BINDER_THREAD_EXIT, which it
// records. The hooks are shared with the test, so they outlive the connection; each runs once, on
// the thread that got there, outside every lock of the connection.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "driver/driver.h"

namespace binder::internal::testing {

struct ConnectionHooks {
  std::mutex mutex;
  // After the first read that brings this return (a BR_* code).
  uint32_t afterReadOf = 0;
  std::function<void()> afterRead;
  // Before the first write that holds this command (a BC_* code); a negative errno fails that
  // write, as consumed.
  uint32_t beforeWriteOf = 0;
  std::function<int()> beforeWrite;
  // The threads that said BINDER_THREAD_EXIT.
  std::vector<std::thread::id> exited;

  std::vector<std::thread::id> exitedThreads() {
    std::lock_guard<std::mutex> lock(mutex);
    return exited;
  }
};

class HookedConnection final : public DriverConnection {
 public:
  HookedConnection(std::unique_ptr<DriverConnection> inner, std::shared_ptr<ConnectionHooks> hooks)
      : mInner(std::move(inner)), mHooks(std::move(hooks)) {}

  int writeRead(binder_write_read* bwr) override {
    if (std::function<int()> hook = take(&mHooks->beforeWrite, &mHooks->beforeWriteOf,
                                         bwr->write_buffer, bwr->write_consumed, bwr->write_size)) {
      if (int error = hook(); error != 0) {
        bwr->write_consumed = bwr->write_size;
        return error;
      }
    }
    const binder_size_t readStart = bwr->read_consumed;
    const int result = mInner->writeRead(bwr);
    if (std::function<void()> hook = take(&mHooks->afterRead, &mHooks->afterReadOf,
                                          bwr->read_buffer, readStart, bwr->read_consumed)) {
      hook();
    }
    return result;
  }
  int setMaxThreads(uint32_t count) override { return mInner->setMaxThreads(count); }
  int becomeContextManager() override { return mInner->becomeContextManager(); }
  int threadExit() override {
    {
      std::lock_guard<std::mutex> lock(mHooks->mutex);
      mHooks->exited.push_back(std::this_thread::get_id());
    }
    return mInner->threadExit();
  }
  int protocolVersion(int32_t* version) override { return mInner->protocolVersion(version); }
  void interrupt() override { mInner->interrupt(); }
  void close() override { mInner->close(); }

 private:
  // The hook, taken so that it runs once, when [start, end) of `buffer` holds `*code`.
  template <typename Function>
  Function take(Function* hook, const uint32_t* code, binder_uintptr_t buffer, binder_size_t start,
                binder_size_t end) {
    std::lock_guard<std::mutex> lock(mHooks->mutex);
    if (!*hook || !holds(buffer, start, end, *code)) return nullptr;
    return std::exchange(*hook, nullptr);
  }

  // Every command and return is its code, then as many bytes as the code says.
  static bool holds(binder_uintptr_t buffer, binder_size_t start, binder_size_t end,
                    uint32_t code) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    for (binder_size_t at = start; at + sizeof(uint32_t) <= end;) {
      uint32_t found;
      std::memcpy(&found, bytes + at, sizeof(found));
      if (found == code) return true;
      at += sizeof(found) + _IOC_SIZE(found);
    }
    return false;
  }

  std::unique_ptr<DriverConnection> mInner;
  std::shared_ptr<ConnectionHooks> mHooks;
};

}  // namespace binder::internal::testing

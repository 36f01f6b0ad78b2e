// A driver connection that passes every call on to another one and lets a test step in at the
// moment a race needs: right after a thread read a chosen return, right before a chosen command
// is written (which the test may then fail), and at each thread's BINDER_THREAD_EXIT, which it
// records. The hooks are shared with the test, so they outlive the connection; each runs once, on
// the thread that got there, outside every lock of the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "forwarding_connection.h"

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

class HookedConnection final : public ForwardingConnection {
 public:
  HookedConnection(std::unique_ptr<DriverConnection> inner, std::shared_ptr<ConnectionHooks> hooks)
      : ForwardingConnection(std::move(inner)), mHooks(std::move(hooks)) {}

  int writeRead(binder_write_read* bwr) override {
    if (std::function<int()> hook = take(&mHooks->beforeWrite, &mHooks->beforeWriteOf,
                                         bwr->write_buffer, bwr->write_consumed, bwr->write_size)) {
      if (int error = hook(); error != 0) {
        bwr->write_consumed = bwr->write_size;
        return error;
      }
    }
    const binder_size_t readStart = bwr->read_consumed;
    const int result = inner().writeRead(bwr);
    if (std::function<void()> hook = take(&mHooks->afterRead, &mHooks->afterReadOf,
                                          bwr->read_buffer, readStart, bwr->read_consumed)) {
      hook();
    }
    return result;
  }
  int threadExit() override {
    {
      std::lock_guard<std::mutex> lock(mHooks->mutex);
      mHooks->exited.push_back(std::this_thread::get_id());
    }
    return inner().threadExit();
  }

 private:
  // The hook, taken so that it runs once, when [start, end) of `buffer` holds `*code`.
  template <typename Function>
  Function take(Function* hook, const uint32_t* code, binder_uintptr_t buffer, binder_size_t start,
                binder_size_t end) {
    std::lock_guard<std::mutex> lock(mHooks->mutex);
    if (!*hook || !holds(buffer, start, end, *code)) return nullptr;
    return std::exchange(*hook, nullptr);
  }

  static bool holds(binder_uintptr_t buffer, binder_size_t start, binder_size_t end,
                    uint32_t code) {
    bool found = false;
    forEachCode(buffer, start, end, [&](uint32_t at) {
      found = at == code;
      return !found;
    });
    return found;
  }

  std::shared_ptr<ConnectionHooks> mHooks;
};

}  // namespace binder::internal::testing

// A thread's state for a binder process lives no longer than either: it
// goes when the thread exits, and when the process goes first, with it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "../driver/binder_protocol.h"
#include "driver/memory_driver.h"
#include "ipc/process.h"
#include "ipc/thread_state.h"
#include "parcel.h"

namespace binder::internal::testing {
namespace {

// A process of ours calling a context manager that the test answers by hand.
class ThreadStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(manager_.connection().becomeContextManager(), 0);
    ASSERT_EQ(manager_.write(Commands().cmd(BC_ENTER_LOOPER)), 0);
  }
  void TearDown() override {
    if (ours_ != nullptr) ours_->shutdown();
    manager_.close();
  }

  // One two-way call from a thread of ours, answered here; the thread then
  // waits until `release` before it exits.
  std::thread callThenWait() {
    std::thread caller([this] {
      {
        AParcel request;
        AParcel reply;  // holds the process while it lives
        EXPECT_EQ(ours_->transact(0, FIRST_CALL_TRANSACTION, request, &reply, 0), STATUS_OK);
      }
      std::unique_lock<std::mutex> lock(mutex_);
      called_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    });
    const Return call = manager_.until(BR_TRANSACTION);
    EXPECT_EQ(manager_.write(Commands().reply(Payload()).freeBuffer(call.tr.data.ptr.buffer)), 0);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return called_; });
    return caller;
  }

  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::shared_ptr<MemoryBinderDevice> device_ = MemoryBinderDevice::create();
  Peer manager_{device_->open(200, 2000)};
  std::shared_ptr<Process> ours_ = Process::create(device_->open(100, 1000), 100, 1000);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool called_ = false;
  bool released_ = false;
};

TEST_F(ThreadStateTest, GoesWhenItsThreadExits) {
  std::thread caller = callThenWait();
  EXPECT_EQ(ours_->threadStateCountForTesting(), 1u);
  release();
  caller.join();
  EXPECT_EQ(ours_->threadStateCountForTesting(), 0u);
}

// Thread states of processes other tests left shutting down may go at any
// time, so the count of all of them only says that ours went.
TEST_F(ThreadStateTest, GoesWithItsProcessWhileTheThreadLives) {
  std::thread caller = callThenWait();
  ASSERT_EQ(ours_->threadStateCountForTesting(), 1u);
  const size_t with = ThreadState::liveCountForTesting();
  ours_->shutdown();
  ours_.reset();
  EXPECT_LT(ThreadState::liveCountForTesting(), with) << "the thread still runs";
  release();
  caller.join();
}

}  // namespace
}  // namespace binder::internal::testing

// Work a thread of ours read just before its process shut down: the shutdown lets go of what the
// driver held, so what that work names may be gone, and it must reach no freed binder. Also the
// other way round: a binder whose call shuts its own process down lives until the call ends, and
// that shutdown, on a binder thread of the process, does not wait for itself.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "../driver/binder_protocol.h"
#include "driver/memory_driver.h"
#include "hooked_connection.h"
#include "ipc/process.h"
#include "parcel.h"

namespace binder::internal::testing {
namespace {

struct Served {
  std::atomic<int> calls{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> destroyedDuringCall{-1};
  Process* shutDownOnCall = nullptr;
};

const AIBinder_Class* servedClass() {
  static const AIBinder_Class* clazz = AIBinder_Class_define(
      "test.IShutdownRace", [](void* args) { return args; },
      [](void* data) { ++static_cast<Served*>(data)->destroyed; },
      [](AIBinder* binder, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        auto* served = static_cast<Served*>(AIBinder_getUserData(binder));
        ++served->calls;
        if (served->shutDownOnCall != nullptr) {
          served->shutDownOnCall->shutdown();
          served->destroyedDuringCall = served->destroyed.load();
        }
        return STATUS_OK;
      });
  return clazz;
}

// A process of ours that published one binder to a context manager the test drives by hand;
// afterwards only the driver's counts (our node table) hold the binder.
class ShutdownRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(manager_.connection().becomeContextManager(), 0);
    ASSERT_EQ(manager_.write(Commands().cmd(BC_ENTER_LOOPER)), 0);
    handle_ = publish();
  }

  void TearDown() override {
    ours_->shutdown();
    if (looper_.joinable()) looper_.join();
    manager_.close();
  }

  // The manager's handle for a new binder of ours, which it holds strongly.
  uint32_t publish() {
    AIBinder* binder = AIBinder_new(servedClass(), &served_);
    std::thread sender([this, binder] {
      AParcel request;
      EXPECT_EQ(AParcel_writeStrongBinder(&request, binder), STATUS_OK);
      AParcel reply;
      EXPECT_EQ(ours_->transact(0, FIRST_CALL_TRANSACTION, request, &reply, 0), STATUS_OK);
    });
    const Return call = manager_.until(BR_TRANSACTION);
    const auto object = call.objectAt<flat_binder_object>(call.offsets().at(0));
    EXPECT_EQ(manager_.write(Commands()
                                 .cmd(BC_INCREFS, object.handle)
                                 .cmd(BC_ACQUIRE, object.handle)
                                 .reply(Payload())
                                 .freeBuffer(call.tr.data.ptr.buffer)),
              0);
    sender.join();
    AIBinder_decStrong(binder);
    return object.handle;
  }

  void startLooper() {
    looper_ = std::thread([this] {
      Process::bindThread(ours_);
      ours_->joinThreadPool();
      Process::bindThread(nullptr);
    });
  }

  // The manager's call to our binder, which a process shutting down answers as a dead one.
  void callAndExpectDeadReply() {
    AParcel request;
    ASSERT_EQ(writeInterfaceToken(&request, servedClass()), STATUS_OK);
    Payload payload;
    payload.raw(request.data(), request.dataSize());
    ASSERT_EQ(manager_.write(Commands().transaction(handle_, FIRST_CALL_TRANSACTION, payload)), 0);
    uint32_t answer = 0;
    while (answer != BR_REPLY && answer != BR_DEAD_REPLY && answer != BR_FAILED_REPLY) {
      answer = manager_.next().cmd;
      if (answer == 0) break;
    }
    EXPECT_EQ(named({answer}), named({BR_DEAD_REPLY}));
  }

  std::shared_ptr<MemoryBinderDevice> device_ = MemoryBinderDevice::create();
  Peer manager_{device_->open(200, 2000)};
  std::shared_ptr<ConnectionHooks> hooks_ = std::make_shared<ConnectionHooks>();
  std::shared_ptr<Process> ours_ = Process::create(
      std::make_unique<HookedConnection>(device_->open(100, 1000), hooks_), 100, 1000);
  Served served_;
  uint32_t handle_ = 0;
  std::thread looper_;
};

TEST_F(ShutdownRaceTest, CallReadJustBeforeTheShutdownReachesNoFreedBinder) {
  {
    std::lock_guard<std::mutex> lock(hooks_->mutex);
    hooks_->afterReadOf = BR_TRANSACTION;
    hooks_->afterRead = [this] { ours_->shutdown(); };
  }
  startLooper();
  callAndExpectDeadReply();
  looper_.join();
  EXPECT_EQ(served_.destroyed, 1) << "the shutdown let go of the driver's references";
  EXPECT_EQ(served_.calls, 0) << "a binder the driver no longer vouches for is not served";
}

TEST_F(ShutdownRaceTest, BinderWhoseCallShutsItsProcessDownLivesUntilTheCallEnds) {
  served_.shutDownOnCall = ours_.get();
  startLooper();
  callAndExpectDeadReply();
  looper_.join();
  EXPECT_EQ(served_.calls, 1);
  EXPECT_EQ(served_.destroyedDuringCall, 0);
  EXPECT_EQ(served_.destroyed, 1);
}

}  // namespace
}  // namespace binder::internal::testing

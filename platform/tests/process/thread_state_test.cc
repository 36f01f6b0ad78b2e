// A thread's state for a binder process lives no longer than either: it
// goes when the thread exits, telling the driver (unless the process shut
// down), and when the process goes first, with it. It lives as long as the
// thread's thread_local objects, and on the main thread as long as its
// statics, whose destructors may still let go of proxies.
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_process.h>
#include <binder_host/memory_device.h>
#include <binder_host/service_manager.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../driver/binder_protocol.h"
#include "driver/memory_driver.h"
#include "hooked_connection.h"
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
  std::shared_ptr<ConnectionHooks> hooks_ = std::make_shared<ConnectionHooks>();
  std::shared_ptr<Process> ours_ = Process::create(
      std::make_unique<HookedConnection>(device_->open(100, 1000), hooks_), 100, 1000);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool called_ = false;
  bool released_ = false;
};

TEST_F(ThreadStateTest, GoesWhenItsThreadExitsAndTheDriverHearsOfIt) {
  std::thread caller = callThenWait();
  const std::thread::id id = caller.get_id();
  EXPECT_EQ(ours_->threadStateCountForTesting(), 1u);
  EXPECT_TRUE(hooks_->exitedThreads().empty());
  release();
  caller.join();
  EXPECT_EQ(ours_->threadStateCountForTesting(), 0u);
  EXPECT_EQ(hooks_->exitedThreads(), std::vector<std::thread::id>{id});
}

TEST_F(ThreadStateTest, ThreadOfAProcessThatShutDownTellsNoDriver) {
  std::thread caller = callThenWait();
  ours_->shutdown();
  release();
  caller.join();
  EXPECT_TRUE(hooks_->exitedThreads().empty());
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
  EXPECT_TRUE(hooks_->exitedThreads().empty());
}

// A proxy whose last reference a thread_local object holds goes when the
// thread's thread_local objects are destroyed, its state still there.
TEST_F(ThreadStateTest, ProxyHeldByAThreadLocalObjectGoesAtItsThreadsExit) {
  std::thread::id releasedBy;
  {
    std::lock_guard<std::mutex> lock(hooks_->mutex);
    hooks_->beforeWriteOf = BC_RELEASE;
    hooks_->beforeWrite = [&releasedBy] {
      releasedBy = std::this_thread::get_id();
      return 0;
    };
  }
  std::thread holder([this] {
    thread_local ndk::SpAIBinder held;
    held.set(ours_->proxyForHandle(0).release());
  });
  const std::thread::id id = holder.get_id();
  holder.join();
  EXPECT_EQ(releasedBy, id);
  EXPECT_EQ(hooks_->exitedThreads(), std::vector<std::thread::id>{id});
}

void* keep(void* args) { return args; }
void forget(void*) {}
binder_status_t answerNothing(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}
void ignoreDeath(void*) {}

// Calls the proxy once more from its destructor, as a client object kept in a
// static that says goodbye would; a failed call fails the exit.
struct PingAtExit {
  const ndk::SpAIBinder* proxy;
  ~PingAtExit() {
    if (AIBinder_ping(proxy->get()) != STATUS_OK) std::_Exit(6);
  }
};

// In a child that exits: statics that hold a proxy, and a death link on it,
// and one that calls it, are destroyed after the main thread's thread_local
// objects.
[[noreturn]] void exitWithProxiesInStatics() {
  static ABinderMemoryDevice* device = ABinderMemoryDevice_create();
  static ABinderMemoryProcess* server = ABinderMemoryProcess_create(device, 100, 1000);
  static ABinderMemoryProcess* client = ABinderMemoryProcess_create(device, 200, 2000);
  static const AIBinder_Class* clazz =
      AIBinder_Class_define("test.IStatic", keep, forget, answerNothing);
  ABinderMemoryProcess_bindThread(server);
  static ndk::SpAIBinder service(AIBinder_new(clazz, nullptr));
  if (ABinderProcess_becomeContextManager(service.get()) != STATUS_OK) std::_Exit(2);
  ABinderProcess_startThreadPool();
  ABinderMemoryProcess_bindThread(client);
  static ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new(ignoreDeath));
  static ndk::SpAIBinder proxy;
  AIBinder* context = nullptr;
  if (ABinderProcess_getContextObject(&context) != STATUS_OK) std::_Exit(3);
  proxy.set(context);
  if (AIBinder_ping(proxy.get()) != STATUS_OK) std::_Exit(4);
  if (AIBinder_linkToDeath(proxy.get(), recipient.get(), nullptr) != STATUS_OK) std::_Exit(5);
  static PingAtExit pinger{&proxy};
  std::exit(0);
}

TEST(ThreadStateDeathTest, ProxiesHeldByStaticsGoCleanlyAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWithProxiesInStatics(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace binder::internal::testing

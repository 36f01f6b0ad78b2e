// The station service of ../station_service tested as a service and a client
// in two binder processes of the embedded device: no driver, no VM.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_host/memory_device.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "power_listener.h"
#include "station_service.h"

namespace {

using example::PowerListener;
using example::supplicant::IMeskSupplicantStaIface;

// The service manager, the service's process and the client's on one device;
// the test's thread acts for the client.
class StationTest : public ::testing::Test {
 protected:
  // Builds the device from the bottom up: the manager first, since publishing and lookup go
  // through it, then the service's process, then the client's. The thread is bound to a process
  // before the binder calls meant for that process, and ends up bound to the client for the test
  // body.
  void SetUp() override {
    mDevice = ABinderMemoryDevice_create();
    mManager = ABinderMemoryDevice_startServiceManager(mDevice);
    ASSERT_NE(mManager, nullptr);

    mServiceProcess = ABinderMemoryProcess_create(mDevice, 100, 1010);
    ABinderMemoryProcess_bindThread(mServiceProcess);
    // Each process needs its own pool: this one runs the service's methods, the client's below
    // runs callbacks and death notices.
    ABinderProcess_startThreadPool();
    mService = ndk::SharedRefBase::make<example::StationService>();
    ASSERT_EQ(
        AServiceManager_addService(mService->asBinder().get(), example::stationName().c_str()),
        EX_NONE);

    mClientProcess = ABinderMemoryProcess_create(mDevice, 200, 10001);
    ABinderMemoryProcess_bindThread(mClientProcess);
    ABinderProcess_startThreadPool();
    // The service was published above, so the wait ends at once; set() takes over the returned
    // reference.
    mBinder.set(AServiceManager_waitForService(example::stationName().c_str()));
    mStation = IMeskSupplicantStaIface::fromBinder(mBinder);
    ASSERT_NE(mStation, nullptr);
  }

  // Undoes SetUp in dependency order: the client's references go while its process is still bound,
  // the thread is unbound before the processes are deleted, and the device goes last because they
  // all live on it.
  void TearDown() override {
    mStation.reset();
    mBinder = ndk::SpAIBinder();
    ABinderMemoryProcess_bindThread(nullptr);
    ABinderMemoryProcess_delete(mClientProcess);
    ABinderMemoryProcess_delete(mServiceProcess);
    ABinderMemoryProcess_delete(mManager);
    mService.reset();
    ABinderMemoryDevice_delete(mDevice);
  }

  ABinderMemoryDevice* mDevice = nullptr;
  ABinderMemoryProcess* mManager = nullptr;
  ABinderMemoryProcess* mServiceProcess = nullptr;
  ABinderMemoryProcess* mClientProcess = nullptr;
  // The fixture's own reference keeps the service object alive until TearDown, after its process
  // has been deleted.
  std::shared_ptr<example::StationService> mService;
  ndk::SpAIBinder mBinder;
  std::shared_ptr<IMeskSupplicantStaIface> mStation;
};

TEST_F(StationTest, AnswersCommandsFromAnotherProcess) {
  // Shows that the calls below cross between processes; a local binder would reach the service
  // object directly.
  EXPECT_TRUE(AIBinder_isRemote(mBinder.get()));
  int32_t sum = 0;
  ASSERT_TRUE(mStation->doIntCommand("add", "2 40", &sum).isOk());
  EXPECT_EQ(sum, 42);
  std::string echoed;
  ASSERT_TRUE(mStation->doStringCommand("echo", "hello", &echoed).isOk());
  EXPECT_EQ(echoed, "hello");

  // "two" is no number, so the service refuses it, and the code and message both have to survive
  // the trip back.
  ndk::ScopedAStatus refused = mStation->doIntCommand("add", "two", &sum);
  EXPECT_EQ(refused.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_STREQ(refused.getMessage(), "add takes numbers: two");
  // Still the answer of the first call: the refused one did not overwrite it.
  EXPECT_EQ(sum, 42);
}

TEST_F(StationTest, CallsBackOnOneOfTheClientsBinderThreads) {
  auto listener = ndk::SharedRefBase::make<PowerListener>();
  ASSERT_TRUE(mStation->registerMeskCallback(listener).isOk());
  int32_t sent = 0;
  ASSERT_TRUE(mStation->doIntCommand("power", "7", &sent).isOk());
  int32_t value = 0;
  std::thread::id thread;
  // "power" can return before the listener has run, so the test waits before it looks at the
  // value.
  ASSERT_TRUE(listener->await(&value, &thread));
  EXPECT_EQ(value, 7);
  // The test's thread sent the command, so a different id shows that a pool thread delivered the
  // callback.
  EXPECT_NE(thread, std::this_thread::get_id());
  ASSERT_TRUE(mStation->registerMeskCallback(nullptr).isOk());
  // 8 is a valid argument, so the refusal can come only from the callback having been
  // unregistered.
  EXPECT_EQ(mStation->doIntCommand("power", "8", &sent).getExceptionCode(), EX_ILLEGAL_STATE);
}

// What a client sees of a service whose process died: its death recipient runs, and calls
// fail with STATUS_DEAD_OBJECT (-32).
struct DeathWatch {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex, as onDied writes it on another thread while the test waits.
  bool dead = false;

  // Static, to fit the plain function pointer the recipient takes; the watch arrives as the cookie
  // given to AIBinder_linkToDeath.
  static void onDied(void* cookie) {
    auto* watch = static_cast<DeathWatch*>(cookie);
    std::lock_guard<std::mutex> lock(watch->mutex);
    watch->dead = true;
    watch->changed.notify_all();
  }
};

TEST_F(StationTest, ADeadServiceAnswersDeadObject) {
  // Declared before the recipient, so it is destroyed after it and the cookie stays valid while
  // the link exists.
  DeathWatch watch;
  ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new(DeathWatch::onDied));
  ASSERT_EQ(AIBinder_linkToDeath(mBinder.get(), recipient.get(), &watch), STATUS_OK);

  ABinderMemoryProcess_kill(mServiceProcess);

  std::unique_lock<std::mutex> lock(watch.mutex);
  // The predicate also covers a notice that came before the wait began: dead is already true and
  // the wait returns at once.
  EXPECT_TRUE(watch.changed.wait_for(lock, std::chrono::seconds(10), [&] { return watch.dead; }));
  lock.unlock();
  int32_t sum = 0;
  // Checks getStatus(), not the exception code, because the failure comes from the transport and
  // not from the service's own answer.
  EXPECT_EQ(mStation->doIntCommand("add", "1", &sum).getStatus(), STATUS_DEAD_OBJECT);
}

}  // namespace

// Deaths that race with the end of what they reach: a death notice a looper
// read just before its process shut down, a recipient deleted while a death
// it hears of is still being delivered, and a link that something else ends
// while the driver refuses its notification. None may follow freed memory.
#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "hooked_connection.h"
#include "ipc/process.h"
#include "ipc/remote_binder.h"
#include "memory_device_handle.h"

namespace {

void* onCreate(void* args) { return args; }
void onDestroy(void*) {}
binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}

// An owner publishing a binder and a watcher holding a proxy of it, on one device.
class DeathRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDevice = ABinderMemoryDevice_create();
    mManager = ABinderMemoryDevice_startServiceManager(mDevice);
    mOwner = ABinderMemoryProcess_create(mDevice, 100, 10001);
    mWatcher = ABinderMemoryProcess_create(mDevice, 200, 10002);
    static const AIBinder_Class* clazz =
        AIBinder_Class_define("test.IWatched", onCreate, onDestroy, onTransact);
    mService.set(AIBinder_new(clazz, nullptr));
    ABinderMemoryProcess_bindThread(mOwner);
    ABinderProcess_startThreadPool();
    ASSERT_EQ(AServiceManager_addService(mService.get(), "watched"), EX_NONE);
    ABinderMemoryProcess_bindThread(mWatcher);
    ABinderProcess_startThreadPool();
    mProxy.set(AServiceManager_checkService("watched"));
    ASSERT_NE(mProxy.get(), nullptr);
  }

  void TearDown() override {
    mProxy = ndk::SpAIBinder();
    ABinderMemoryProcess_bindThread(nullptr);
    ABinderMemoryProcess_delete(mWatcher);
    ABinderMemoryProcess_delete(mOwner);
    ABinderMemoryProcess_delete(mManager);
    ABinderMemoryDevice_delete(mDevice);
  }

  ABinderMemoryDevice* mDevice = nullptr;
  ABinderMemoryProcess* mManager = nullptr;
  ABinderMemoryProcess* mOwner = nullptr;
  ABinderMemoryProcess* mWatcher = nullptr;
  ndk::SpAIBinder mService;
  ndk::SpAIBinder mProxy;
};

std::atomic<int> gDeaths{0};
void countDeath(void*) { ++gDeaths; }

TEST_F(DeathRaceTest, NoticeReadBeforeAShutdownIsIgnored) {
  ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new(countDeath));
  ASSERT_EQ(AIBinder_linkToDeath(mProxy.get(), recipient.get(), nullptr), STATUS_OK);
  auto cookie = reinterpret_cast<binder_uintptr_t>(
      static_cast<binder::internal::RemoteBinder*>(mProxy.get()->asProxy()));

  // The watcher shuts down and its last reference to the proxy goes: the proxy is freed.
  ABinderMemoryProcess_kill(mWatcher);
  mProxy = ndk::SpAIBinder();
  recipient = ndk::ScopedAIBinder_DeathRecipient();
  // The notice its looper read before the shutdown arrives now.
  mWatcher->process->onDeadBinder(cookie);
  EXPECT_EQ(gDeaths, 0);
}

// The first recipient's onDied holds the delivery until the test has deleted that recipient;
// the second, linked after it, says when the delivery has passed the first.
struct Delivery {
  std::mutex mutex;
  std::condition_variable changed;
  bool inFirst = false;
  bool deleted = false;
  bool second = false;
  int unlinked = 0;

  static void onFirstDied(void* cookie) {
    auto* d = static_cast<Delivery*>(cookie);
    std::unique_lock<std::mutex> lock(d->mutex);
    d->inFirst = true;
    d->changed.notify_all();
    d->changed.wait(lock, [&] { return d->deleted; });
  }
  static void onFirstUnlinked(void* cookie) {
    auto* d = static_cast<Delivery*>(cookie);
    std::lock_guard<std::mutex> lock(d->mutex);
    ++d->unlinked;
  }
  static void onSecondDied(void* cookie) {
    auto* d = static_cast<Delivery*>(cookie);
    std::lock_guard<std::mutex> lock(d->mutex);
    d->second = true;
    d->changed.notify_all();
  }
};

TEST_F(DeathRaceTest, RecipientDeletedWhileItsDeathIsDeliveredCallsNothingMore) {
  Delivery delivery;
  AIBinder_DeathRecipient* first = AIBinder_DeathRecipient_new(Delivery::onFirstDied);
  AIBinder_DeathRecipient_setOnUnlinked(first, Delivery::onFirstUnlinked);
  ndk::ScopedAIBinder_DeathRecipient second(AIBinder_DeathRecipient_new(Delivery::onSecondDied));
  ASSERT_EQ(AIBinder_linkToDeath(mProxy.get(), first, &delivery), STATUS_OK);
  ASSERT_EQ(AIBinder_linkToDeath(mProxy.get(), second.get(), &delivery), STATUS_OK);

  ABinderMemoryProcess_kill(mOwner);
  std::unique_lock<std::mutex> lock(delivery.mutex);
  ASSERT_TRUE(
      delivery.changed.wait_for(lock, std::chrono::seconds(60), [&] { return delivery.inFirst; }));
  lock.unlock();
  AIBinder_DeathRecipient_delete(first);
  lock.lock();
  delivery.deleted = true;
  delivery.changed.notify_all();
  EXPECT_TRUE(
      delivery.changed.wait_for(lock, std::chrono::seconds(60), [&] { return delivery.second; }));
  // Deleted before its onDied returned: its onUnlinked is not called.
  EXPECT_EQ(delivery.unlinked, 0);
}

// What the calls of a recipient linked with it saw.
struct Ends {
  std::atomic<int> died{0};
  std::atomic<int> unlinked{0};
  static void onDied(void* cookie) { ++static_cast<Ends*>(cookie)->died; }
  static void onUnlinked(void* cookie) { ++static_cast<Ends*>(cookie)->unlinked; }
};

// The link is already there while its request goes to the driver: another thread may end it
// then, and the request may still fail (the process shutting down, say). The link ends once, by
// whoever took it, and the recipient stays its owner's.
TEST_F(DeathRaceTest, LinkEndedWhileItsRequestFailsEndsOnce) {
  struct Case {
    const char* name;
    std::function<void(AIBinder* proxy, AIBinder_DeathRecipient* recipient, Ends* ends)> end;
    int died;
  };
  const Case cases[] = {
      {"an unlink of the same pair",
       [](AIBinder* proxy, AIBinder_DeathRecipient* recipient, Ends* ends) {
         EXPECT_EQ(AIBinder_unlinkToDeath(proxy, recipient, ends), STATUS_OK);
       },
       0},
      {"the binder's death",
       [](AIBinder* proxy, AIBinder_DeathRecipient*, Ends*) {
         static_cast<binder::internal::RemoteBinder*>(proxy->asProxy())->onDeath();
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hooks = std::make_shared<binder::internal::testing::ConnectionHooks>();
    std::shared_ptr<binder::internal::Process> watcher = binder::internal::Process::create(
        std::make_unique<binder::internal::testing::HookedConnection>(mDevice->device->open(300, 3),
                                                                      hooks),
        300, 3);
    binder::internal::Process::bindThread(watcher);
    ndk::SpAIBinder proxy(AServiceManager_checkService("watched"));
    ASSERT_NE(proxy.get(), nullptr);
    Ends ends;
    AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new(Ends::onDied);
    AIBinder_DeathRecipient_setOnUnlinked(recipient, Ends::onUnlinked);
    {
      std::lock_guard<std::mutex> lock(hooks->mutex);
      hooks->beforeWriteOf = BC_REQUEST_DEATH_NOTIFICATION;
      hooks->beforeWrite = [&] {
        std::thread([&] { c.end(proxy.get(), recipient, &ends); }).join();
        return -EBADF;
      };
    }
    EXPECT_EQ(AIBinder_linkToDeath(proxy.get(), recipient, &ends), STATUS_OK)
        << "the link was made, and ended as its end says";
    EXPECT_EQ(ends.died, c.died);
    EXPECT_EQ(ends.unlinked, 1);
    AIBinder_DeathRecipient_delete(recipient);
    proxy = ndk::SpAIBinder();
    binder::internal::Process::bindThread(nullptr);
    watcher->shutdown();
  }
}

}  // namespace

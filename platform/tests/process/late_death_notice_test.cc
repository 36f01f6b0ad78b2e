// A death notice that a looper read from the driver just before its process
// shut down names a proxy the shutdown may have let go of: it must be
// ignored, not followed.
#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <atomic>

#include "ipc/process.h"
#include "ipc/remote_binder.h"
#include "memory_device_handle.h"

namespace {

void* onCreate(void* args) { return args; }
void onDestroy(void*) {}
binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}

std::atomic<int> gDeaths{0};
void onDied(void*) { ++gDeaths; }

TEST(LateDeathNoticeTest, IsIgnoredOnceItsProcessLetGoOfTheProxy) {
  ABinderMemoryDevice* device = ABinderMemoryDevice_create();
  ABinderMemoryProcess* manager = ABinderMemoryDevice_startServiceManager(device);
  ABinderMemoryProcess* owner = ABinderMemoryProcess_create(device, 100, 10001);
  ABinderMemoryProcess* watcher = ABinderMemoryProcess_create(device, 200, 10002);

  static const AIBinder_Class* clazz =
      AIBinder_Class_define("test.IWatched", onCreate, onDestroy, onTransact);
  ndk::SpAIBinder service(AIBinder_new(clazz, nullptr));
  ABinderMemoryProcess_bindThread(owner);
  ABinderProcess_startThreadPool();
  ASSERT_EQ(AServiceManager_addService(service.get(), "watched"), EX_NONE);

  ABinderMemoryProcess_bindThread(watcher);
  ndk::SpAIBinder proxy(AServiceManager_checkService("watched"));
  ASSERT_NE(proxy.get(), nullptr);
  ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new(onDied));
  ASSERT_EQ(AIBinder_linkToDeath(proxy.get(), recipient.get(), nullptr), STATUS_OK);
  auto cookie = reinterpret_cast<binder_uintptr_t>(
      static_cast<binder::internal::RemoteBinder*>(proxy.get()->asProxy()));

  // The watcher shuts down and its last reference to the proxy goes: the proxy is freed.
  ABinderMemoryProcess_kill(watcher);
  proxy = ndk::SpAIBinder();
  recipient = ndk::ScopedAIBinder_DeathRecipient();
  // The notice its looper read before the shutdown arrives now.
  watcher->process->onDeadBinder(cookie);
  EXPECT_EQ(gDeaths, 0);

  ABinderMemoryProcess_bindThread(nullptr);
  ABinderMemoryProcess_delete(watcher);
  ABinderMemoryProcess_delete(owner);
  ABinderMemoryProcess_delete(manager);
  ABinderMemoryDevice_delete(device);
}

}  // namespace

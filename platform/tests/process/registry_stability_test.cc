// The service manager answers every lookup of a name with the stability
// that the name's owner sent, whatever a third party holding the handle
// sends it later: a process keeps the first level it receives for a binder.
#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/binder_stability.h>
#include <gtest/gtest.h>

#include <cstring>

#include "binder_testing.h"
#include "ipc/process.h"
#include "service_manager_protocol.h"

namespace {

namespace protocol = binder::service_manager;

void* onCreate(void* args) { return args; }
void onDestroy(void*) {}
binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_UNKNOWN_TRANSACTION;
}

// Our own class of the registry's interface, for requests written by hand.
const AIBinder_Class* managerClass() {
  static const AIBinder_Class* clazz =
      AIBinder_Class_define(protocol::kDescriptor, onCreate, onDestroy, onTransact);
  return clazz;
}

// addService(name, binder) as AServiceManager_addService writes it, but with
// `stability` in place of the word that follows the binder.
binder_status_t addServiceRelabelled(AIBinder* binder, const char* name, int32_t stability) {
  ndk::SpAIBinder manager(binder::internal::Process::current()->proxyForHandle(0).release());
  if (!AIBinder_associateClass(manager.get(), managerClass())) return STATUS_BAD_TYPE;
  AParcel* in = nullptr;
  binder_status_t status = AIBinder_prepareTransaction(manager.get(), &in);
  if (status != STATUS_OK) return status;
  ndk::ScopedAParcel request(in);
  EXPECT_EQ(AParcel_writeString(in, name, static_cast<int32_t>(std::strlen(name))), STATUS_OK);
  EXPECT_EQ(AParcel_writeStrongBinder(in, binder), STATUS_OK);
  EXPECT_EQ(AParcel_setDataPosition(in, AParcel_getDataPosition(in) - 4), STATUS_OK);
  EXPECT_EQ(AParcel_writeInt32(in, stability), STATUS_OK);
  EXPECT_EQ(AParcel_writeBool(in, false), STATUS_OK);
  EXPECT_EQ(AParcel_writeInt32(in, protocol::kDumpPriorityDefault), STATUS_OK);
  AParcel* out = nullptr;
  in = request.release();
  status = AIBinder_transact(manager.get(), protocol::kAddService, &in, &out, 0);
  AParcel_delete(out);
  return status;
}

TEST(RegistryStabilityTest, LookUpsGiveTheLevelTheOwnerSent) {
  ABinderMemoryDevice* device = ABinderMemoryDevice_create();
  ABinderMemoryProcess* manager = ABinderMemoryDevice_startServiceManager(device);
  ABinderMemoryProcess* owner = ABinderMemoryProcess_create(device, 100, 10001);
  ABinderMemoryProcess* third = ABinderMemoryProcess_create(device, 200, 10002);
  ABinderMemoryProcess* reader = ABinderMemoryProcess_create(device, 300, 10003);

  static const AIBinder_Class* clazz =
      AIBinder_Class_define("test.IStation", onCreate, onDestroy, onTransact);
  ndk::SpAIBinder station(AIBinder_new(clazz, nullptr));
  AIBinder_markVintfStability(station.get());
  ABinderMemoryProcess_bindThread(owner);
  ABinderProcess_startThreadPool();
  ASSERT_EQ(AServiceManager_addService(station.get(), "station"), EX_NONE);

  ABinderMemoryProcess_bindThread(third);
  ndk::SpAIBinder held(AServiceManager_checkService("station"));
  ASSERT_NE(held.get(), nullptr);
  ASSERT_EQ(AIBinder_getStabilityForTesting(held.get()), 0x3f);
  const char* names[] = {"relabelled.0", "relabelled.1", "relabelled.2"};
  const int32_t words[] = {0x3f, 0x00, 0x7fffffff};
  for (size_t i = 0; i < 3; ++i) {
    ABinderMemoryProcess_bindThread(third);
    const binder_status_t expected = words[i] == 0x3f ? STATUS_OK : STATUS_BAD_TYPE;
    EXPECT_EQ(addServiceRelabelled(held.get(), names[i], words[i]), expected) << words[i];

    // A process that never saw the station asks for it by its own name.
    ABinderMemoryProcess_bindThread(reader);
    ndk::SpAIBinder looked(AServiceManager_checkService("station"));
    ASSERT_NE(looked.get(), nullptr);
    EXPECT_EQ(AIBinder_getStabilityForTesting(looked.get()), 0x3f) << "after " << words[i];
  }
  EXPECT_EQ(ndk::SpAIBinder(AServiceManager_checkService(names[1])).get(), nullptr)
      << "a relabelled binder is not registered";

  held = ndk::SpAIBinder();
  ABinderMemoryProcess_bindThread(nullptr);
  ABinderMemoryProcess_delete(reader);
  ABinderMemoryProcess_delete(third);
  ABinderMemoryProcess_delete(owner);
  ABinderMemoryProcess_delete(manager);
  ABinderMemoryDevice_delete(device);
}

}  // namespace

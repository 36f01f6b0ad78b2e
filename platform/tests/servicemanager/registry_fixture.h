// A fixture for the service registry's tests: an in-memory device with the
// embedded service manager (or a registry made with options), processes of
// other uids that the test thread acts for in turn, raw requests to the
// registry and a count of the requests it receives.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <binder_host/memory_environment.h>
#include <binder_private.h>
#include <binder_testing.h>
#include <gtest/gtest.h>
#include <service_manager_protocol.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace registry_test {

namespace protocol = binder::service_manager;

inline constexpr pid_t kManagerPid = 1;
inline constexpr uid_t kManagerUid = 1000;
inline constexpr uid_t kOwnerUid = 10001;
inline constexpr uid_t kOtherUid = 10002;

// A local binder of a class that answers every call, so a proxy can be pinged.
ndk::SpAIBinder newService(const char* descriptor = "test.IRegisteredService");

// A class of the registry's interface for a proxy of it, to send requests.
const AIBinder_Class* registryClass();

// Waits for what death notifications and thread pools bring in their own
// time, giving up after long enough to mean "never".
bool eventually(const std::function<bool()>& condition);

// What the registry was asked, by code, as the device carried it.
class RequestCounter {
 public:
  void count(const ABinderMemoryTransactionForTesting& t);
  int of(transaction_code_t code);
  void reset();

 private:
  std::mutex mMutex;
  std::map<transaction_code_t, int> mCounts;
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Null: the embedded service manager. Else a registry made with these
  // options, served by a process of its own (pid 1, uid 1000).
  virtual const ABinderServiceManagerOptions* registryOptions() const { return nullptr; }

  // A new process serving its binders on a thread pool; the calling thread
  // acts for it from now on.
  ABinderMemoryProcess* enterNewProcess(uid_t uid, bool startThreadPool = true);
  void enter(ABinderMemoryProcess* process) { ABinderMemoryProcess_bindThread(process); }

  binder_exception_t addAs(ABinderMemoryProcess* process, const ndk::SpAIBinder& service,
                           const char* name);
  ndk::SpAIBinder checkAs(ABinderMemoryProcess* process, const char* name);
  std::vector<std::string> listServices(int32_t mask = protocol::kDumpPriorityAll);

  // A request as a client writes it, sent from `process` to the registry:
  // the transport status, and the reply's exception when that is ok.
  struct RawAnswer {
    binder_status_t transport = STATUS_OK;
    binder_exception_t exception = EX_NONE;
    ndk::ScopedAParcel reply;  // positioned after the status header
  };
  RawAnswer sendRaw(ABinderMemoryProcess* process, transaction_code_t code,
                    const std::function<void(AParcel*)>& write);

  // What the device holds now.
  size_t deviceRefs() { return ABinderMemoryDevice_stats(mDevice).refs; }

  std::unique_ptr<binder_host::MemoryEnvironment> mEnvironment;
  ABinderMemoryDevice* mDevice = nullptr;
  ABinderMemoryProcess* mManager = nullptr;
  ABinderMemoryProcess* mOwner = nullptr;
  ABinderMemoryProcess* mClient = nullptr;
  RequestCounter mRequests;

 private:
  void startRegistry(const ABinderServiceManagerOptions& options);

  pid_t mNextPid = 100;
};

// Writes a string argument (null: a null string).
void writeString(AParcel* parcel, const char* text);

namespace internal {

inline void* onCreate(void* args) { return args; }
inline void onDestroy(void* /*userData*/) {}
inline binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}

inline void observe(void* cookie, const ABinderMemoryTransactionForTesting* t) {
  static_cast<RequestCounter*>(cookie)->count(*t);
}

}  // namespace internal

inline const AIBinder_Class* registryClass() {
  static const AIBinder_Class* clazz = AIBinder_Class_define(
      protocol::kDescriptor, internal::onCreate, internal::onDestroy, internal::onTransact);
  return clazz;
}

inline ndk::SpAIBinder newService(const char* descriptor) {
  static std::mutex mutex;
  static std::map<std::string, const AIBinder_Class*> classes;
  std::lock_guard<std::mutex> lock(mutex);
  // The map's key outlives the class, as a class's descriptor must.
  auto entry = classes.emplace(descriptor, nullptr).first;
  if (entry->second == nullptr) {
    entry->second = AIBinder_Class_define(entry->first.c_str(), internal::onCreate,
                                          internal::onDestroy, internal::onTransact);
  }
  return ndk::SpAIBinder(AIBinder_new(entry->second, nullptr));
}

inline bool eventually(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

inline void RequestCounter::count(const ABinderMemoryTransactionForTesting& t) {
  // Requests to the registry come from its clients; what it sends itself
  // (onRegistration) comes from its pid.
  if (t.reply || t.senderPid == kManagerPid) return;
  if (t.code < protocol::kGetService || t.code > protocol::kGetDeclaredInstances) return;
  std::lock_guard<std::mutex> lock(mMutex);
  ++mCounts[t.code];
}

inline int RequestCounter::of(transaction_code_t code) {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCounts[code];
}

inline void RequestCounter::reset() {
  std::lock_guard<std::mutex> lock(mMutex);
  mCounts.clear();
}

inline void RegistryTest::SetUp() {
  using binder_host::MemoryEnvironment;
  const ABinderServiceManagerOptions* options = registryOptions();
  mEnvironment = std::make_unique<MemoryEnvironment>(
      options != nullptr ? MemoryEnvironment::ServiceManager::kNone
                         : MemoryEnvironment::ServiceManager::kEmbedded);
  ASSERT_EQ(mEnvironment->error(), "");
  mDevice = mEnvironment->device();
  mManager = mEnvironment->serviceManager();
  if (options != nullptr) startRegistry(*options);
  mOwner = enterNewProcess(kOwnerUid);
  mClient = enterNewProcess(kOtherUid);
  ABinderMemoryDevice_observeForTesting(mDevice, internal::observe, &mRequests);
}

inline void RegistryTest::TearDown() {
  ABinderMemoryDevice_observeForTesting(mDevice, nullptr, nullptr);
  mEnvironment.reset();
}

inline void RegistryTest::startRegistry(const ABinderServiceManagerOptions& options) {
  char error[256] = "";
  ndk::SpAIBinder registry(ABinderServiceManager_new(&options, error, sizeof(error)));
  ASSERT_NE(registry.get(), nullptr) << error;
  mManager = mEnvironment->newProcess(kManagerPid, kManagerUid);
  ASSERT_NE(mManager, nullptr);
  enter(mManager);
  ASSERT_EQ(ABinderServiceManager_serve(registry.get()), STATUS_OK);
  enter(nullptr);
}

inline ABinderMemoryProcess* RegistryTest::enterNewProcess(uid_t uid, bool startThreadPool) {
  ABinderMemoryProcess* process = mEnvironment->newProcess(mNextPid++, uid);
  EXPECT_NE(process, nullptr);
  enter(process);
  if (startThreadPool) ABinderProcess_startThreadPool();
  return process;
}

inline binder_exception_t RegistryTest::addAs(ABinderMemoryProcess* process,
                                              const ndk::SpAIBinder& service, const char* name) {
  enter(process);
  return AServiceManager_addService(service.get(), name);
}

inline ndk::SpAIBinder RegistryTest::checkAs(ABinderMemoryProcess* process, const char* name) {
  enter(process);
  return ndk::SpAIBinder(AServiceManager_checkService(name));
}

inline RegistryTest::RawAnswer RegistryTest::sendRaw(ABinderMemoryProcess* process,
                                                     transaction_code_t code,
                                                     const std::function<void(AParcel*)>& write) {
  RawAnswer answer;
  ndk::SpAIBinder registry = checkAs(process, protocol::kRegistryName);
  if (registry.get() == nullptr || !AIBinder_associateClass(registry.get(), registryClass())) {
    answer.transport = STATUS_NO_INIT;
    return answer;
  }
  AParcel* request = nullptr;
  answer.transport = AIBinder_prepareTransaction(registry.get(), &request);
  if (answer.transport != STATUS_OK) return answer;
  write(request);
  answer.transport = AIBinder_transact(registry.get(), code, &request, answer.reply.getR(), 0);
  if (answer.transport != STATUS_OK) return answer;
  ndk::ScopedAStatus status;
  answer.transport = AParcel_readStatusHeader(answer.reply.get(), status.getR());
  answer.exception = status.getExceptionCode();
  return answer;
}

inline std::vector<std::string> RegistryTest::listServices(int32_t mask) {
  RawAnswer answer =
      sendRaw(mClient, protocol::kListServices, [&](AParcel* in) { AParcel_writeInt32(in, mask); });
  EXPECT_EQ(answer.transport, STATUS_OK);
  EXPECT_EQ(answer.exception, EX_NONE);
  std::vector<std::string> names;
  if (answer.transport != STATUS_OK || answer.exception != EX_NONE) return names;
  EXPECT_EQ(AParcel_readStringArray(answer.reply.get(), &names,
                                    ndk::AParcel_stdVectorExternalAllocator<std::string>,
                                    ndk::AParcel_stdVectorStringElementAllocator),
            STATUS_OK);
  return names;
}

inline void writeString(AParcel* parcel, const char* text) {
  AParcel_writeString(parcel, text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : -1);
}

}  // namespace registry_test

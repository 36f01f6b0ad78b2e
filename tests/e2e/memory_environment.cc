// The environment on one in-memory binder device: the registry, the service and the client are
// binder processes inside this OS process, and the test thread acts for the client.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_host/memory_device.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dying_client.h"
#include "environment.h"
#include "patience.h"
#include "test_service.h"

namespace mesk_e2e {

namespace {

constexpr pid_t kServicePid = 200;
constexpr uid_t kServiceUid = 1010;
constexpr pid_t kClientPid = 300;
constexpr uid_t kClientUid = 10001;
constexpr pid_t kDyingClientPid = 400;

std::atomic<int> gRuns{0};

class MemoryEnvironment : public Environment {
 public:
  ~MemoryEnvironment() override { stop(); }

  std::string start() override {
    mNames = ServiceNames::withSuffix("m" + std::to_string(gRuns.fetch_add(1)));
    mDevice = ABinderMemoryDevice_create();
    if (mDevice == nullptr) return "no in-memory binder device";
    if (std::string error = startRegistry(); !error.empty()) return error;
    if (std::string error = startService(); !error.empty()) return error;
    mClient = newProcess(kClientPid, kClientUid);
    if (mClient == nullptr) return "no client process";
    enterClient();
    ABinderProcess_startThreadPool();
    return "";
  }

  Driver driver() const override { return Driver::kMemory; }
  void enterClient() override { ABinderMemoryProcess_bindThread(mClient); }
  void leaveClient() override { ABinderMemoryProcess_bindThread(nullptr); }
  pid_t clientPid() const override { return kClientPid; }
  uid_t clientUid() const override { return kClientUid; }
  pid_t servicePid() const override { return kServicePid; }

  void killService() override {
    if (mService == nullptr) return;
    mServiceAlive = false;
    ABinderMemoryProcess_kill(mService);
    if (mTestService != nullptr) mTestService->releaseBlockedCalls();
  }

  int runDyingClient() override {
    ABinderMemoryProcess* process = newProcess(kDyingClientPid + mDyingClients++, kClientUid);
    if (process == nullptr) return -1;
    std::shared_ptr<void> held;
    int code = -1;
    std::thread client([&] {
      ABinderMemoryProcess_bindThread(process);
      code = registerCallbacksAndStay(mNames, &held);
      ABinderMemoryProcess_bindThread(nullptr);
    });
    client.join();
    ABinderMemoryProcess_kill(process);
    // What the dead process held is only memory now: its driver state went with it.
    mDeadHoldings.push_back(std::move(held));
    return code;
  }

  std::optional<ABinderMemoryDeviceStats> deviceStats() override {
    return ABinderMemoryDevice_stats(mDevice);
  }
  ABinderMemoryDevice* memoryDevice() override { return mDevice; }

 private:
  ABinderMemoryProcess* newProcess(pid_t pid, uid_t uid) {
    ABinderMemoryProcess* process = ABinderMemoryProcess_create(mDevice, pid, uid);
    if (process != nullptr) mProcesses.push_back(process);
    return process;
  }

  std::string startRegistry() {
    ABinderMemoryProcess* registry = ABinderMemoryDevice_startServiceManager(mDevice);
    if (registry == nullptr) return "the service manager could not be started";
    mProcesses.push_back(registry);
    return "";
  }

  std::string startService() {
    mService = newProcess(kServicePid, kServiceUid);
    if (mService == nullptr) return "no service process";
    ABinderMemoryProcess_bindThread(mService);
    mTestService = std::make_unique<TestService>();
    binder_status_t status = mTestService->publish(mNames);
    ABinderMemoryProcess_bindThread(nullptr);
    if (status != STATUS_OK) return "the service could not publish: " + std::to_string(status);
    return "";
  }

  // Every process lets go of what it holds while its peers can still hear it: the service its
  // callbacks; then the service dies and the registry drops its names; only then do the others
  // die. What a test itself killed is left to the platform's clean-up.
  void stop() {
    if (mDevice == nullptr) return;
    if (mServiceAlive && mTestService != nullptr) {
      ABinderMemoryProcess_bindThread(mService);
      mTestService->dropCallbacks();
    }
    killService();
    if (mClient != nullptr) {
      enterClient();
      awaitUnpublished();
    }
    leaveClient();
    for (ABinderMemoryProcess* process : mProcesses) ABinderMemoryProcess_kill(process);
    if (mTestService != nullptr) mTestService->releaseBlockedCalls();
    mTestService.reset();
    mDeadHoldings.clear();
    for (ABinderMemoryProcess* process : mProcesses) ABinderMemoryProcess_delete(process);
    mProcesses.clear();
    ABinderMemoryDevice_delete(mDevice);
    mDevice = nullptr;
  }

  // The registry drops a service whose process died; a registry killed while it still holds one
  // would keep it.
  void awaitUnpublished() {
    for (const std::string* name :
         {&mNames.sta, &mNames.p2p, &mNames.staUnknown, &mNames.p2pUnknown}) {
      eventually([&] {
        return ndk::SpAIBinder(AServiceManager_checkService(name->c_str())).get() == nullptr;
      });
    }
  }

  ABinderMemoryDevice* mDevice = nullptr;
  std::vector<ABinderMemoryProcess*> mProcesses;
  ABinderMemoryProcess* mService = nullptr;
  bool mServiceAlive = true;
  ABinderMemoryProcess* mClient = nullptr;
  std::unique_ptr<TestService> mTestService;
  std::vector<std::shared_ptr<void>> mDeadHoldings;
  int mDyingClients = 0;
};

}  // namespace

std::unique_ptr<Environment> newMemoryEnvironment() {
  return std::make_unique<MemoryEnvironment>();
}

}  // namespace mesk_e2e

// The environment on one in-memory binder device: the registry, the service and the client are
// binder processes inside this OS process, and the test thread acts for the client.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_host/memory_environment.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dying_client.h"
#include "environment.h"
#include "test_service.h"

namespace mesk_e2e {

namespace {

using binder_host::MemoryEnvironment;

constexpr pid_t kServicePid = 200;
constexpr uid_t kServiceUid = 1010;
constexpr pid_t kClientPid = 300;
constexpr uid_t kClientUid = 10001;
constexpr pid_t kDyingClientPid = 400;

std::atomic<int> gRuns{0};

class MemoryDeviceEnvironment : public Environment {
 public:
  ~MemoryDeviceEnvironment() override { stop(); }

  std::string start() override {
    mNames = ServiceNames::withSuffix("m" + std::to_string(gRuns.fetch_add(1)));
    mSystem = std::make_unique<MemoryEnvironment>();
    if (!mSystem->error().empty()) return mSystem->error();
    if (std::string error = startService(); !error.empty()) return error;
    mClient = mSystem->startProcess(kClientPid, kClientUid);
    if (mClient == nullptr) return mSystem->error();
    enterClient();
    return "";
  }

  Driver driver() const override { return Driver::kMemory; }
  void enterClient() override { MemoryEnvironment::bind(mClient); }
  void leaveClient() override { MemoryEnvironment::bind(nullptr); }
  pid_t clientPid() const override { return kClientPid; }
  uid_t clientUid() const override { return kClientUid; }
  pid_t servicePid() const override { return kServicePid; }

  void killService() override {
    if (mService == nullptr) return;
    mServiceAlive = false;
    mSystem->kill(mService);
    if (mTestService != nullptr) mTestService->releaseBlockedCalls();
  }

  int runDyingClient() override {
    ABinderMemoryProcess* process =
        mSystem->newProcess(kDyingClientPid + mDyingClients++, kClientUid);
    if (process == nullptr) return -1;
    std::shared_ptr<void> held;
    int code = -1;
    std::thread client([&] {
      MemoryEnvironment::bind(process);
      code = registerCallbacksAndStay(mNames, &held);
      MemoryEnvironment::bind(nullptr);
    });
    client.join();
    mSystem->kill(process);
    // What the dead process held is only memory now: its driver state went with it.
    mSystem->keep(std::move(held));
    return code;
  }

  std::optional<ABinderMemoryDeviceStats> deviceStats() override { return mSystem->stats(); }
  ABinderMemoryDevice* memoryDevice() override { return mSystem->device(); }

 private:
  std::string startService() {
    mService = mSystem->newProcess(kServicePid, kServiceUid);
    if (mService == nullptr) return mSystem->error();
    MemoryEnvironment::bind(mService);
    auto service = std::make_shared<TestService>();
    binder_status_t status = service->publish(mNames);
    MemoryEnvironment::bind(nullptr);
    mTestService = service.get();
    // Released once every process is dead; a call still blocked in it returns first.
    mSystem->keep(std::shared_ptr<void>(service.get(), [service](void*) mutable {
      service->releaseBlockedCalls();
      service.reset();
    }));
    if (status != STATUS_OK) return "the service could not publish: " + std::to_string(status);
    return "";
  }

  // Every process lets go of what it holds while its peers can still hear it: the service its
  // callbacks; then the service dies and the registry drops its names; only then do the others
  // die, in the environment's teardown. What a test itself killed is left to the platform's
  // clean-up.
  void stop() {
    if (mSystem == nullptr) return;
    if (mServiceAlive && mTestService != nullptr) {
      MemoryEnvironment::bind(mService);
      mTestService->dropCallbacks();
    }
    killService();
    if (mClient != nullptr) {
      enterClient();
      for (const std::string* name :
           {&mNames.sta, &mNames.p2p, &mNames.staUnknown, &mNames.p2pUnknown}) {
        mSystem->awaitUnregistered(*name);
      }
    }
    leaveClient();
    mTestService = nullptr;
    mSystem.reset();
  }

  std::unique_ptr<MemoryEnvironment> mSystem;
  ABinderMemoryProcess* mService = nullptr;
  bool mServiceAlive = true;
  ABinderMemoryProcess* mClient = nullptr;
  TestService* mTestService = nullptr;  // kept by mSystem
  int mDyingClients = 0;
};

}  // namespace

std::unique_ptr<Environment> newMemoryEnvironment() {
  return std::make_unique<MemoryDeviceEnvironment>();
}

}  // namespace mesk_e2e

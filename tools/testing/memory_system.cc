#include "memory_system.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <chrono>
#include <thread>

namespace mesk_tools_testing {

namespace {

constexpr uid_t kSupplicantUid = 1010;
constexpr uid_t kClientUid = 10001;
constexpr uint32_t kThreads = 4;

}  // namespace

bool eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

MemorySystem::MemorySystem(bool withManager) : mDevice(ABinderMemoryDevice_create()) {
  if (mDevice == nullptr) {
    mError = "no in-memory device";
    return;
  }
  if (withManager) {
    mManager = ABinderMemoryDevice_startServiceManager(mDevice);
    if (mManager == nullptr) {
      mError = "the device's service manager did not start";
    } else {
      mProcesses.push_back(mManager);
    }
  }
  mClient = newProcess(kClientPid, kClientUid);
  enterClient();
  ABinderProcess_startThreadPool();
}

MemorySystem::~MemorySystem() {
  // The supplicant first, and the registry only once it heard of that death: a process killed
  // while a death notification is on its way to it may still be handling it.
  bool supplicantRan = mSupplicantProcess != nullptr;
  killSupplicant();
  if (supplicantRan && mManager != nullptr) {
    enterClient();
    eventually([] {
      return ndk::SpAIBinder(AServiceManager_checkService(
                                 mesk_tools::staServiceName(mesk_tools::kDefaultInstance).c_str()))
                     .get() == nullptr &&
             ndk::SpAIBinder(AServiceManager_checkService(
                                 mesk_tools::p2pServiceName(mesk_tools::kDefaultInstance).c_str()))
                     .get() == nullptr;
    });
  }
  leave();
  for (auto it = mProcesses.rbegin(); it != mProcesses.rend(); ++it) ABinderMemoryProcess_kill(*it);
  mServices = mesk_tools::ReferenceServices();
  for (ABinderMemoryProcess* process : mProcesses) ABinderMemoryProcess_delete(process);
  if (mDevice != nullptr) ABinderMemoryDevice_delete(mDevice);
}

ABinderMemoryProcess* MemorySystem::newProcess(pid_t pid, uid_t uid) {
  ABinderMemoryProcess* process = ABinderMemoryProcess_create(mDevice, pid, uid);
  if (process == nullptr) {
    mError = "the device refused a process";
    return nullptr;
  }
  mProcesses.push_back(process);
  return process;
}

bool MemorySystem::startSupplicant() {
  mSupplicantProcess = newProcess(kSupplicantPid, kSupplicantUid);
  if (mSupplicantProcess == nullptr) return false;
  ABinderMemoryProcess_bindThread(mSupplicantProcess);
  mServices = mesk_tools::makeReferenceServices([log = mLog](const std::string& line) {
    std::lock_guard<std::mutex> lock(log->mutex);
    log->lines.push_back(line);
  });
  ABinderProcess_setThreadPoolMaxThreadCount(kThreads);
  ABinderProcess_startThreadPool();
  std::string refused;
  binder_exception_t published =
      mesk_tools::publishReferenceServices(mServices, mesk_tools::kDefaultInstance, &refused);
  enterClient();
  if (published != EX_NONE) {
    mError = "the supplicant could not publish " + refused;
    return false;
  }
  return true;
}

void MemorySystem::killSupplicant() {
  if (mSupplicantProcess == nullptr) return;
  ABinderMemoryProcess_kill(mSupplicantProcess);
  mSupplicantProcess = nullptr;
}

std::vector<std::string> MemorySystem::supplicantLog() const {
  std::lock_guard<std::mutex> lock(mLog->mutex);
  return mLog->lines;
}

ABinderMemoryProcess* MemorySystem::startProcess(pid_t pid, uid_t uid, uint32_t maxThreads) {
  ABinderMemoryProcess* process = newProcess(pid, uid);
  if (process == nullptr) return nullptr;
  ABinderMemoryProcess_bindThread(process);
  ABinderProcess_setThreadPoolMaxThreadCount(maxThreads);
  ABinderProcess_startThreadPool();
  enterClient();
  return process;
}

void MemorySystem::kill(ABinderMemoryProcess* process) { ABinderMemoryProcess_kill(process); }

void MemorySystem::enterClient() { ABinderMemoryProcess_bindThread(mClient); }

void MemorySystem::leave() { ABinderMemoryProcess_bindThread(nullptr); }

}  // namespace mesk_tools_testing

// One embedded binder system for a program or a test: an in-memory device, its
// service manager, the binder processes made on it, and their teardown in good
// order, over the C API of binder_host/memory_device.h (header-only):
//
//   binder_host::MemoryEnvironment env;                  // device + service manager
//   ABinderMemoryProcess* service = env.startProcess(100, 1010, 4);
//   binder_host::MemoryEnvironment::bind(service);       // this thread acts for it
//   AServiceManager_addService(binder, "<descriptor>/default");
//
// Made, used and destroyed by one thread; other threads bind themselves with
// bind(). Teardown (the destructor) unbinds the calling thread, kills every
// process still alive, newest first, so the service manager dies last and
// hears of the others' deaths; then lets go of the objects kept with keep(),
// which nothing can call any more; then frees the processes and the device.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_host/memory_device.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace binder_host {

class MemoryEnvironment {
 public:
  enum class ServiceManager {
    kEmbedded,  // ABinderMemoryDevice_startServiceManager: pid 1, uid 1000
    kNone,      // handle 0 served by nobody, or by a process the caller makes
  };

  explicit MemoryEnvironment(ServiceManager manager = ServiceManager::kEmbedded)
      : mDevice(ABinderMemoryDevice_create()) {
    if (manager == ServiceManager::kNone) return;
    mServiceManager = ABinderMemoryDevice_startServiceManager(mDevice);
    if (mServiceManager == nullptr) {
      mError = "the device's service manager did not start";
      return;
    }
    mProcesses.push_back(mServiceManager);
  }

  ~MemoryEnvironment() {
    bind(nullptr);
    for (auto it = mProcesses.rbegin(); it != mProcesses.rend(); ++it) {
      ABinderMemoryProcess_kill(*it);
    }
    mKept.clear();
    for (auto it = mProcesses.rbegin(); it != mProcesses.rend(); ++it) {
      ABinderMemoryProcess_delete(*it);
    }
    ABinderMemoryDevice_delete(mDevice);
  }

  MemoryEnvironment(const MemoryEnvironment&) = delete;
  MemoryEnvironment& operator=(const MemoryEnvironment&) = delete;

  // Empty while all went well, else what did not.
  const std::string& error() const { return mError; }
  ABinderMemoryDevice* device() const { return mDevice; }
  // Null without the embedded one.
  ABinderMemoryProcess* serviceManager() const { return mServiceManager; }

  // A new process that its peers see with this pid and uid, torn down with the
  // environment; no thread acts for it yet. Null, with error(), when the device
  // refuses.
  ABinderMemoryProcess* newProcess(pid_t pid, uid_t uid) {
    ABinderMemoryProcess* process = ABinderMemoryProcess_create(mDevice, pid, uid);
    if (process == nullptr) {
      mError = "the device refused a process with pid " + std::to_string(pid);
      return nullptr;
    }
    mProcesses.push_back(process);
    return process;
  }

  // A new process serving on a thread pool of its own, of at most `maxThreads`
  // threads besides the first. The calling thread is left unbound.
  ABinderMemoryProcess* startProcess(pid_t pid, uid_t uid, uint32_t maxThreads = 15) {
    ABinderMemoryProcess* process = newProcess(pid, uid);
    if (process == nullptr) return nullptr;
    bind(process);
    ABinderProcess_setThreadPoolMaxThreadCount(maxThreads);
    ABinderProcess_startThreadPool();
    bind(nullptr);
    return process;
  }

  // The calling thread acts for `process` in every platform call (null: for
  // the OS process's own binder process again).
  static void bind(ABinderMemoryProcess* process) { ABinderMemoryProcess_bindThread(process); }

  // The process dies as if it crashed; its handle stays for the teardown.
  void kill(ABinderMemoryProcess* process) { ABinderMemoryProcess_kill(process); }

  // Keeps an object (a service's implementation, say) until every process is
  // dead, so that no call can reach it after it went.
  void keep(std::shared_ptr<void> object) { mKept.push_back(std::move(object)); }

  // Waits until the service manager no longer has `name`: it drops a service
  // whose process died once the death notification reaches it. The calling
  // thread must act for a live process of the device. False after `timeout`.
  bool awaitUnregistered(const std::string& name,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ndk::SpAIBinder(AServiceManager_checkService(name.c_str())).get() != nullptr) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  ABinderMemoryDeviceStats stats() const { return ABinderMemoryDevice_stats(mDevice); }

 private:
  ABinderMemoryDevice* mDevice;
  ABinderMemoryProcess* mServiceManager = nullptr;
  std::vector<ABinderMemoryProcess*> mProcesses;  // in order of creation
  std::vector<std::shared_ptr<void>> mKept;
  std::string mError;
};

}  // namespace binder_host

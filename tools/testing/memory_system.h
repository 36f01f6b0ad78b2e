// A small binder system on the in-memory device for the tools' tests: a service manager, the
// reference supplicant, and a client process that the test's thread acts for, each a binder
// process inside the test's OS process. Made and used by one test thread; other threads call
// enterClient() (or bind to a process of their own) first.
#pragma once

#include <android/binder_auto_utils.h>
#include <binder_host/memory_environment.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "reference_service.h"

namespace mesk_tools_testing {

inline constexpr pid_t kManagerPid = 1;  // as the embedded device starts it
inline constexpr pid_t kSupplicantPid = 202;
inline constexpr pid_t kClientPid = 303;

class MemorySystem {
 public:
  // withManager false: a device whose handle 0 nobody serves.
  explicit MemorySystem(bool withManager = true);
  ~MemorySystem();
  MemorySystem(const MemorySystem&) = delete;
  MemorySystem& operator=(const MemorySystem&) = delete;

  // Empty when all went well, else what did not.
  const std::string& error() const { return mError; }

  // The reference supplicant in a process of its own, publishing both services as "default";
  // its log lines are kept.
  bool startSupplicant();
  void killSupplicant();
  mesk_tools::ReferenceSupplicant& supplicant() { return *mServices->supplicant; }
  std::vector<std::string> supplicantLog() const;

  // A new process with its thread pool started (at most `maxThreads` besides its first); the
  // calling thread acts for the client again afterwards.
  ABinderMemoryProcess* startProcess(pid_t pid, uid_t uid, uint32_t maxThreads = 4);
  void kill(ABinderMemoryProcess* process);

  void enterClient();
  static void leave();
  ABinderMemoryDevice* device() const { return mEnvironment.device(); }

 private:
  // The environment goes last: the services it keeps outlive every process.
  binder_host::MemoryEnvironment mEnvironment;
  std::string mError;
  ABinderMemoryProcess* mClient = nullptr;
  ABinderMemoryProcess* mSupplicantProcess = nullptr;
  std::shared_ptr<mesk_tools::ReferenceServices> mServices;
  struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Log> mLog = std::make_shared<Log>();
};

// Waits (a few seconds at most) until `condition` holds; whether it did.
bool eventually(const std::function<bool()>& condition);

}  // namespace mesk_tools_testing

/*
 * Runs a manager, a supplicant and a client as in-memory binder processes, with the calling thread
 * bound to one of them at a time. Starting the supplicant binds the thread to it while the
 * services are made and published, then returns it to the client. Failures are reported through
 * return values and the text in mError. Teardown goes in a fixed order: supplicant, its
 * registrations, then the environment.
 */
#include "memory_system.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <chrono>
#include <thread>

namespace mesk_tools_testing {

namespace {

using binder_host::MemoryEnvironment;

constexpr uid_t kSupplicantUid = 1010;
constexpr uid_t kClientUid = 10001;
constexpr uint32_t kThreads = 4;

}  // namespace

bool eventually(const std::function<bool()>& condition) {
  // The steady clock keeps the ten-second limit independent of changes to the wall clock. The
  // condition is tested before the deadline, so one that already holds returns true without
  // sleeping.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

MemorySystem::MemorySystem(bool withManager)
    : mEnvironment(withManager ? MemoryEnvironment::ServiceManager::kEmbedded
                               : MemoryEnvironment::ServiceManager::kNone),
      mError(mEnvironment.error()) {
  mClient = mEnvironment.startProcess(kClientPid, kClientUid);
  // If the client could not start, mClient stays null and enterClient() below binds the thread to
  // nothing, as leave() does.
  if (mClient == nullptr) mError = mEnvironment.error();
  enterClient();
}

MemorySystem::~MemorySystem() {
  // The supplicant first, and the others only once the registry heard of that death.
  bool supplicantRan = mSupplicantProcess != nullptr;
  // Clears mSupplicantProcess, which is why supplicantRan is read first.
  killSupplicant();
  if (supplicantRan && mEnvironment.serviceManager() != nullptr) {
    enterClient();
    mEnvironment.awaitUnregistered(mesk_tools::staServiceName(mesk_tools::kDefaultInstance));
    mEnvironment.awaitUnregistered(mesk_tools::p2pServiceName(mesk_tools::kDefaultInstance));
  }
  // The members are destroyed only after this body, so the thread is unbound while the environment
  // still exists.
  leave();
}

bool MemorySystem::startSupplicant() {
  mSupplicantProcess = mEnvironment.startProcess(kSupplicantPid, kSupplicantUid, kThreads);
  if (mSupplicantProcess == nullptr) {
    mError = mEnvironment.error();
    return false;
  }
  MemoryEnvironment::bind(mSupplicantProcess);
  // The logger holds its own share of the log, so it stays valid even if a service outlives this
  // object. The mutex is shared with supplicantLog().
  mServices = std::make_shared<mesk_tools::ReferenceServices>(
      mesk_tools::makeReferenceServices([log = mLog](const std::string& line) {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->lines.push_back(line);
      }));
  mEnvironment.keep(mServices);
  std::string refused;
  binder_exception_t published =
      mesk_tools::publishReferenceServices(*mServices, mesk_tools::kDefaultInstance, &refused);
  // Done before the result is checked, so the thread acts for the client whether publishing worked
  // or not.
  enterClient();
  if (published != EX_NONE) {
    mError = "the supplicant could not publish " + refused;
    return false;
  }
  return true;
}

void MemorySystem::killSupplicant() {
  // Makes a repeated call, or one without a supplicant, do nothing. mServices is left set, so
  // supplicant() can still be used after the kill.
  if (mSupplicantProcess == nullptr) return;
  mEnvironment.kill(mSupplicantProcess);
  mSupplicantProcess = nullptr;
}

std::vector<std::string> MemorySystem::supplicantLog() const {
  // The lines are copied under the lock, so the caller's list does not change as more are logged.
  std::lock_guard<std::mutex> lock(mLog->mutex);
  return mLog->lines;
}

ABinderMemoryProcess* MemorySystem::startProcess(pid_t pid, uid_t uid, uint32_t maxThreads) {
  ABinderMemoryProcess* process = mEnvironment.startProcess(pid, uid, maxThreads);
  if (process == nullptr) mError = mEnvironment.error();
  enterClient();
  return process;
}

void MemorySystem::kill(ABinderMemoryProcess* process) { mEnvironment.kill(process); }

void MemorySystem::enterClient() { MemoryEnvironment::bind(mClient); }

void MemorySystem::leave() { MemoryEnvironment::bind(nullptr); }

}  // namespace mesk_tools_testing

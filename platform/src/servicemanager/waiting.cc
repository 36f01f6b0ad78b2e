/*
 * Waits for a service by looking it up once and then, if it is missing, either sleeping until a
 * notification arrives or polling. The listener and the registry's death callback report through a
 * shared Arrival, whose mutex and condition variable wake the waiting thread. Polling takes over
 * when the process has no thread pool to receive callbacks or the registry refuses the watch. One
 * deadline, fixed before the first look-up, bounds both ways.
 */
#include "servicemanager/waiting.h"

#include <service_manager_protocol.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "ipc/process.h"
#include "log.h"
#include "mutex.h"
#include "servicemanager/client_call.h"
#include "servicemanager/notifications.h"

namespace binder::internal {

namespace {

namespace protocol = binder::service_manager;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kFirstPollDelay{1};
constexpr std::chrono::milliseconds kMaxPollDelay{250};
// How often a waiter looks up from its wait to see whether its own process died.
constexpr std::chrono::seconds kWakeInterval{1};

// What a waiter is told: the service, or that the registry died.
struct Arrival {
  Mutex mutex;
  ConditionVariable changed;
  ndk::SpAIBinder service BINDER_GUARDED_BY(mutex);
  bool registryDied BINDER_GUARDED_BY(mutex) = false;
};

// The cookie holds a weak pointer, so a death reported after the waiter has gone finds nothing to
// wake.
void onRegistryDied(void* cookie) {
  if (auto arrival = static_cast<std::weak_ptr<Arrival>*>(cookie)->lock()) {
    MutexLock lock(arrival->mutex);
    arrival->registryDied = true;
    arrival->changed.notifyAll();
  }
}

void onRegistryUnlinked(void* cookie) { delete static_cast<std::weak_ptr<Arrival>*>(cookie); }

AIBinder_DeathRecipient* registryDeathRecipient() {
  // One recipient serves all waits and is never deleted, so links can use it at any time.
  static AIBinder_DeathRecipient* recipient = [] {
    AIBinder_DeathRecipient* made = AIBinder_DeathRecipient_new(onRegistryDied);
    AIBinder_DeathRecipient_setOnUnlinked(made, onRegistryUnlinked);
    return made;
  }();
  return recipient;
}

// Wakes the waiter when a remote registry dies, while it lives.
class RegistryDeathWatch {
 public:
  RegistryDeathWatch(const ndk::SpAIBinder& registry, const std::shared_ptr<Arrival>& arrival)
      : mRegistry(registry) {
    // A registry in this process gets no link; mCookie then stays null and the destructor has
    // nothing to unlink.
    if (!AIBinder_isRemote(registry.get())) return;
    auto* cookie = new std::weak_ptr<Arrival>(arrival);
    if (AIBinder_linkToDeath(registry.get(), registryDeathRecipient(), cookie) == STATUS_OK) {
      mCookie = cookie;
    } else {
      delete cookie;
    }
  }
  ~RegistryDeathWatch() {
    if (mCookie != nullptr)
      AIBinder_unlinkToDeath(mRegistry.get(), registryDeathRecipient(), mCookie);
  }

 private:
  ndk::SpAIBinder mRegistry;
  void* mCookie = nullptr;
};

bool ownProcessDead() {
  std::shared_ptr<Process> process = Process::current();
  return process == nullptr || process->isShutDown();
}

bool threadPoolStarted() {
  std::shared_ptr<Process> process = Process::current();
  return process != nullptr && process->isThreadPoolStarted();
}

AIBinder* awaitNotification(const char* function, const char* instance, const RegistryWatch& watch,
                            const std::shared_ptr<Arrival>& arrival, Clock::time_point deadline) {
  // Declared outside the lock's block, so the mutex is released before the destructor unlinks.
  RegistryDeathWatch deathWatch(watch.registry(), arrival);
  {
    MutexLock lock(arrival->mutex);
    for (;;) {
      // Checked before death and deadline, so a service that arrived together with either is still
      // returned. release() passes its reference to the caller.
      if (arrival->service.get() != nullptr) return arrival->service.release();
      if (arrival->registryDied || ownProcessDead()) break;
      // Each wait lasts at most a second: with 2.5 s left the waits are 1, 1 and 0.5 s, and
      // ownProcessDead() is asked between them.
      Clock::time_point now = Clock::now();
      if (now >= deadline) return nullptr;
      (void)arrival->changed.waitUntil(arrival->mutex, std::min(deadline, now + kWakeInterval));
    }
  }
  RegistryCall(function, instance).complain("the service manager or this process died");
  return nullptr;
}

AIBinder* poll(const char* function, const char* instance, Clock::time_point deadline) {
  std::chrono::milliseconds delay = kFirstPollDelay;
  for (;;) {
    LookUp result = lookUpService(function, protocol::kCheckService, instance);
    if (result.binder != nullptr || result.failed) return result.binder;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return nullptr;
    // The last sleep is cut to the time left, so one more look-up follows it. With 1000 ms and
    // instant look-ups, the sleeps are 1, 2, 4 and so on to 128, then 250, 250 and 245 ms.
    std::this_thread::sleep_for(std::min<Clock::duration>(delay, deadline - now));
    delay = std::min(delay * 2, kMaxPollDelay);
  }
}

}  // namespace

AIBinder* awaitService(const char* function, const char* instance,
                       std::optional<std::chrono::milliseconds> patience) {
  const Clock::time_point deadline = patience ? Clock::now() + *patience : Clock::time_point::max();
  LookUp first = lookUpService(function, protocol::kCheckService, instance);
  if (first.binder != nullptr || first.failed) return first.binder;
  if (!threadPoolStarted()) {
    logLine(LogLevel::kInfo,
            "%s(\"%s\"): no thread pool to receive the service manager's notification: checking "
            "again from time to time",
            function, instance);
    return poll(function, instance, deadline);
  }
  auto arrival = std::make_shared<Arrival>();
  // Keeps the first service and ignores null and later arrivals. set() adopts a reference without
  // adding one, hence the incStrong before it.
  auto listener = std::make_shared<RegistrationListener>([arrival](const char*, AIBinder* service) {
    MutexLock lock(arrival->mutex);
    if (service == nullptr || arrival->service.get() != nullptr) return;
    AIBinder_incStrong(service);
    arrival->service.set(service);
    arrival->changed.notifyAll();
  });
  std::unique_ptr<RegistryWatch> watch;
  // A service added between the look-up and the watch is not missed, because the registry also
  // reports the one already in place. A refusal is not logged, as polling takes over.
  switch (RegistryWatch::start(function, instance, listener, /*logRefusal=*/false, &watch)) {
    case RegistryWatch::Outcome::kWatching:
      return awaitNotification(function, instance, *watch, arrival, deadline);
    case RegistryWatch::Outcome::kFailed:
      return nullptr;
    case RegistryWatch::Outcome::kRefused:
      break;
  }
  return poll(function, instance, deadline);
}

}  // namespace binder::internal

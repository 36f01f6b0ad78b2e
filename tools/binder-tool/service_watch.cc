/*
 * Reports a service's registrations and deaths until the caller ends the watch. watchService
 * registers a callback with the service manager and then blocks, while binder threads carry the
 * news: onRegistration hands each binder to a WatchedService, which asks for its descriptor and
 * links to its death. Every line goes through say, whose mutex also guards the output pointers
 * that close clears. At the end the registration is deleted first, then the last line is said,
 * then the watch is closed.
 */
#include "service_watch.h"

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "binder_calls.h"
#include "json.h"
#include "service_manager_access.h"
#include "terminal_text.h"

namespace mesk_tools {

namespace {

// Bounds how long a "registered" line can be held back: a service that gives no descriptor within
// this second is still announced, without one.
constexpr std::chrono::milliseconds kDescriptorPatience{1000};

// What the notification and death callbacks share with the watch. They may still run while the
// watch ends: once closed, they say nothing. Thread-safe.
class WatchedService {
 public:
  WatchedService(std::string name, bool json, ToolOutput& output, WatchEnd& end)
      : mName(std::move(name)),
        mJson(json),
        mOutput(&output),
        mEnd(&end),
        mRecipient(AIBinder_DeathRecipient_new(onDied)) {
    AIBinder_DeathRecipient_setOnUnlinked(mRecipient.get(), onUnlinked);
  }

  void say(const char* event, const std::string& text, Json details = Json::object()) {
    std::lock_guard<std::mutex> lock(mMutex);
    // close clears mEnd together with mOutput, so this one check covers both pointers.
    if (mOutput == nullptr) return;
    Json line = Json::object({{"name", mName}, {"event", event}});
    for (const Json::Member& member : details.members()) line.set(member.first, member.second);
    mOutput->out(mJson ? line.dump() : shown(mName) + ": " + text);
    mEnd->event();
  }

  void registered(AIBinder* binder, const std::shared_ptr<WatchedService>& self) {
    // SpAIBinder takes over a reference and drops it when destroyed, so one is added for it here
    // and the caller's own count stays as it was.
    ndk::SpAIBinder held(binder);
    AIBinder_incStrong(binder);
    std::string descriptor;
    binder_status_t asked = fetchDescriptorWithin(held, kDescriptorPatience, &descriptor);
    Json details = Json::object();
    if (asked == STATUS_OK) details.set("descriptor", descriptor);
    say("registered",
        asked == STATUS_OK ? "registered, serving " + shown(descriptor) : "registered", details);
    // A weak pointer, so a pending death link does not keep the watch alive; onDied finds nothing
    // to lock once the watch is gone. It lives on the heap until onUnlinked deletes it.
    auto* cookie = new std::weak_ptr<WatchedService>(self);
    if (AIBinder_linkToDeath(binder, mRecipient.get(), cookie) != STATUS_OK) {
      delete cookie;
      say("died", "died");
      return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mLinked.push_back({std::move(held), cookie});
  }

  // Says nothing more and lets go of the binders it watched.
  void close() {
    std::vector<Link> linked;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mOutput = nullptr;
      mEnd = nullptr;
      linked.swap(mLinked);
    }
    // Runs without the mutex, so a death callback waiting in say can finish meanwhile.
    for (const Link& link : linked) {
      AIBinder_unlinkToDeath(link.binder.get(), mRecipient.get(), link.cookie);
    }
  }

 private:
  struct Link {
    ndk::SpAIBinder binder;
    void* cookie;
  };

  static void onDied(void* cookie) {
    std::shared_ptr<WatchedService> self =
        static_cast<std::weak_ptr<WatchedService>*>(cookie)->lock();
    if (self != nullptr) self->say("died", "died");
  }
  static void onUnlinked(void* cookie) {
    delete static_cast<std::weak_ptr<WatchedService>*>(cookie);
  }

  const std::string mName;
  const bool mJson;
  std::mutex mMutex;
  ToolOutput* mOutput;
  WatchEnd* mEnd;
  std::vector<Link> mLinked;
  ndk::ScopedAIBinder_DeathRecipient mRecipient;
};

struct NotificationCookie {
  std::shared_ptr<WatchedService> watched;
};

void onRegistration(const char* /*instance*/, AIBinder* registered, void* cookie) {
  auto* notification = static_cast<NotificationCookie*>(cookie);
  notification->watched->registered(registered, notification->watched);
}

}  // namespace

int watchService(const std::string& name, bool json, ToolOutput& output, WatchEnd& end,
                 std::string* problem) {
  ndk::SpAIBinder manager;
  if (reachServiceManager(&manager, problem) != Reach::kOk) return 3;
  // Notifications and deaths arrive on pool threads, as this one blocks in end.wait.
  ABinderProcess_startThreadPool();
  auto watched = std::make_shared<WatchedService>(name, json, output, end);
  // Said before registering, since a "registered" line may follow from another thread at once.
  watched->say("waiting", "waiting for it to be registered (Ctrl-C to stop)");
  NotificationCookie cookie{watched};
  AServiceManager_NotificationRegistration* registration =
      AServiceManager_registerForServiceNotifications(name.c_str(), onRegistration, &cookie);
  if (registration == nullptr) {
    watched->close();
    *problem = "the service manager refused to notify about " + quoted(name);
    return 3;
  }
  end.wait(0, 0);
  // No notification runs once this returns, so the cookie may go.
  AServiceManager_NotificationRegistration_delete(registration);
  watched->say("stopped", "stopped watching");
  watched->close();
  return 0;
}

}  // namespace mesk_tools

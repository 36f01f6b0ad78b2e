// What the reference supplicant's two services share: the peer-to-peer policy, the registered
// callbacks (at most one of each kind, each with the pid that registered it and a link to its
// death), the calls served by method, and when it started.
//
// Thread-safe: calls arrive on any binder thread, several at once. Events go to the callbacks
// on the thread that asks for them, outside the lock. Made with std::make_shared (death
// notifications find it through a weak reference); it unlinks from every callback it still
// holds when it goes.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>
#include <android/binder_auto_utils.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mesk_tools {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

enum class CallbackKind : int { kMesk = 0, kCommon = 1, kP2p = 2 };
inline constexpr int kCallbackKinds = 3;

// Which events sendEvents sends: a mask of 1 << CallbackKind.
using EventKinds = unsigned;
inline constexpr EventKinds kAllEvents = 0x7;
constexpr EventKinds eventOf(CallbackKind kind) { return 1u << static_cast<int>(kind); }

class ReferenceSupplicant : public std::enable_shared_from_this<ReferenceSupplicant> {
 public:
  // Lines about callbacks dropped for their process's death; null: standard error.
  using LogSink = std::function<void(const std::string&)>;
  explicit ReferenceSupplicant(LogSink log = nullptr);
  ~ReferenceSupplicant();
  ReferenceSupplicant(const ReferenceSupplicant&) = delete;
  ReferenceSupplicant& operator=(const ReferenceSupplicant&) = delete;

  void setP2pAllowed(bool allowed);
  // A new registration replaces the old one; an empty pointer drops it. `pid` registered it.
  void setMeskCallback(std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback> callback,
                       pid_t pid);
  void setCommonCallback(std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback> callback,
                         pid_t pid);
  void setP2pCallback(std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback> callback,
                      pid_t pid);

  // One more call of `method` served.
  void countCall(const std::string& method);

  // "p2pAllowed=B meskCallback=yes|no commonCallback=yes|no p2pCallback=yes|no".
  std::string state() const;
  // Several lines: uptime and policy, each callback with the pid that registered it, how many
  // were dropped for their process's death, the calls served by method.
  std::string dumpText() const;
  // Sends each registered callback of `kinds` its event for `argument`; a callback whose
  // process is gone is dropped. "onPowerValueDetected=R onCommonEvents=R onP2pStateChanged=R"
  // for the kinds asked, each R one of sent, none (not registered) or failed(<status>).
  std::string sendEvents(const std::string& argument, EventKinds kinds = kAllEvents);
  // Asks each registered callback for its version and hash: "I<Name>=V/HASH" per callback
  // kind, separated by spaces, with none or failed(<status>) in place of V/HASH.
  std::string callbackInfo();

 private:
  struct Held {
    std::shared_ptr<ndk::ICInterface> callback;
    pid_t pid = 0;
    uint64_t generation = 0;  // tells this registration from a later one of the same kind
    void* deathCookie = nullptr;
  };

  void replace(CallbackKind kind, std::shared_ptr<ndk::ICInterface> callback, pid_t pid);
  void linkToDeath(CallbackKind kind, Held* held);
  void unlinkFromDeath(const Held& held);
  // Drops the registration if it is still `generation`; says why in the log.
  void drop(CallbackKind kind, uint64_t generation, const char* why);
  static void onCallbackDied(void* cookie);
  static void onLinkEnded(void* cookie);
  void log(const std::string& line) const;

  const LogSink mLog;
  const std::chrono::steady_clock::time_point mStarted = std::chrono::steady_clock::now();
  ndk::ScopedAIBinder_DeathRecipient mDeathRecipient;

  mutable std::mutex mMutex;
  bool mP2pAllowed = false;
  Held mHeld[kCallbackKinds];
  uint64_t mNextGeneration = 1;
  uint64_t mDiedCount = 0;
  std::map<std::string, uint64_t> mCalls;
};

}  // namespace mesk_tools

/*
 * Keeps one slot per callback kind behind a single mutex and gives every registration a rising
 * generation number, so that a replacement, a death and an event can overlap without hurting a
 * newer registration. The three callback setters all lead to replace. A death notice and an event
 * that finds its process dead both lead to drop, which acts only on the generation it was told
 * about. Calls to callbacks, changes to death links and log lines happen with the mutex released,
 * on copies taken while it was held.
 */
#include "reference_state.h"

#include <android/binder_ibinder.h>

#include <cstdio>
#include <utility>

#include "reference_answers.h"

namespace mesk_tools {

namespace {

using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantStaIfaceCallback;

struct KindNames {
  const char* slot;        // as STATE names it
  const char* descriptor;  // the callback's interface
  const char* event;       // the method its event calls
};

// The rows stand in the numeric order of CallbackKind, because the kind itself is the index. A new
// kind needs its row at the matching place and a larger kCallbackKinds.
const KindNames& namesOf(CallbackKind kind) {
  static const KindNames kNames[kCallbackKinds] = {
      {"meskCallback", IMeskSupplicantStaIfaceCallback::descriptor, "onPowerValueDetected"},
      {"commonCallback", ICommonSupplicantStaIfaceCallback::descriptor, "onCommonEvents"},
      {"p2pCallback", IMeskSupplicantP2pIfaceCallback::descriptor, "onP2pStateChanged"},
  };
  return kNames[static_cast<int>(kind)];
}

constexpr CallbackKind kKinds[kCallbackKinds] = {CallbackKind::kMesk, CallbackKind::kCommon,
                                                 CallbackKind::kP2p};

// What a death notification needs to find the registration it is about.
struct DeathCookie {
  // Weak, so that a death link does not keep the supplicant alive. With a strong reference the
  // destructor, which ends the links, would wait on the links themselves.
  std::weak_ptr<ReferenceSupplicant> owner;
  CallbackKind kind;
  uint64_t generation;
};

std::string failed(const ndk::ScopedAStatus& status) {
  return "failed(" + status.getDescription() + ")";
}

// A status that says the callback's process is gone, so that holding it is pointless.
bool isDead(const ndk::ScopedAStatus& status) {
  return status.getExceptionCode() == EX_TRANSACTION_FAILED &&
         status.getStatus() == STATUS_DEAD_OBJECT;
}

// Makes two calls into the callback, so it has to run without the mutex. Version 2 with hash
// "ab12" gives "2/ab12"; if either call fails, the failure text replaces the whole value.
template <typename Callback>
std::string versionAndHash(const std::shared_ptr<Callback>& callback) {
  if (callback == nullptr) return "none";
  int32_t version = 0;
  ndk::ScopedAStatus status = callback->getInterfaceVersion(&version);
  if (!status.isOk()) return failed(status);
  std::string hash;
  status = callback->getInterfaceHash(&hash);
  if (!status.isOk()) return failed(status);
  return std::to_string(version) + "/" + hash;
}

// No check at run time: the cast holds because each setter stores its own interface type under its
// own kind. An empty pointer stays empty, which callbackInfo relies on for free slots.
template <typename Callback>
std::shared_ptr<Callback> as(const std::shared_ptr<ndk::ICInterface>& callback) {
  return std::static_pointer_cast<Callback>(callback);
}

ndk::ScopedAStatus sendEvent(CallbackKind kind, const std::shared_ptr<ndk::ICInterface>& callback,
                             const std::string& argument) {
  switch (kind) {
    case CallbackKind::kMesk:
      return as<IMeskSupplicantStaIfaceCallback>(callback)->onPowerValueDetected(
          powerValueFor(argument));
    case CallbackKind::kCommon:
      return as<ICommonSupplicantStaIfaceCallback>(callback)->onCommonEvents(
          commonEventIdFor(argument), commonEventDataFor(argument));
    case CallbackKind::kP2p:
      return as<IMeskSupplicantP2pIfaceCallback>(callback)->onP2pStateChanged(
          p2pStateFor(argument));
  }
  // Reached only by a value outside the enumeration, as each named kind returns from its case.
  return ndk::ScopedAStatus::fromStatus(STATUS_BAD_VALUE);
}

// One-way calls carry no sender pid: the peer-to-peer registration is one.
std::string registeredBy(pid_t pid) {
  return pid > 0 ? "registered by pid " + std::to_string(pid)
                 : std::string("registered by a one-way call (no pid)");
}

// Uptime stays in seconds however long it gets: an hour reads "3600.0 s". snprintf cuts the text
// at the buffer's end rather than running past it.
std::string secondsText(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f s",
                std::chrono::duration_cast<std::chrono::duration<double>>(elapsed).count());
  return text;
}

}  // namespace

ReferenceSupplicant::ReferenceSupplicant(LogSink log)
    : mLog(std::move(log)), mDeathRecipient(AIBinder_DeathRecipient_new(onCallbackDied)) {
  // Set before the first link is made, so that each link made later has a way to free its cookie
  // when it ends.
  AIBinder_DeathRecipient_setOnUnlinked(mDeathRecipient.get(), onLinkEnded);
}

ReferenceSupplicant::~ReferenceSupplicant() {
  // A recipient deleted with links left would never end them: their cookies would leak.
  for (Held& held : mHeld) unlinkFromDeath(held);
}

void ReferenceSupplicant::log(const std::string& line) const {
  // Calling an empty std::function would throw, hence the test.
  if (mLog) {
    mLog(line);
  } else {
    std::fprintf(stderr, "mesk-supplicant-service: %s\n", line.c_str());
  }
}

void ReferenceSupplicant::onCallbackDied(void* cookie) {
  auto* death = static_cast<DeathCookie*>(cookie);
  // The supplicant may be going away while a notice is under way; lock then gives null and the
  // notice is ignored. Otherwise the strong reference keeps it alive until drop returns.
  std::shared_ptr<ReferenceSupplicant> owner = death->owner.lock();
  if (owner != nullptr) owner->drop(death->kind, death->generation, "its process died");
}

void ReferenceSupplicant::onLinkEnded(void* cookie) { delete static_cast<DeathCookie*>(cookie); }

void ReferenceSupplicant::linkToDeath(CallbackKind kind, Held* held) {
  // A callback of our own process cannot die apart from us: it is not linked.
  AIBinder* binder = held->callback->asBinder().get();
  if (binder == nullptr || !AIBinder_isRemote(binder)) return;
  auto* cookie = new DeathCookie{weak_from_this(), kind, held->generation};
  if (AIBinder_linkToDeath(binder, mDeathRecipient.get(), cookie) != STATUS_OK) {
    // Dead already, or no link made: the first event finds out.
    delete cookie;
    return;
  }
  held->deathCookie = cookie;
}

// Takes the same binder, recipient and cookie the link was made with, so the callback must still
// be held here. A null cookie means no link was recorded, as for callbacks of this process or an
// empty slot.
void ReferenceSupplicant::unlinkFromDeath(const Held& held) {
  if (held.deathCookie == nullptr) return;
  // The link may have ended already (its process died): then this finds nothing.
  AIBinder_unlinkToDeath(held.callback->asBinder().get(), mDeathRecipient.get(), held.deathCookie);
}

void ReferenceSupplicant::replace(CallbackKind kind, std::shared_ptr<ndk::ICInterface> callback,
                                  pid_t pid) {
  Held fresh;
  fresh.callback = std::move(callback);
  fresh.pid = pid;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // An empty callback takes a number as well, so clearing a slot is ordered against
    // registrations just like a new callback. The number is drawn before linking because the
    // cookie has to carry it.
    fresh.generation = mNextGeneration++;
  }
  // Linking and unlinking go outside the lock: a death notification takes it.
  if (fresh.callback != nullptr) linkToDeath(kind, &fresh);
  // Declared outside the locked block so that the displaced callback is unlinked and released
  // after the mutex is free.
  Held old;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    Held& slot = mHeld[static_cast<int>(kind)];
    // A registration that came later won the race: keep it.
    if (slot.generation > fresh.generation) {
      old = std::move(fresh);
    } else {
      old = std::move(slot);
      slot = std::move(fresh);
    }
  }
  unlinkFromDeath(old);
}

void ReferenceSupplicant::drop(CallbackKind kind, uint64_t generation, const char* why) {
  Held dropped;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    Held& slot = mHeld[static_cast<int>(kind)];
    // The same death can be reported twice, by the notice and by a failed event. The first report
    // empties the slot, and the second finds no callback and returns, so the death is counted
    // once.
    if (slot.generation != generation || slot.callback == nullptr) return;
    dropped = std::move(slot);
    // Moving from the slot clears only its pointer; pid and cookie are plain copies. Without the
    // reset, a later unlink would see a cookie with no callback to go with it.
    slot = Held();
    // Keeps the number in the emptied slot. After generation 5 is dropped, a slower replace
    // holding 4 still loses the comparison, whereas with 0 it would be installed.
    slot.generation = generation;
    ++mDiedCount;
  }
  // Logged after the lock is released: the sink is the caller's code and may ask for state(),
  // which takes the same mutex.
  log("dropped the " + std::string(namesOf(kind).descriptor) + " " + registeredBy(dropped.pid) +
      ": " + why);
  unlinkFromDeath(dropped);
}

void ReferenceSupplicant::setP2pAllowed(bool allowed) {
  std::lock_guard<std::mutex> lock(mMutex);
  mP2pAllowed = allowed;
}

void ReferenceSupplicant::setMeskCallback(std::shared_ptr<IMeskSupplicantStaIfaceCallback> callback,
                                          pid_t pid) {
  replace(CallbackKind::kMesk, std::move(callback), pid);
}

void ReferenceSupplicant::setCommonCallback(
    std::shared_ptr<ICommonSupplicantStaIfaceCallback> callback, pid_t pid) {
  replace(CallbackKind::kCommon, std::move(callback), pid);
}

void ReferenceSupplicant::setP2pCallback(std::shared_ptr<IMeskSupplicantP2pIfaceCallback> callback,
                                         pid_t pid) {
  replace(CallbackKind::kP2p, std::move(callback), pid);
}

void ReferenceSupplicant::countCall(const std::string& method) {
  std::lock_guard<std::mutex> lock(mMutex);
  ++mCalls[method];
}

// With the policy on and just a peer-to-peer callback held, this gives "p2pAllowed=true
// meskCallback=no commonCallback=no p2pCallback=yes".
std::string ReferenceSupplicant::state() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::string text = std::string("p2pAllowed=") + (mP2pAllowed ? "true" : "false");
  for (CallbackKind kind : kKinds) {
    bool held = mHeld[static_cast<int>(kind)].callback != nullptr;
    text += std::string(" ") + namesOf(kind).slot + "=" + (held ? "yes" : "no");
  }
  return text;
}

// Builds the whole text under one lock, so its parts belong to the same moment. It cannot call
// state() for the policy, since the mutex is not recursive. Methods come out in name order, as the
// map sorts them.
std::string ReferenceSupplicant::dumpText() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::string text = "reference supplicant: up " +
                     secondsText(std::chrono::steady_clock::now() - mStarted) +
                     ", p2pAllowed=" + (mP2pAllowed ? "true" : "false") + "\n";
  text += "callbacks:\n";
  for (CallbackKind kind : kKinds) {
    const Held& held = mHeld[static_cast<int>(kind)];
    text += std::string("  ") + namesOf(kind).slot + " (" + namesOf(kind).descriptor + "): ";
    text += held.callback != nullptr ? registeredBy(held.pid) : "none";
    text += "\n";
  }
  text += "  dropped because their process died: " + std::to_string(mDiedCount) + "\n";
  text += "calls served:";
  if (mCalls.empty()) text += " none";
  text += "\n";
  for (const auto& [method, count] : mCalls) {
    text += "  " + method + " " + std::to_string(count) + "\n";
  }
  return text;
}

std::string ReferenceSupplicant::sendEvents(const std::string& argument, EventKinds kinds) {
  Held targets[kCallbackKinds];
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (int i = 0; i < kCallbackKinds; ++i) {
      // Copying the pointer keeps the callback alive during the send even if it is replaced
      // meanwhile. The cookie is not copied, as the link still belongs to the slot.
      targets[i].callback = mHeld[i].callback;
      targets[i].generation = mHeld[i].generation;
    }
  }
  // The calls go out without the lock: a callback may be slow, or call back into us.
  std::string answer;
  for (CallbackKind kind : kKinds) {
    // With kinds 0x5, bits 1 and 4 select the mesk and p2p kinds; the common kind (2) is skipped
    // and left out of the answer altogether. A mask of 0 gives an empty answer.
    if ((kinds & eventOf(kind)) == 0) continue;
    const Held& target = targets[static_cast<int>(kind)];
    std::string outcome = "none";
    if (target.callback != nullptr) {
      ndk::ScopedAStatus status = sendEvent(kind, target.callback, argument);
      outcome = status.isOk() ? "sent" : failed(status);
      // Other failures are only reported and the registration stays. Passing the generation spares
      // a callback registered while this event was on its way.
      if (isDead(status)) drop(kind, target.generation, "its event found its process dead");
    }
    if (!answer.empty()) answer += " ";
    answer += std::string(namesOf(kind).event) + "=" + outcome;
  }
  return answer;
}

// Indexes 0, 1 and 2 below are the CallbackKind values and have to match the type in each cast. A
// dead callback shows as failed here but is not dropped.
std::string ReferenceSupplicant::callbackInfo() {
  std::shared_ptr<ndk::ICInterface> held[kCallbackKinds];
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (int i = 0; i < kCallbackKinds; ++i) held[i] = mHeld[i].callback;
  }
  return std::string(IMeskSupplicantStaIfaceCallback::descriptor) + "=" +
         versionAndHash(as<IMeskSupplicantStaIfaceCallback>(held[0])) + " " +
         ICommonSupplicantStaIfaceCallback::descriptor + "=" +
         versionAndHash(as<ICommonSupplicantStaIfaceCallback>(held[1])) + " " +
         IMeskSupplicantP2pIfaceCallback::descriptor + "=" +
         versionAndHash(as<IMeskSupplicantP2pIfaceCallback>(held[2]));
}

}  // namespace mesk_tools

/*
 * Implements the service process's side of the tests: a station and a peer-to-peer binder that do
 * what the client's text commands ask, plus two binders that know no transaction. A command
 * arrives in StaService, has its argument parsed, and then either reads or changes the shared
 * ServiceState or calls back into the client through a callback registered earlier. Both services
 * hold the same ServiceState, so a callback registered on the peer-to-peer binder is reached by a
 * station command. Calls come in on several binder threads, so one mutex guards that state, and
 * calls to callbacks are made without holding it. TestService builds the binders, publishes them,
 * and on destruction frees the calls that wait in "block".
 */
#include "test_service.h"

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "unknown_binder.h"
#include "wire_values.h"

namespace mesk_e2e {

using supplicant::BnMeskSupplicantP2pIface;
using supplicant::BnMeskSupplicantStaIface;
using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantP2pIface;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantStaIface;
using supplicant::IMeskSupplicantStaIfaceCallback;

namespace {

ndk::ScopedAStatus illegalArgument(const std::string& message) {
  return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, message.c_str());
}

// The handlers parse their argument before they look for the callback, so this EX_ILLEGAL_STATE
// means the argument was acceptable and only the registration is absent.
ndk::ScopedAStatus notRegistered(const std::string& which) {
  std::string message = "no " + which + " callback registered";
  return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_STATE, message.c_str());
}

// Appends numbers until extraction fails. "40 2" gives 40 and 2, and empty text gives true with
// nothing appended, which is why callers that need a number also check the size.
bool parseInts(const std::string& text, std::vector<int64_t>* numbers) {
  std::istringstream in(text);
  int64_t number = 0;
  while (in >> number) numbers->push_back(number);
  // Tells running out of text from stopping at something else: "4 x" stops at the x, before the
  // end, and gives false although the 4 is already in the vector.
  return in.eof();
}

bool parseInt(const std::string& text, int32_t* number) {
  std::vector<int64_t> numbers;
  if (!parseInts(text, &numbers) || numbers.size() != 1) return false;
  *number = static_cast<int32_t>(numbers[0]);
  // The round trip rejects what does not fit: 2147483648 narrows to -2147483648, which differs
  // from the number read. The output has been written by then, so callers may use it only after
  // true.
  return static_cast<int64_t>(*number) == numbers[0];
}

// What the service's proxies of a callback interface answer when the callback's binder knows
// no transaction: recognisable values, so that a client can tell the fallback happened.
template <typename Default>
class CallbackFallback : public Default {
 public:
  ndk::ScopedAStatus getInterfaceVersion(int32_t* version) override {
    *version = kCallbackDefaultVersion;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getInterfaceHash(std::string* hash) override {
    *hash = kCallbackDefaultHash;
    return ndk::ScopedAStatus::ok();
  }
};

void installCallbackFallbacks() {
  // The default implementation is one per interface for the whole process, and generated code
  // expects it to be set once. The flag lets more than one TestService be constructed.
  static std::once_flag once;
  std::call_once(once, [] {
    IMeskSupplicantStaIfaceCallback::setDefaultImpl(
        ndk::SharedRefBase::make<
            CallbackFallback<supplicant::IMeskSupplicantStaIfaceCallbackDefault>>());
    ICommonSupplicantStaIfaceCallback::setDefaultImpl(
        ndk::SharedRefBase::make<
            CallbackFallback<supplicant::ICommonSupplicantStaIfaceCallbackDefault>>());
    IMeskSupplicantP2pIfaceCallback::setDefaultImpl(
        ndk::SharedRefBase::make<
            CallbackFallback<supplicant::IMeskSupplicantP2pIfaceCallbackDefault>>());
  });
}

// One registered callback and the binder its death link is on.
template <typename I>
struct Held {
  // Both members are null while nothing is registered.
  std::shared_ptr<I> callback;
  ndk::SpAIBinder binder;
};

}  // namespace

// What the two services share: the registered callbacks, the answers chosen by commands and
// what one-way calls brought.
class ServiceState {
 public:
  // One recipient serves all three slots. Each link passes this object as its cookie, so the
  // object must not move or go away while links exist.
  ServiceState() : mDeath(AIBinder_DeathRecipient_new(onCallbackDied)) {}
  ~ServiceState() {
    // Ends the links before the cookie they carry goes away.
    mDeath = ndk::ScopedAIBinder_DeathRecipient();
  }

  void setMesk(const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& callback) {
    hold(&mMesk, callback);
  }
  void setCommon(const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& callback) {
    hold(&mCommon, callback);
  }
  void setP2p(const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& callback) {
    hold(&mP2p, callback);
  }
  std::shared_ptr<IMeskSupplicantStaIfaceCallback> mesk() { return get(mMesk); }
  std::shared_ptr<ICommonSupplicantStaIfaceCallback> common() { return get(mCommon); }
  std::shared_ptr<IMeskSupplicantP2pIfaceCallback> p2p() { return get(mP2p); }

  int32_t callbacksHeld() {
    std::lock_guard<std::mutex> lock(mMutex);
    return (mMesk.callback != nullptr) + (mCommon.callback != nullptr) + (mP2p.callback != nullptr);
  }

  // The index must be within generationStatuses(), because generation() uses it unchecked. The
  // "generation" command makes that check before calling here.
  void selectGeneration(size_t index) {
    std::lock_guard<std::mutex> lock(mMutex);
    mGeneration = index;
  }
  supplicant::WifiGenerationStatus generation() {
    std::lock_guard<std::mutex> lock(mMutex);
    return generationStatuses()[mGeneration];
  }

  void noteP2pAllowed(bool allowed) {
    std::lock_guard<std::mutex> lock(mMutex);
    mP2pHistory.push_back(allowed ? '1' : '0');
  }
  std::string p2pHistory() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mP2pHistory;
  }

  // Keeps the calling binder thread here until releaseBlocked(). Waiting gives up the mutex, so
  // other threads can still use the state and blocked() can report how many calls are parked.
  void block() {
    std::unique_lock<std::mutex> lock(mMutex);
    ++mBlocked;
    mReleased.wait(lock, [this] { return mReleaseBlocked; });
    --mBlocked;
  }
  int32_t blocked() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBlocked;
  }
  void releaseBlocked() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Never reset, so a "block" command that arrives after the release returns at once, and
    // repeated releases change nothing.
    mReleaseBlocked = true;
    mReleased.notify_all();
  }

  // Binders the service published on request, kept for its life.
  void keep(ndk::SpAIBinder binder) {
    std::lock_guard<std::mutex> lock(mMutex);
    mKept.push_back(std::move(binder));
  }

 private:
  template <typename I>
  void hold(Held<I>* slot, const std::shared_ptr<I>& callback) {
    // Fetched before the lock is taken, to keep the locked part to the swap of the slot.
    ndk::SpAIBinder binder = callback != nullptr ? callback->asBinder() : ndk::SpAIBinder();
    // Declared outside the locked block so that the previous callback's references are dropped
    // only after the mutex is free, on the early return too.
    Held<I> old;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      old = *slot;
      slot->callback = callback;
      // Registering the same binder again keeps its existing death link, and clearing an empty
      // slot also ends here with both sides null.
      if (binder.get() == old.binder.get()) return;
      slot->binder = binder;
    }
    // A local binder lives and dies with this process and cannot be linked, so only remote ones
    // are handled. Unlinking takes the same binder, recipient and cookie that the link was made
    // with.
    if (old.binder.get() != nullptr && AIBinder_isRemote(old.binder.get())) {
      AIBinder_unlinkToDeath(old.binder.get(), mDeath.get(), this);
    }
    if (binder.get() != nullptr && AIBinder_isRemote(binder.get())) {
      AIBinder_linkToDeath(binder.get(), mDeath.get(), this);
    }
  }

  template <typename I>
  std::shared_ptr<I> get(const Held<I>& slot) {
    // The caller gets its own reference and makes its binder call after the lock is gone. A
    // registration or death on another thread can then empty the slot without destroying the proxy
    // in use.
    std::lock_guard<std::mutex> lock(mMutex);
    return slot.callback;
  }

  // The notification carries only the cookie, not which binder died, so dropDead() has to look at
  // all three slots.
  static void onCallbackDied(void* cookie) { static_cast<ServiceState*>(cookie)->dropDead(); }

  void dropDead() {
    // Declared before the lock guard, hence destroyed after it, since locals go in reverse order.
    Held<IMeskSupplicantStaIfaceCallback> mesk;
    Held<ICommonSupplicantStaIfaceCallback> common;
    Held<IMeskSupplicantP2pIfaceCallback> p2p;
    // Released outside the lock: a proxy's last reference sends to the driver.
    std::lock_guard<std::mutex> lock(mMutex);
    takeIfDead(&mMesk, &mesk);
    takeIfDead(&mCommon, &common);
    takeIfDead(&mP2p, &p2p);
  }

  template <typename I>
  static void takeIfDead(Held<I>* slot, Held<I>* out) {
    // Runs with the mutex held. Testing the binder itself spares a live callback that has replaced
    // the dead one, and a second notification for an already emptied slot does nothing.
    if (slot->binder.get() != nullptr && !AIBinder_isAlive(slot->binder.get())) {
      *out = std::move(*slot);
      *slot = Held<I>();
    }
  }

  ndk::ScopedAIBinder_DeathRecipient mDeath;
  // Guards the slots and values declared below it. The death recipient is not covered, as it
  // changes only in the constructor and destructor.
  std::mutex mMutex;
  std::condition_variable mReleased;
  Held<IMeskSupplicantStaIfaceCallback> mMesk;
  Held<ICommonSupplicantStaIfaceCallback> mCommon;
  Held<IMeskSupplicantP2pIfaceCallback> mP2p;
  // Until a "generation" command arrives, the first status is the one returned.
  size_t mGeneration = 0;
  std::string mP2pHistory;
  bool mReleaseBlocked = false;
  int32_t mBlocked = 0;
  std::vector<ndk::SpAIBinder> mKept;
};

namespace {

class StaService : public BnMeskSupplicantStaIface {
 public:
  explicit StaService(std::shared_ptr<ServiceState> state) : mState(std::move(state)) {}

  ndk::ScopedAStatus doIntCommand(const std::string& command, const std::string& argument,
                                  int32_t* result) override {
    if (command == "sum") return sum(argument, result);
    if (command == "fail") return fail(argument);
    if (command == "generation") return selectGeneration(argument, result);
    if (command == "power") return power(argument, result);
    if (command == "power-burst") return powerBurst(argument, result);
    if (command == "common") return common(argument, result);
    if (command == "common-burst") return commonBurst(argument, result);
    if (command == "p2p-state") return p2pState(argument, result);
    if (command == "callback-version") return callbackVersion(argument, result);
    if (command == "callbacks-held") return answer(mState->callbacksHeld(), result);
    if (command == "calling-uid")
      return answer(static_cast<int32_t>(AIBinder_getCallingUid()), result);
    if (command == "calling-pid")
      return answer(static_cast<int32_t>(AIBinder_getCallingPid()), result);
    // Has to be answered by another pool thread than the ones parked in "block", so it works only
    // while the pool has a thread left.
    if (command == "blocked") return answer(mState->blocked(), result);
    if (command == "publish") return publishAnother(argument, result);
    if (command == "block") {
      mState->block();
      return answer(0, result);
    }
    return illegalArgument("unknown command: " + command);
  }

  ndk::ScopedAStatus doStringCommand(const std::string& command, const std::string& argument,
                                     std::string* result) override {
    if (command == "echo") {
      *result = argument;
      return ndk::ScopedAStatus::ok();
    }
    if (command == "callback-hash") return callbackHash(argument, result);
    if (command == "p2p-history") {
      *result = mState->p2pHistory();
      return ndk::ScopedAStatus::ok();
    }
    return illegalArgument("unknown command: " + command);
  }

  ndk::ScopedAStatus getWifiGenerationStatus(supplicant::WifiGenerationStatus* result) override {
    *result = mState->generation();
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& callback) override {
    mState->setMesk(callback);
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& callback) override {
    mState->setCommon(callback);
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string& argument, std::vector<supplicant::MeskSignalPollResult>* result) override {
    int32_t count = 0;
    // Zero is a valid count and gives an empty list. A refused argument returns before the result
    // is assigned.
    if (!parseInt(argument, &count) || count < 0) {
      return illegalArgument("not a count: " + argument);
    }
    *result = signalPollResults(count);
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool allowed) override {
    mState->noteP2pAllowed(allowed);
    return ndk::ScopedAStatus::ok();
  }

 private:
  static ndk::ScopedAStatus answer(int32_t value, int32_t* result) {
    *result = value;
    return ndk::ScopedAStatus::ok();
  }

  // A one-way call the transport refused, as a status of this command.
  static ndk::ScopedAStatus sent(const ndk::ScopedAStatus& status, int32_t count, int32_t* result) {
    // A transport status passed on unchanged would look to the client like a failure of its own
    // command. Wrapped, a dead callback's STATUS_DEAD_OBJECT arrives as service-specific error
    // -32, on a reply that itself got through.
    if (!status.isOk()) return ndk::ScopedAStatus::fromServiceSpecificError(status.getStatus());
    return answer(count, result);
  }

  ndk::ScopedAStatus publishAnother(const std::string& name, int32_t* result) {
    ndk::SpAIBinder binder = newUnknownTransactionBinder(IMeskSupplicantP2pIface::descriptor);
    mState->keep(binder);
    // The outcome of the registration is the command's answer, not its status: 0 is EX_NONE, and a
    // refusal arrives as another number in a successful reply.
    return answer(AServiceManager_addService(binder.get(), name.c_str()), result);
  }

  static ndk::ScopedAStatus sum(const std::string& argument, int32_t* result) {
    std::vector<int64_t> numbers;
    if (!parseInts(argument, &numbers)) return illegalArgument("not numbers: " + argument);
    // Adding in 64 bits lets intermediate totals leave the 32-bit range: "2147483647 1 -1" still
    // gives 2147483647.
    int64_t total = 0;
    for (int64_t number : numbers) total += number;
    return answer(static_cast<int32_t>(total), result);
  }

  static ndk::ScopedAStatus fail(const std::string& argument) {
    int32_t code = 0;
    // A malformed code comes back as EX_ILLEGAL_ARGUMENT, so it cannot be mistaken for the
    // service-specific error that was asked for.
    if (!parseInt(argument, &code)) return illegalArgument("not a code: " + argument);
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(code, "asked to fail");
  }

  ndk::ScopedAStatus selectGeneration(const std::string& argument, int32_t* result) {
    int32_t index = 0;
    if (!parseInt(argument, &index) || index < 0 ||
        static_cast<size_t>(index) >= generationStatuses().size()) {
      return illegalArgument("no such generation status: " + argument);
    }
    mState->selectGeneration(static_cast<size_t>(index));
    return answer(index, result);
  }

  ndk::ScopedAStatus power(const std::string& argument, int32_t* result) {
    int32_t value = 0;
    if (!parseInt(argument, &value)) return illegalArgument("not a number: " + argument);
    auto callback = mState->mesk();
    if (callback == nullptr) return notRegistered("station");
    return sent(callback->onPowerValueDetected(value), 1, result);
  }

  ndk::ScopedAStatus powerBurst(const std::string& argument, int32_t* result) {
    int32_t count = 0;
    if (!parseInt(argument, &count) || count < 0) {
      return illegalArgument("not a count: " + argument);
    }
    auto callback = mState->mesk();
    if (callback == nullptr) return notRegistered("station");
    // Sends 0 to count - 1 in order without waiting for the client to handle them, and stops at
    // the first call the transport refuses. A count of 0 sends nothing and answers 0, but still
    // needs a registered callback.
    for (int32_t i = 0; i < count; ++i) {
      ndk::ScopedAStatus status = callback->onPowerValueDetected(i);
      if (!status.isOk()) return sent(status, i, result);
    }
    return answer(count, result);
  }

  ndk::ScopedAStatus common(const std::string& argument, int32_t* result) {
    // Only the first space separates, so "7 hello world" gives ID 7 and the text "hello world",
    // and "7 " gives an empty text. A leading space leaves no digits for the ID and is refused.
    size_t space = argument.find(' ');
    int32_t id = 0;
    if (space == std::string::npos || !parseInt(argument.substr(0, space), &id)) {
      return illegalArgument("not ID TEXT: " + argument);
    }
    auto callback = mState->common();
    if (callback == nullptr) return notRegistered("common");
    return sent(callback->onCommonEvents(id, argument.substr(space + 1)), 1, result);
  }

  ndk::ScopedAStatus commonBurst(const std::string& argument, int32_t* result) {
    int32_t count = 0;
    if (!parseInt(argument, &count) || count < 0) {
      return illegalArgument("not a count: " + argument);
    }
    auto callback = mState->common();
    if (callback == nullptr) return notRegistered("common");
    for (int32_t i = 0; i < count; ++i) {
      // The number appears in both arguments, so the receiver can check that each text arrived
      // with its own ID.
      ndk::ScopedAStatus status = callback->onCommonEvents(i, "event " + std::to_string(i));
      if (!status.isOk()) return sent(status, i, result);
    }
    return answer(count, result);
  }

  ndk::ScopedAStatus p2pState(const std::string& argument, int32_t* result) {
    int32_t index = 0;
    // Bounds the index before it is used on p2pStates() below, and does so even when no callback
    // is registered.
    if (!parseInt(argument, &index) || index < 0 ||
        static_cast<size_t>(index) >= p2pStates().size()) {
      return illegalArgument("no such p2p state: " + argument);
    }
    auto callback = mState->p2p();
    if (callback == nullptr) return notRegistered("p2p");
    return sent(callback->onP2pStateChanged(p2pStates()[index]), 1, result);
  }

  ndk::SpAIBinder callbackBinder(const std::string& which) {
    // The three callback types share only this base, which is enough to get at the binder.
    std::shared_ptr<ndk::ICInterface> callback;
    if (which == "mesk") callback = mState->mesk();
    if (which == "common") callback = mState->common();
    if (which == "p2p") callback = mState->p2p();
    return callback != nullptr ? callback->asBinder() : ndk::SpAIBinder();
  }

  template <typename Out>
  ndk::ScopedAStatus askCallback(const std::string& which, Out* result,
                                 ndk::ScopedAStatus (*ask)(const ndk::SpAIBinder&, Out*)) {
    // Names are checked first because callbackBinder() returns null for an unknown name as well as
    // for an empty slot. After this, null can only mean that nothing is registered.
    if (which != "mesk" && which != "common" && which != "p2p") {
      return illegalArgument("no such callback: " + which);
    }
    ndk::SpAIBinder binder = callbackBinder(which);
    if (binder.get() == nullptr) return notRegistered(which);
    ndk::ScopedAStatus status = ask(binder, result);
    if (!status.isOk()) return ndk::ScopedAStatus::fromServiceSpecificError(status.getStatus());
    return status;
  }

  ndk::ScopedAStatus callbackVersion(const std::string& which, int32_t* result) {
    // The template argument must be spelled out: the lambda converts to the function pointer
    // parameter, but deduction does not consider such conversions. For the same reason the outer
    // lambda captures nothing.
    return askCallback<int32_t>(which, result, [](const ndk::SpAIBinder& b, int32_t* out) {
      return withFreshProxy(b, [out](auto& proxy) { return proxy->getInterfaceVersion(out); });
    });
  }

  ndk::ScopedAStatus callbackHash(const std::string& which, std::string* result) {
    return askCallback<std::string>(which, result, [](const ndk::SpAIBinder& b, std::string* out) {
      return withFreshProxy(b, [out](auto& proxy) { return proxy->getInterfaceHash(out); });
    });
  }

  // Runs `ask` on a new proxy of whichever callback interface the binder is of: a fresh proxy
  // each time, so that the question really travels instead of coming from its cache.
  template <typename Ask>
  static ndk::ScopedAStatus withFreshProxy(const ndk::SpAIBinder& binder, Ask ask) {
    // The binder comes from a typed callback, so it already has a class, and the descriptor of
    // that class decides which proxy to build. If the callback knows no transaction, the fallback
    // installed for that interface answers through the new proxy.
    const char* descriptor = AIBinder_Class_getDescriptor(AIBinder_getClass(binder.get()));
    std::string name = descriptor != nullptr ? descriptor : "";
    if (name == IMeskSupplicantStaIfaceCallback::descriptor) {
      auto proxy = IMeskSupplicantStaIfaceCallback::fromBinder(binder);
      if (proxy != nullptr) return ask(proxy);
    } else if (name == ICommonSupplicantStaIfaceCallback::descriptor) {
      auto proxy = ICommonSupplicantStaIfaceCallback::fromBinder(binder);
      if (proxy != nullptr) return ask(proxy);
    } else if (name == IMeskSupplicantP2pIfaceCallback::descriptor) {
      auto proxy = IMeskSupplicantP2pIfaceCallback::fromBinder(binder);
      if (proxy != nullptr) return ask(proxy);
    }
    // Reached when the descriptor matches none of the three or no proxy could be made.
    // askCallback() turns it into a service-specific error.
    return ndk::ScopedAStatus::fromStatus(STATUS_BAD_TYPE);
  }

  std::shared_ptr<ServiceState> mState;
};

class P2pService : public BnMeskSupplicantP2pIface {
 public:
  explicit P2pService(std::shared_ptr<ServiceState> state) : mState(std::move(state)) {}

  ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& callback) override {
    // Goes into the state shared with StaService, whose "p2p-state" command sends to this
    // callback.
    mState->setP2p(callback);
    return ndk::ScopedAStatus::ok();
  }

 private:
  std::shared_ptr<ServiceState> mState;
};

}  // namespace

TestService::TestService() : mState(std::make_shared<ServiceState>()) {
  // Comes before the services exist, so the fallbacks are in place by the time a callback can be
  // asked for its version or hash.
  installCallbackFallbacks();
  // Only the binder is kept, and it keeps the service object alive. The services share ownership
  // of the state, which therefore lasts as long as any of them does.
  mSta = ndk::SharedRefBase::make<StaService>(mState)->asBinder();
  mP2p = ndk::SharedRefBase::make<P2pService>(mState)->asBinder();
  mStaUnknown = newUnknownTransactionBinder(IMeskSupplicantStaIface::descriptor);
  mP2pUnknown = newUnknownTransactionBinder(IMeskSupplicantP2pIface::descriptor);
}

// Without this, calls waiting in "block" would keep their threads asleep with nobody left to wake
// them.
TestService::~TestService() { releaseBlockedCalls(); }

binder_status_t TestService::publish(const ServiceNames& names) {
  // Started before any name is registered, so that a client that finds a service straight away has
  // a thread to answer it.
  ABinderProcess_startThreadPool();
  const std::pair<const ndk::SpAIBinder*, const std::string*> services[] = {
      {&mSta, &names.sta},
      {&mP2p, &names.p2p},
      {&mStaUnknown, &names.staUnknown},
      {&mP2pUnknown, &names.p2pUnknown},
  };
  for (const auto& [binder, name] : services) {
    binder_exception_t published = AServiceManager_addService(binder->get(), name->c_str());
    // Stops at the first refusal and returns its code. Names registered before that stay
    // registered.
    if (published != EX_NONE) return published;
  }
  return STATUS_OK;
}

// Passing null takes the same path as a client's unregistration, so the death links are ended
// along with the references.
void TestService::dropCallbacks() {
  mState->setMesk(nullptr);
  mState->setCommon(nullptr);
  mState->setP2p(nullptr);
}

void TestService::releaseBlockedCalls() { mState->releaseBlocked(); }

}  // namespace mesk_e2e

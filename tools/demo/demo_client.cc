/*
 * Runs a fixed series of binder calls against the station and peer-to-peer services and writes the
 * results beside the expected ones into a transcript. A wrong reply is recorded and the run goes
 * on; only a missing service ends it early. Control goes from finding the services through plain
 * calls to the callbacks, which are registered, questioned by the service, sent events and
 * removed. The events land in one shared inbox, from which the calling thread takes them. Where
 * later steps rely on a one-way call, the service's state is polled first.
 */
#include "demo_client.h"

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_manager.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_inbox.h"
#include "reference_answers.h"
#include "reference_service.h"
#include "value_format.h"

namespace mesk_demo {

namespace {

using mesk_tools::describe;
using mesk_tools::format;
using mesk_tools::quoted;
using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantP2pIface;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantStaIface;
using supplicant::IMeskSupplicantStaIfaceCallback;

// How long a one-way call or an event may take to arrive before the demo calls it lost.
constexpr std::chrono::milliseconds kArrivalWait{10000};
// The pause between two state queries. Together with kArrivalWait it limits awaitState to about
// 5000 queries (10000 / 2).
constexpr std::chrono::milliseconds kPollInterval{2};

// Labels for the transcript only; find() builds the name it looks up from the interface's
// descriptor.
const char kSta[] = "IMeskSupplicantStaIface";
const char kP2p[] = "IMeskSupplicantP2pIface";
const char kMeskCallback[] = "IMeskSupplicantStaIfaceCallback";
const char kCommonCallback[] = "ICommonSupplicantStaIfaceCallback";
const char kP2pCallback[] = "IMeskSupplicantP2pIfaceCallback";

// Arguments come in as finished text, so the caller quotes strings: with twoArguments("FAIL", "7")
// the result is IMeskSupplicantStaIface.doIntCommand("FAIL", "7").
std::string callText(const char* interface, const std::string& method,
                     const std::string& arguments = "") {
  return std::string(interface) + "." + method + "(" + arguments + ")";
}

std::string twoArguments(const std::string& a, const std::string& b) {
  return quoted(a) + ", " + quoted(b);
}

std::string serviceSpecificText(int32_t code) {
  return "service-specific error " + std::to_string(code);
}

// Signal-poll answers are long: the count, the first record and how many more.
std::string shortFormat(const std::vector<supplicant::MeskSignalPollResult>& results) {
  if (results.empty()) return "0 records";
  // The empty case has returned, so results[0] exists. Three records end in "(+2 more)"; a single
  // one gets no suffix.
  std::string text = std::to_string(results.size()) + " records, first " + format(results[0]);
  if (results.size() > 1) text += " (+" + std::to_string(results.size() - 1) + " more)";
  return text;
}

// Holds the state of one run. The methods build on each other through the members, so the order in
// run() matters: the proxies are null before connect(), and the events need registered callbacks.
class DemoClient {
 public:
  DemoClient(const ClientIdentity& self, Transcript& transcript)
      : mSelf(self), mTranscript(transcript), mInbox(std::make_shared<EventInbox>()) {}

  void run() {
    // find() has already recorded what was missing, so the early return needs no message of its
    // own.
    if (!connect()) return;
    stationMethods();
    stationRecords();
    policyAndIdentity();
    p2pMethods();
    registerCallbacks();
    callbackMetaCalls();
    // Two rounds, one with text beyond ASCII and one with an empty string; the expected event
    // values are derived from this argument.
    events("hello-caf\xc3\xa9");
    events("");
    unregisterCallbacks();
  }

 private:
  // Looks up "<descriptor>/<instance>" and turns the binder into a typed proxy, with a transcript
  // entry for each step. Returns null at the first step that fails, so the caller gets a remote
  // proxy or nothing.
  template <typename Interface>
  std::shared_ptr<Interface> find(const char* label) {
    const std::string name =
        std::string(Interface::descriptor) + "/" + mesk_tools::kDefaultInstance;
    ndk::SpAIBinder binder(AServiceManager_getService(name.c_str()));
    // A local binder would mean that the service lives in this very process and that calls on it
    // bypass the driver, so it counts as a failure.
    bool found = binder.get() != nullptr && AIBinder_isRemote(binder.get());
    mTranscript.call("AServiceManager_getService(" + quoted(name) + ")",
                     found ? "remote binder" : "no binder", found, "a remote binder");
    if (!found) return nullptr;
    std::shared_ptr<Interface> proxy = Interface::fromBinder(binder);
    bool isProxy = proxy != nullptr && proxy->isRemote();
    mTranscript.call(std::string(label) + "::fromBinder(binder)", isProxy ? "proxy" : "no proxy",
                     isProxy, "a proxy");
    return isProxy ? proxy : nullptr;
  }

  // Both lookups run even when the first fails, so the transcript shows the state of both
  // services.
  bool connect() {
    mTranscript.section("client: finding the services");
    mSta = find<IMeskSupplicantStaIface>(kSta);
    mP2p = find<IMeskSupplicantP2pIface>(kP2p);
    return mSta != nullptr && mP2p != nullptr;
  }

  // After a failed call the out parameters hold no answer, so `got` and `same` are ignored and the
  // status is shown in their place.
  void expect(const std::string& call, const ndk::ScopedAStatus& status, const std::string& got,
              bool same, const std::string& want) {
    if (!status.isOk()) {
      mTranscript.call(call, describe(status), false, want);
    } else {
      mTranscript.call(call, got, same, want);
    }
  }

  // For a one-way call, ok means only that the transaction was handed over, not that the service
  // has acted on it. Use awaitState where the effect matters.
  void expectOk(const std::string& call, const ndk::ScopedAStatus& status) {
    mTranscript.call(call, describe(status), status.isOk(), "ok");
  }

  // Here the error is the wanted outcome. Kind and number must both match, so an ok status or a
  // transport failure is recorded as wrong.
  void expectServiceSpecific(const std::string& call, const ndk::ScopedAStatus& status,
                             int32_t code) {
    bool same = status.getExceptionCode() == EX_SERVICE_SPECIFIC &&
                status.getServiceSpecificError() == code;
    mTranscript.call(call, describe(status) + (same ? "  (the error asked for)" : ""), same,
                     serviceSpecificText(code));
  }

  // Compares what the service reports at run time with the constants compiled into this client, so
  // a service built from a different interface version shows up as a mismatch.
  template <typename Interface>
  void metaMethods(Interface& service, const char* label) {
    int32_t version = -1;
    ndk::ScopedAStatus status = service.getInterfaceVersion(&version);
    expect(callText(label, "getInterfaceVersion"), status, std::to_string(version),
           version == Interface::version, std::to_string(Interface::version));
    std::string hash;
    status = service.getInterfaceHash(&hash);
    expect(callText(label, "getInterfaceHash"), status, quoted(hash), hash == Interface::hash,
           quoted(Interface::hash));
  }

  void intCommand(const std::string& command, const std::string& argument) {
    int32_t result = -1;
    ndk::ScopedAStatus status = mSta->doIntCommand(command, argument, &result);
    // The expected answer depends on the command alone; the argument plays no part in it.
    int32_t want = mesk_tools::intCommandAnswer(command);
    expect(callText(kSta, "doIntCommand", twoArguments(command, argument)), status,
           std::to_string(result), result == want, std::to_string(want));
  }

  // Returns the result even when it is wrong or the call failed, so a caller that reads on must
  // cope with empty or unexpected text.
  std::string stringCommand(const std::string& command, const std::string& argument,
                            const std::string& want) {
    std::string result;
    ndk::ScopedAStatus status = mSta->doStringCommand(command, argument, &result);
    expect(callText(kSta, "doStringCommand", twoArguments(command, argument)), status,
           quoted(result), result == want, quoted(want));
    return result;
  }

  void stationMethods() {
    mTranscript.section("client -> station service");
    metaMethods(*mSta, kSta);
    intCommand("SIGNAL_POLL", "wlan0");
    intCommand("", "");
    int32_t untouched = 0;
    // The expected error code is the number sent as the argument: 7 here and -3 below, so a
    // negative code makes the trip too.
    expectServiceSpecific(callText(kSta, "doIntCommand", twoArguments("FAIL", "7")),
                          mSta->doIntCommand("FAIL", "7", &untouched), 7);
    for (const auto& [command, argument] : std::vector<std::pair<std::string, std::string>>{
             {"DRIVER", "country DE"},
             {"SET_SSID", "Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x9a\x80"},  // two- to four-byte UTF-8
             {"", ""}}) {
      stringCommand(command, argument, mesk_tools::stringCommandEcho(command, argument));
    }
    std::string ignored;
    expectServiceSpecific(callText(kSta, "doStringCommand", twoArguments("FAIL", "-3")),
                          mSta->doStringCommand("FAIL", "-3", &ignored), -3);
  }

  void signalPoll(const std::string& argument) {
    std::vector<supplicant::MeskSignalPollResult> results;
    ndk::ScopedAStatus status = mSta->getMeskSignalPollResults(argument, &results);
    std::vector<supplicant::MeskSignalPollResult> want = mesk_tools::signalPollResultsFor(argument);
    // The records decide, not their text: shortFormat shows only the first one, so two lists could
    // look alike and still differ further on.
    expect(callText(kSta, "getMeskSignalPollResults", quoted(argument)), status,
           shortFormat(results), mesk_tools::sameRecords(results, want), shortFormat(want));
  }

  void stationRecords() {
    mTranscript.section("client -> station service: records");
    supplicant::WifiGenerationStatus generation;
    ndk::ScopedAStatus status = mSta->getWifiGenerationStatus(&generation);
    supplicant::WifiGenerationStatus want = mesk_tools::generationStatus();
    expect(callText(kSta, "getWifiGenerationStatus"), status, format(generation),
           mesk_tools::sameRecord(generation, want), format(want));
    signalPoll("wlan0");
    signalPoll("");
  }

  // Asks for the service's state until it shows `part`: a one-way call is not ordered with
  // the two-way calls after it.
  void awaitState(const std::string& part) {
    // steady_clock does not jump when the wall clock is set. The deadline is checked between calls
    // only, so it does not cut short a call in progress.
    auto deadline = std::chrono::steady_clock::now() + kArrivalWait;
    std::string answer;
    ndk::ScopedAStatus status;
    int asked = 0;
    do {
      // No pause before the first query, so a state that is already right costs a single call.
      if (asked > 0) std::this_thread::sleep_for(kPollInterval);
      status = mSta->doStringCommand(mesk_tools::kStateCommand, "", &answer);
      ++asked;
    } while (status.isOk() && answer.find(part) == std::string::npos &&
             std::chrono::steady_clock::now() < deadline);
    // `answer` is searched once more because the loop also ends on a failed call or at the
    // deadline.
    expect(callText(kSta, "doStringCommand", twoArguments(mesk_tools::kStateCommand, "")), status,
           quoted(answer), answer.find(part) != std::string::npos, "a state with " + part);
    if (asked > 1) mTranscript.note("(asked " + std::to_string(asked) + " times)");
  }

  void policyAndIdentity() {
    mTranscript.section("client -> station service: identity and one-way policy");
    // The service must report the uid and pid that were passed to runDemoClient, so mSelf has to
    // describe this very process.
    stringCommand(mesk_tools::kCallerCommand, "",
                  "uid=" + std::to_string(mSelf.uid) + " pid=" + std::to_string(mSelf.pid));
    expectOk(callText(kSta, "setP2pAllowedWhenInfraStaDisabled", "true") + " [one-way]",
             mSta->setP2pAllowedWhenInfraStaDisabled(true));
    awaitState("p2pAllowed=true");
  }

  void p2pMethods() {
    mTranscript.section("client -> peer-to-peer service");
    metaMethods(*mP2p, kP2p);
  }

  void registerCallbacks() {
    mTranscript.section("client: registering its three callbacks");
    // Objects derived from SharedRefBase must be created through make(), not with new or
    // std::make_shared. All three get the same inbox, so events() can collect what they receive in
    // one take.
    mMeskCallback = ndk::SharedRefBase::make<InboxMeskCallback>(mInbox);
    mCommonCallback = ndk::SharedRefBase::make<InboxCommonCallback>(mInbox);
    mP2pCallback = ndk::SharedRefBase::make<InboxP2pCallback>(mInbox);
    expectOk(callText(kSta, "registerMeskCallback", kMeskCallback),
             mSta->registerMeskCallback(mMeskCallback));
    expectOk(callText(kSta, "registerCommonCallback", kCommonCallback),
             mSta->registerCommonCallback(mCommonCallback));
    expectOk(callText(kP2p, "registerMeskP2pIfaceCallback", kP2pCallback) + " [one-way]",
             mP2p->registerMeskP2pIfaceCallback(mP2pCallback));
    // This is searched for as one piece, so the service must list the three in this order with
    // single spaces between them. Without the wait, the event command could overtake the one-way
    // registration and find no peer-to-peer callback.
    awaitState("meskCallback=yes commonCallback=yes p2pCallback=yes");
  }

  // The service's own calls on the callbacks, reported in its answer as "<descriptor>=V/HASH".
  void reportCallbackMeta(const std::string& answer, const char* descriptor, const char* label,
                          int32_t version, const std::string& hash) {
    // The "=" keeps a descriptor from matching a longer one that starts with the same text.
    std::string key = std::string(descriptor) + "=";
    size_t start = answer.find(key);
    std::string value;
    if (start != std::string::npos) {
      start += key.size();
      // Cuts at the next space: in "a=1/ff b=2/ee" the key "a=" puts start at 2 and the space is
      // at 6, so the four characters 1/ff remain. For the last entry find returns npos; the count
      // is then huge, and substr stops at the end of the text.
      value = answer.substr(start, answer.find(' ', start) - start);
    }
    // An entry without a slash is taken as a version with an empty hash. A missing entry leaves
    // both empty, and an empty version never equals the expected number, so it is recorded as a
    // failure.
    size_t slash = value.find('/');
    std::string gotVersion = slash == std::string::npos ? value : value.substr(0, slash);
    std::string gotHash = slash == std::string::npos ? "" : value.substr(slash + 1);
    mTranscript.call("  service -> " + callText(label, "getInterfaceVersion"), gotVersion,
                     gotVersion == std::to_string(version), std::to_string(version));
    mTranscript.call("  service -> " + callText(label, "getInterfaceHash"), quoted(gotHash),
                     gotHash == hash, quoted(hash));
  }

  void callbackMetaCalls() {
    mTranscript.section("service -> client's callbacks: version and hash (nested calls)");
    auto versionAndHash = [](auto version, const std::string& hash) {
      return std::to_string(version) + "/" + hash;
    };
    std::string want = std::string(IMeskSupplicantStaIfaceCallback::descriptor) + "=" +
                       versionAndHash(IMeskSupplicantStaIfaceCallback::version,
                                      IMeskSupplicantStaIfaceCallback::hash) +
                       " " + ICommonSupplicantStaIfaceCallback::descriptor + "=" +
                       versionAndHash(ICommonSupplicantStaIfaceCallback::version,
                                      ICommonSupplicantStaIfaceCallback::hash) +
                       " " + IMeskSupplicantP2pIfaceCallback::descriptor + "=" +
                       versionAndHash(IMeskSupplicantP2pIfaceCallback::version,
                                      IMeskSupplicantP2pIfaceCallback::hash);
    // One answer is checked twice: as a whole against `want`, which fixes the order of the three
    // entries, and then entry by entry, so the transcript shows which callback was at fault.
    std::string answer = stringCommand(mesk_tools::kCallbackInfoCommand, "", want);
    reportCallbackMeta(answer, IMeskSupplicantStaIfaceCallback::descriptor, kMeskCallback,
                       IMeskSupplicantStaIfaceCallback::version,
                       IMeskSupplicantStaIfaceCallback::hash);
    reportCallbackMeta(answer, ICommonSupplicantStaIfaceCallback::descriptor, kCommonCallback,
                       ICommonSupplicantStaIfaceCallback::version,
                       ICommonSupplicantStaIfaceCallback::hash);
    reportCallbackMeta(answer, IMeskSupplicantP2pIfaceCallback::descriptor, kP2pCallback,
                       IMeskSupplicantP2pIfaceCallback::version,
                       IMeskSupplicantP2pIfaceCallback::hash);
  }

  // Call sites name Event explicitly: a lambda does not convert to a function pointer while the
  // compiler is still deducing the type.
  template <typename Event>
  void reportEvent(const std::string& call, const std::vector<Event>& received, const Event& want,
                   bool (*same)(const Event&, const Event&), const std::string& wantText,
                   std::string (*text)(const Event&)) {
    if (received.empty()) {
      mTranscript.call(call, "not received within " + std::to_string(kArrivalWait.count()) + " ms",
                       false, wantText);
      return;
    }
    // A duplicate is a failure even when the first event is right: two events read "received ...
    // and 1 more" against "exactly one ...".
    bool ok = received.size() == 1 && same(received[0], want);
    std::string got = "received " + text(received[0]);
    if (received.size() > 1) got += " and " + std::to_string(received.size() - 1) + " more";
    mTranscript.call(call, got, ok, "exactly one " + wantText);
  }

  void events(const std::string& argument) {
    mTranscript.section("service -> client's callbacks: events for " + quoted(argument));
    stringCommand(mesk_tools::kEventCommand, argument,
                  "onPowerValueDetected=sent onCommonEvents=sent onP2pStateChanged=sent");
    // The events are one-way calls, so the reply to the command can get here before they do. That
    // is why the inbox is given up to kArrivalWait.
    EventInbox::Events received = mInbox->takeAfter(1, kArrivalWait);

    // Each kind of event is reported on its own, so a lost one does not hide the result of the
    // other two.
    int32_t power = mesk_tools::powerValueFor(argument);
    reportEvent<int32_t>(
        "  service -> " + callText(kMeskCallback, "onPowerValueDetected", std::to_string(power)) +
            " [one-way]",
        received.powerValues, power, [](const int32_t& a, const int32_t& b) { return a == b; },
        std::to_string(power), [](const int32_t& v) { return std::to_string(v); });

    std::pair<int32_t, std::string> common{mesk_tools::commonEventIdFor(argument),
                                           mesk_tools::commonEventDataFor(argument)};
    auto commonText = [](const std::pair<int32_t, std::string>& e) {
      return std::to_string(e.first) + ", " + quoted(e.second);
    };
    reportEvent<std::pair<int32_t, std::string>>(
        "  service -> " + callText(kCommonCallback, "onCommonEvents", commonText(common)) +
            " [one-way]",
        received.commonEvents, common,
        [](const std::pair<int32_t, std::string>& a, const std::pair<int32_t, std::string>& b) {
          return a == b;
        },
        commonText(common), commonText);

    supplicant::MeskP2pIfaceStateChangeData state = mesk_tools::p2pStateFor(argument);
    // The call is labelled just "record"; the contents appear in the received and expected texts,
    // while sameRecord decides whether they match.
    reportEvent<supplicant::MeskP2pIfaceStateChangeData>(
        "  service -> " + callText(kP2pCallback, "onP2pStateChanged", "record") + " [one-way]",
        received.p2pStates, state,
        [](const supplicant::MeskP2pIfaceStateChangeData& a,
           const supplicant::MeskP2pIfaceStateChangeData& b) {
          return mesk_tools::sameRecord(a, b);
        },
        format(state), [](const supplicant::MeskP2pIfaceStateChangeData& d) { return format(d); });
  }

  // A null callback takes a registration back. The last command must then find nobody to call, so
  // its expected answer is none for all three events.
  void unregisterCallbacks() {
    mTranscript.section("client: unregistering (empty callbacks)");
    expectOk(callText(kSta, "registerMeskCallback", "null"), mSta->registerMeskCallback(nullptr));
    expectOk(callText(kSta, "registerCommonCallback", "null"),
             mSta->registerCommonCallback(nullptr));
    expectOk(callText(kP2p, "registerMeskP2pIfaceCallback", "null") + " [one-way]",
             mP2p->registerMeskP2pIfaceCallback(nullptr));
    // Needed before the last command: the peer-to-peer removal is one-way, and until it takes
    // effect the service could still send that event.
    awaitState("meskCallback=no commonCallback=no p2pCallback=no");
    stringCommand(mesk_tools::kEventCommand, "after",
                  "onPowerValueDetected=none onCommonEvents=none onP2pStateChanged=none");
  }

  ClientIdentity mSelf;
  // Borrowed, not owned: the transcript has to outlive the client, which lives only as long as the
  // call of runDemoClient.
  Transcript& mTranscript;
  std::shared_ptr<EventInbox> mInbox;
  // connect() sets both proxies, and run() goes on only when neither is null, so the later methods
  // use them without a check.
  std::shared_ptr<IMeskSupplicantStaIface> mSta;
  std::shared_ptr<IMeskSupplicantP2pIface> mP2p;
  // The references held here keep the callback objects alive until the run ends, even after
  // unregisterCallbacks().
  std::shared_ptr<IMeskSupplicantStaIfaceCallback> mMeskCallback;
  std::shared_ptr<ICommonSupplicantStaIfaceCallback> mCommonCallback;
  std::shared_ptr<IMeskSupplicantP2pIfaceCallback> mP2pCallback;
};

}  // namespace

// Blocks until the run is over; the outcome is in the transcript, as there is no return value. The
// process needs binder threads of its own by then: one-way events cannot be served by this thread
// while it waits for the inbox.
void runDemoClient(const ClientIdentity& self, Transcript& transcript) {
  DemoClient client(self, transcript);
  client.run();
}

}  // namespace mesk_demo

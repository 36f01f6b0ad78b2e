// The registry's own protocol pushed where it refuses: notification callbacks that are null, of
// another interface, never registered, dead before the name comes, or never reading; names
// claimed until the per-uid limit; isDeclared with a count past the data; the registry's own
// name taken.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "attack_helpers.h"

namespace hostile {

namespace {

constexpr char kServiceCallbackDescriptor[] = "android.os.IServiceCallback";
constexpr int32_t kSecurity = -1;
constexpr int32_t kNullPointer = -4;
constexpr int32_t kIllegalState = -5;
constexpr int kReadyTimeoutMs = 20000;
// More names than one uid may hold (1024 by default), the station's own two among them.
constexpr int kNameLimitProbe = 1100;

// The callback is built as a parcel of its own, so its object offsets count from its own first
// byte. Once its bytes stand behind the name, each offset has to grow by the length of what comes
// before: with 96 bytes in front, an object at offset 0 is listed at 96. `base` must therefore be
// taken before the bytes are appended. The driver finds binder objects through the listed offsets
// alone, so a wrong one would make it refuse the whole transaction.
Parcel watchRequest(const std::string& name, const Parcel& callback) {
  Parcel parcel = registryRequest().string(name);
  size_t base = parcel.data().size();
  parcel.raw(callback.data().data(), callback.data().size());
  for (binder_size_t offset : callback.offsets()) parcel.list(base + offset);
  return parcel;
}

// The caller chooses the node, so each name can be given a binder of its own; the attacks here
// pass newNodeId() for that.
Parcel addServiceRequest(const std::string& name, binder_uintptr_t node) {
  Parcel parcel = registryRequest().string(name);
  parcel.binder(localBinderObject(node), kStabilityVintf).int32(0).int32(8);
  return parcel;
}

// Serves the registry's question for a callback's interface with `descriptor`.
Server answersInterface(const std::string& descriptor) {
  // The descriptor is captured by copy because the function is kept in CallOptions and runs after
  // this one has returned.
  return [descriptor](const Incoming& incoming) {
    Answer answer;
    // Only the interface question gets a real answer. Any other transaction is turned down with a
    // status, so nothing sent to the callback passes for served.
    if (incoming.tr.code != kInterfaceTransaction) return Answer::ofStatus(kUnknownTransaction);
    answer.parcel.string(descriptor);
    return answer;
  };
}

// The interface question, if the registry asks it, would arrive while this two-way call is still
// waiting for its reply. The same connection must then answer, or both sides would wait for each
// other; that is why the server travels in the options of the call.
Response watch(const Target& target, const std::string& name, binder_uintptr_t node,
               const std::string& descriptor) {
  Parcel request = watchRequest(name, ownCallback(node));
  CallOptions options;
  options.serve = answersInterface(descriptor);
  return transact(*target.binder, outgoing(kRegistryHandle, kRegisterForNotifications, request),
                  options);
}

// The name and the layout are those of the other watch requests, so the null binder is the only
// thing left to object to.
Attack nullCallback() {
  return singleRequest(
      Victim::kRegistry, "null notification callback",
      "registerForNotifications(\"hostile.watch\", null)", "EX_NULL_POINTER",
      kRegisterForNotifications,
      [] { return watchRequest("hostile.watch", Parcel().nullBinder()); },
      [](const Response& r) { return expectException(r, kNullPointer); });
}

Attack callbackOfAnotherInterface() {
  Attack attack;
  attack.target = "registry";
  attack.name = "notification callback of another interface";
  attack.sent = "registerForNotifications with a binder that says it is a station callback";
  // The registry asks a callback nothing (a peer that never answered would hold it); the
  // callback's own process refuses the one-way onRegistration calls by their interface token.
  attack.expected = "EX_NONE, the callback not asked what it is";
  attack.run = withConnection([](const Target& attacker) {
    // Should the registry ask after all and turn the callback down for its descriptor, the refusal
    // would come back as an exception, and expectOk would fail the attack.
    return expectOk(watch(attacker, "hostile.watch", newNodeId(), kMeskCallbackDescriptor));
  });
  return attack;
}

Attack unregisterUnknown() {
  Attack attack;
  attack.target = "registry";
  attack.name = "unregistering a callback never registered";
  attack.sent = "unregisterForNotifications(\"hostile.watch\", own binder)";
  attack.expected = "EX_ILLEGAL_STATE";
  attack.run = withConnection([](const Target& attacker) {
    // The name may have been watched in an earlier attack, but this call brings a new node, so
    // there is no registration of it to find.
    Parcel request = watchRequest("hostile.watch", ownCallback(newNodeId()));
    CallOptions options;
    options.serve = answersInterface(kServiceCallbackDescriptor);
    return expectException(
        transact(*attacker.binder, outgoing(kRegistryHandle, kUnregisterForNotifications, request),
                 options),
        kIllegalState);
  });
  return attack;
}

// A watcher that never reads its notifications, and one whose process died: registering the
// name must neither wait for the first nor stumble on the second.
Attack unreadAndDeadWatchers() {
  Attack attack;
  attack.target = "registry";
  attack.name = "watchers that never read or died";
  attack.sent =
      "a process watches \"hostile.watched\" and is killed, another watches and never "
      "reads; then addService(\"hostile.watched\")";
  attack.expected = "EX_NONE for both watches and the addService";
  attack.run = [](const AttackContext& context) {
    // The first watcher has to be a real process, since it is to die by a kill with its
    // registration in place.
    ChildProcess child([](const std::function<void()>& ready) {
      std::string problem;
      std::optional<Target> target = connect(&problem);
      // A child that cannot connect or watch exits without calling ready(), and the attack then
      // ends with the finding that the child could not watch.
      if (!target) ::_exit(3);
      Response watched = watch(*target, "hostile.watched", newNodeId(), kServiceCallbackDescriptor);
      if (!expectOk(watched).asExpected) ::_exit(4);
      ready();
      ::pause();
    });
    if (!child.waitReady(kReadyTimeoutMs)) return Finding{"the child could not watch", false};
    // The kill comes before addService, so that the registry meets the dead watcher when the name
    // appears.
    std::string killed = child.kill();
    std::string problem;
    // The silent watcher and the adder need separate connections. A single one would have to read
    // from the driver to get the reply to addService, and could take in the notification that is
    // meant to stay unread.
    std::optional<Target> silent = context.attacker(&problem);
    std::optional<Target> adder = context.attacker(&problem);
    if (!silent || !adder) return notRun(problem);
    Finding watched =
        expectOk(watch(*silent, "hostile.watched", newNodeId(), kServiceCallbackDescriptor));
    Finding added = expectOk(transact(
        *adder->binder,
        outgoing(kRegistryHandle, kAddService, addServiceRequest("hostile.watched", newNodeId()))));
    // All three outcomes go into the text, but only the second watch and the addService decide the
    // verdict; the child's own watch was already checked before it reported ready.
    return Finding{
        "child " + killed + "; watch " + watched.cameBack + "; addService " + added.cameBack,
        watched.asExpected && added.asExpected};
  };
  return attack;
}

Attack nameLimit() {
  Attack attack;
  attack.target = "registry";
  attack.name = "names claimed past the per-uid limit";
  attack.sent = "addService(\"hostile.many.N\", own binder N) for N = 0, 1, ... up to 1100";
  attack.expected = "EX_ILLEGAL_STATE before the 1025th name; all dropped when the caller goes";
  attack.run = [](const AttackContext& context) {
    std::string problem;
    std::optional<Target> attacker = context.attacker(&problem);
    // The second connection is opened before the limit is reached and holds no names, so it can
    // still ask the registry after the first one is gone.
    std::optional<Target> other = context.attacker(&problem);
    if (!attacker || !other) return notRun(problem);
    int added = 0;
    // Starts as a failure: if all 1100 names are taken, the loop ends without a refusal and the
    // attack fails.
    Finding refused{"none refused", false};
    for (; added < kNameLimitProbe; ++added) {
      Parcel request = addServiceRequest("hostile.many." + std::to_string(added), newNodeId());
      Response response =
          transact(*attacker->binder, outgoing(kRegistryHandle, kAddService, request));
      Finding ok = expectOk(response);
      // The first answer that is not OK ends the loop, and it must be the illegal-state exception.
      // The break skips the increment, so `added` counts only accepted names: if the uid already
      // holds two names and the limit is 1024, names 0 to 1021 are taken, number 1022 is refused
      // and `added` is 1022.
      if (!ok.asExpected) {
        refused = expectException(response, kIllegalState);
        break;
      }
    }
    attacker.reset();
    // The registry hears of the deaths a moment later.
    bool failed = false;
    std::optional<flat_binder_object> first;
    // Waiting here also keeps the next attacks apart from this one: while the names are still
    // held, another addService from the same uid could be refused for the limit instead of for its
    // own reason.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      first = checkService(*other->binder, "hostile.many.0", &failed, &problem);
    } while (first && !failed && std::chrono::steady_clock::now() < deadline);
    std::string text = std::to_string(added) + " added, then " + refused.cameBack + "; after " +
                       (failed  ? problem
                        : first ? "still listed"
                                : "dropped");
    // An empty lookup counts as dropped only if the lookup itself worked, so `failed` is checked
    // along with `first`.
    return Finding{text, refused.asExpected && added <= 1024 && !failed && !first};
  };
  return attack;
}

}  // namespace

// The isDeclared request announces 0x7fffffff units but carries four, so a reader that trusts the
// count would run far past the data. Its judge takes either a bare error status or an exception,
// while the attempt on the registry's own name must end in the security exception and no other.
std::vector<Attack> registryAttacks() {
  return {
      nullCallback(),
      callbackOfAnotherInterface(),
      unregisterUnknown(),
      unreadAndDeadWatchers(),
      nameLimit(),
      singleRequest(
          Victim::kRegistry, "the registry's own name", "addService(\"manager\", own binder)",
          "EX_SECURITY", kAddService, [] { return addServiceRequest("manager", newNodeId()); },
          [](const Response& r) { return expectException(r, kSecurity); }),
      singleRequest(
          Victim::kRegistry, "huge name count, isDeclared", "isDeclared, name count 0x7fffffff",
          "an error answer", 7, [] { return registryRequest().stringUnits(INT32_MAX, u"name"); },
          [](const Response& r) { return expectRefusal(r); }),
  };
}

}  // namespace hostile

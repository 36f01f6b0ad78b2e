// Load a caller may push onto a service: one-way calls past the receiver's one-way space, and
// callers that keep every reply buffer until their own receive space is full. The driver refuses
// what does not fit; the services go on answering everyone else, and serve in order all the
// one-way calls that were taken.
#include <vector>

#include "attack_helpers.h"

namespace hostile {

namespace {

constexpr size_t kFloodPayload = 64 * 1024;
constexpr size_t kFloodBatch = 16;
constexpr size_t kFloodLimit = 512;
constexpr size_t kHoardSpace = 128 * 1024;
constexpr size_t kSmallSpace = 256 * 1024;
// More calls than the smallest reply lets fit in the hoarder's space.
constexpr size_t kHoardLimit = 20000;

struct Flood {
  size_t delivered = 0;
  std::string refusal;  // empty when the driver took every call
};

// One-way calls of `request`, in batches, until the driver refuses one or kFloodLimit are sent.
Flood flood(const Target& attacker, uint32_t handle, uint32_t code, const Parcel& request) {
  Flood result;
  std::vector<Outgoing> batch(kFloodBatch, outgoing(handle, code, request, TF_ONE_WAY));
  while (result.delivered < kFloodLimit) {
    OneWayBatch sent = sendOneWays(*attacker.binder, batch, 20000);
    result.delivered += sent.delivered;
    if (sent.refused) {
      result.refusal = sent.refusal;
      break;
    }
  }
  return result;
}

std::string describe(const Flood& flood) {
  return std::to_string(flood.delivered) + " delivered, then " +
         (flood.refusal.empty() ? "none refused" : flood.refusal);
}

// The station serves one-way calls to a binder one at a time, in order. A one-way CALLBACK_INFO
// makes it call the attacker's callback, which nobody in the attacker's process reads (it has no
// looper thread): the station's one-way queue for the binder stalls, and the flood behind it fills
// the station's one-way space. Closing the attacker's connection ends the stall.
Attack stationFlood() {
  Attack attack;
  attack.target = "station";
  attack.name = "one-way flood past the async space";
  attack.sent =
      "a one-way CALLBACK_INFO stalled on an unread callback, then "
      "setP2pAllowedWhenInfraStaDisabled(true) + 64 KiB, one-way, 16 per write";
  attack.expected =
      "BR_FAILED_REPLY once the space is full; two-way calls answered meanwhile; "
      "the taken calls served in order once the stall ends";
  attack.run = [](const AttackContext& context) {
    std::string problem;
    std::optional<Target> attacker = context.attacker(&problem);
    std::optional<Target> other = context.attacker(&problem);
    if (!attacker || !other) return notRun(problem);
    Finding registered = expectOk(registerMeskCallback(*attacker, ownCallback(newNodeId())));
    if (!registered.asExpected) return Finding{"registration: " + registered.cameBack, false};
    Parcel stall = doStringCommandRequest("CALLBACK_INFO", "");
    Response stalled = transact(*attacker->binder,
                                outgoing(attacker->station, kDoStringCommand, stall, TF_ONE_WAY));
    Parcel request = stationRequest().int32(1).zeros(kFloodPayload);
    Flood result = flood(*attacker, attacker->station, kSetP2pAllowed, request);
    bool othersAnswered = doIntCommand(*other, "HOSTILE", "peer", &problem) == 7;
    std::string text =
        "stall " + describe(stalled) + "; " + describe(result) +
        (othersAnswered ? "; another caller answered" : "; another caller: " + problem);
    attacker.reset();
    // Served after everything the flood got in.
    Parcel restore = stationRequest().int32(0);
    Response restored = sendOneWayWhenRoom(
        *other->binder, outgoing(other->station, kSetP2pAllowed, restore, TF_ONE_WAY));
    bool drained = restored.came == Came::kDelivered && drainStation(*other, &problem);
    text += drained ? "; drained in order" : "; not drained: " + problem;
    Finding cleared = expectOk(registerMeskCallback(*other, Parcel().nullBinder()));
    if (!cleared.asExpected) text += "; clearing the callback: " + cleared.cameBack;
    return Finding{text, stalled.came == Came::kDelivered && !result.refusal.empty() &&
                             othersAnswered && drained && cleared.asExpected};
  };
  return attack;
}

// A one-way registerForNotifications brings a callback that the attacker's process never reads
// (it has no looper thread). The registry asks a callback nothing, so this cannot stall its
// one-way queue: the flood behind it is served as it comes, or refused once the registry's
// one-way space is full.
Attack registryFlood() {
  Attack attack;
  attack.target = "registry";
  attack.name = "one-way flood past the async space";
  attack.sent =
      "a one-way registerForNotifications with an unread callback, then "
      "checkService(\"hostile.flood\") + 64 KiB, one-way, 16 per write";
  attack.expected =
      "the registry not stalled: the flood served as it comes, or BR_FAILED_REPLY once the space "
      "is full; two-way calls answered meanwhile";
  attack.run = [](const AttackContext& context) {
    std::string problem;
    std::optional<Target> attacker = context.attacker(&problem);
    std::optional<Target> other = context.attacker(&problem);
    if (!attacker || !other) return notRun(problem);
    Parcel stall = registryRequest().string("hostile.flood.watch");
    stall.binder(localBinderObject(newNodeId()), kStabilityVintf);
    Response stalled = transact(
        *attacker->binder, outgoing(kRegistryHandle, kRegisterForNotifications, stall, TF_ONE_WAY));
    Parcel request = registryRequest().string("hostile.flood").zeros(kFloodPayload);
    Flood result = flood(*attacker, kRegistryHandle, kCheckService, request);
    bool failed = false;
    std::optional<flat_binder_object> station =
        checkService(*other->binder, kStationName, &failed, &problem);
    bool othersAnswered = !failed && station.has_value();
    attacker.reset();
    return Finding{
        "stall " + describe(stalled) + "; " + describe(result) +
            (othersAnswered ? "; another caller answered" : "; another caller: " + problem),
        stalled.came == Came::kDelivered && othersAnswered};
  };
  return attack;
}

// Calls `request` without ever freeing a reply until the driver refuses one, then checks that
// another caller is still answered while every buffer is held.
Attack hoarder(Victim victim, std::string sent, uint32_t code, std::function<Parcel()> make) {
  Attack attack;
  attack.target = victim == Victim::kStation ? "station" : "registry";
  attack.name = "caller that never frees its buffers";
  attack.sent = std::move(sent);
  attack.expected =
      "answers until its 128 KiB space is full, then BR_FAILED_REPLY; others answered";
  attack.run = [=](const AttackContext& context) {
    std::string problem;
    std::optional<Target> hoarder = context.attacker(&problem, kHoardSpace);
    if (!hoarder) return notRun(problem);
    Parcel request = make();
    uint32_t handle = victim == Victim::kStation ? hoarder->station : kRegistryHandle;
    CallOptions keep;
    keep.keepBuffer = true;
    size_t answered = 0;
    Response response;
    for (size_t call = 0; call < kHoardLimit; ++call) {
      response = transact(*hoarder->binder, outgoing(handle, code, request), keep);
      if (response.came != Came::kReply) break;
      ++answered;
    }
    std::string text = std::to_string(answered) + " answered, then " + describe(response);
    std::optional<Target> other = context.attacker(&problem);
    bool othersAnswered = other && doIntCommand(*other, "HOSTILE", "peer", &problem) == 7;
    text += othersAnswered ? "; another caller answered" : "; another caller: " + problem;
    return Finding{text, answered > 0 && response.came == Came::kFailedReply && othersAnswered};
  };
  return attack;
}

// A request that fits the station's space whose answer does not fit the caller's: the driver
// refuses the reply, and the station must carry on.
Attack answerTooLarge() {
  Attack attack;
  attack.target = "station";
  attack.name = "answer larger than the caller's space";
  attack.sent = "doStringCommand(BIG, 200000 bytes) from a caller with 256 KiB of space";
  attack.expected = "BR_FAILED_REPLY; others answered";
  attack.run = [](const AttackContext& context) {
    std::string problem;
    std::optional<Target> attacker = context.attacker(&problem, kSmallSpace);
    if (!attacker) return notRun(problem);
    Parcel request = doStringCommandRequest("BIG", std::string(200000, 'b'));
    Finding finding = expectFailedReply(
        transact(*attacker->binder, outgoing(attacker->station, kDoStringCommand, request)));
    std::optional<Target> other = context.attacker(&problem);
    bool othersAnswered = other && doIntCommand(*other, "HOSTILE", "peer", &problem) == 7;
    finding.cameBack +=
        othersAnswered ? "; another caller answered" : "; another caller: " + problem;
    finding.asExpected = finding.asExpected && othersAnswered;
    return finding;
  };
  return attack;
}

}  // namespace

std::vector<Attack> floodAttacks() {
  return {
      stationFlood(),
      registryFlood(),
      hoarder(Victim::kStation, "doStringCommand(HOARD, 2000 bytes), reply buffers kept",
              kDoStringCommand,
              [] { return doStringCommandRequest("HOARD", std::string(2000, 'h')); }),
      hoarder(Victim::kRegistry, "checkService(\"hostile.hoard\"), reply buffers kept",
              kCheckService, [] { return registryRequest().string("hostile.hoard"); }),
      answerTooLarge(),
  };
}

}  // namespace hostile

// Requests that carry TF_STATUS_CODE, the flag of a reply that is a bare status: refused with
// STATUS_BAD_VALUE and never served (the station's state and the registry's names stay as they
// were).
#include "attack_helpers.h"

namespace hostile {

namespace {

// Only a bare status passes. A reply with an exception in its header would mean that the request
// had been unpacked and answered, which is what the flag must prevent.
Judge badValue() {
  return [](const Response& response) { return expectStatus(response, kBadValue); };
}

Parcel setP2pAllowed(bool allowed) { return stationRequest().int32(allowed ? 1 : 0); }

Attack oneWayStatusCode() {
  Attack attack;
  attack.target = "station";
  attack.name = "one-way request with TF_STATUS_CODE";
  attack.sent = "setP2pAllowedWhenInfraStaDisabled(true), one-way, flags TF_STATUS_CODE";
  attack.expected = "taken by the driver; not served (p2pAllowed stays false)";
  // A one-way call brings back no answer from the station, only the driver's word that it was
  // taken. Whether the request was served can be told only from the station's state afterwards.
  attack.run = withConnection([](const Target& attacker) {
    std::string problem;
    Parcel request = setP2pAllowed(true);
    Response response = transact(*attacker.binder, outgoing(attacker.station, kSetP2pAllowed,
                                                            request, TF_ONE_WAY | TF_STATUS_CODE));
    // If the driver did not take the request, an unchanged state would prove nothing, so the
    // attack ends here as failed.
    if (response.came != Came::kDelivered) return Finding{describe(response), false};
    // The state is checked after the station has served everything sent before.
    if (!drainStation(attacker, &problem)) return Finding{problem, false};
    std::optional<std::string> state = doStringCommand(attacker, "STATE", "", &problem);
    // A STATE command that fails leaves `state` empty. An empty optional never equals a string, so
    // the verdict is then a failure and the text shows the problem instead.
    return Finding{"delivered; then STATE \"" + state.value_or(problem) + "\"",
                   state == kCleanStationState};
  });
  return attack;
}

Attack addServiceStatusCode() {
  Attack attack;
  attack.target = "registry";
  attack.name = "addService with TF_STATUS_CODE";
  attack.sent = "addService(\"hostile.status.code\", own binder), flags TF_STATUS_CODE";
  attack.expected = "STATUS_BAD_VALUE; the name stays unknown";
  attack.run = withConnection([](const Target& attacker) {
    std::string problem;
    Parcel request = registryRequest().string("hostile.status.code");
    // The arguments are laid out as in the addService requests of attacks_registry.cc that are
    // expected to succeed, which leaves the flag as the only reason to refuse.
    request.binder(localBinderObject(newNodeId()), kStabilityVintf).int32(0).int32(8);
    Finding finding = expectStatus(
        transact(*attacker.binder, outgoing(kRegistryHandle, kAddService, request, TF_STATUS_CODE)),
        kBadValue);
    // The status alone does not show that nothing was done before the refusal, so the name is
    // looked up as well.
    bool failed = false;
    std::optional<flat_binder_object> found =
        checkService(*attacker.binder, "hostile.status.code", &failed, &problem);
    // A failed lookup cannot show that the name is absent, so it fails the attack just as a
    // registered name does.
    if (failed || found) {
      finding.cameBack += failed ? "; checkService: " + problem : "; the name was registered";
      finding.asExpected = false;
    }
    return finding;
  });
  return attack;
}

}  // namespace

// For the two-way attacks the judge sees the reply and nothing else. That the state change had no
// effect is left to the health check that main.cc runs after each attack, which reports a changed
// STATE and puts it back.
std::vector<Attack> statusCodeAttacks() {
  return {
      singleRequest(
          Victim::kStation, "two-way request with TF_STATUS_CODE",
          "doIntCommand(HOSTILE, peer), flags TF_STATUS_CODE", "STATUS_BAD_VALUE", kDoIntCommand,
          [] { return doIntCommandRequest("HOSTILE", "peer"); }, badValue(), TF_STATUS_CODE),
      singleRequest(
          Victim::kStation, "state change with TF_STATUS_CODE",
          "setP2pAllowedWhenInfraStaDisabled(true), two-way, flags TF_STATUS_CODE",
          "STATUS_BAD_VALUE; p2pAllowed stays false", kSetP2pAllowed,
          [] { return setP2pAllowed(true); }, badValue(), TF_STATUS_CODE),
      oneWayStatusCode(),
      singleRequest(
          Victim::kRegistry, "checkService with TF_STATUS_CODE",
          "checkService(station), flags TF_STATUS_CODE", "STATUS_BAD_VALUE", kCheckService,
          [] { return registryRequest().string(kStationName); }, badValue(), TF_STATUS_CODE),
      addServiceStatusCode(),
  };
}

}  // namespace hostile

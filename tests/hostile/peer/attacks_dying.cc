// Callers that die mid-call: killed while the registry holds their getService, while the station
// is calling back into them, after registering a service, with many threads blocked at once, and
// with reply buffers and handles they never gave back. The services must carry on, and the
// registry must forget the dead caller's service.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "attack_helpers.h"

namespace hostile {

namespace {

constexpr int kReadyTimeoutMs = 20000;
// More than the registry's threads, so that some calls wait in the driver's queue.
constexpr int kBlockedThreads = 20;

// In a child: a connection of its own, or exit.
Target childTarget() {
  std::string problem;
  std::optional<Target> target = connect(&problem);
  if (!target) ::_exit(3);
  return std::move(*target);
}

// Sends a getService for a name nobody registers and says it is ready once the driver has it.
void blockInGetService(const std::function<void()>& ready) {
  std::string problem;
  std::unique_ptr<RawBinder> binder = RawBinder::open(&problem);
  if (binder == nullptr) ::_exit(3);
  Parcel request = registryRequest().string("hostile.never.registered");
  sendWithoutWaiting(*binder, outgoing(kRegistryHandle, kGetService, request));
  ready();
  ::pause();
}

Attack killedInGetService() {
  Attack attack;
  attack.target = "registry";
  attack.name = "caller killed in a waiting getService";
  attack.sent = "getService(\"hostile.never.registered\"), SIGKILL while the registry waits";
  attack.expected = "the registry answers others";
  attack.run = [](const AttackContext&) {
    ChildProcess child(blockInGetService);
    if (!child.waitReady(kReadyTimeoutMs)) return Finding{"the child never sent its call", false};
    // Gives the registry the moment it needs to start waiting for the name.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Finding{"child " + child.kill(), true};
  };
  return attack;
}

Attack manyKilledInGetService() {
  Attack attack;
  attack.target = "registry";
  attack.name = "20 callers killed at once";
  attack.sent = "20 threads of one process in getService(missing name), SIGKILL";
  attack.expected = "the registry answers others once its waits end";
  attack.run = [](const AttackContext&) {
    ChildProcess child([](const std::function<void()>& ready) {
      std::string problem;
      std::unique_ptr<RawBinder> binder = RawBinder::open(&problem);
      if (binder == nullptr) ::_exit(3);
      Parcel request = registryRequest().string("hostile.never.registered");
      std::atomic<int> sent{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < kBlockedThreads; ++i) {
        threads.emplace_back([&] {
          sendWithoutWaiting(*binder, outgoing(kRegistryHandle, kGetService, request));
          ++sent;
          ::pause();
        });
      }
      while (sent < kBlockedThreads) std::this_thread::yield();
      ready();
      ::pause();
    });
    if (!child.waitReady(kReadyTimeoutMs)) return Finding{"the child never started", false};
    return Finding{"child " + child.kill(), true};
  };
  return attack;
}

Attack killedInCallback() {
  Attack attack;
  attack.target = "station";
  attack.name = "caller killed while called back";
  attack.sent =
      "registerMeskCallback(own binder), CALLBACK_INFO, SIGKILL when the station's call arrives; "
      "then EVENT";
  attack.expected = "EVENT finds the callback dead (failed(...DEAD_OBJECT...)) and drops it";
  attack.run = [](const AttackContext& context) {
    ChildProcess child([](const std::function<void()>& ready) {
      Target target = childTarget();
      if (!expectOk(registerMeskCallback(target, ownCallback(newNodeId()))).asExpected) ::_exit(4);
      Parcel request = doStringCommandRequest("CALLBACK_INFO", "");
      CallOptions options;
      options.serve = callbackServer([&](const Incoming& incoming) -> std::optional<Answer> {
        if (incoming.tr.code != kGetInterfaceVersion) return std::nullopt;
        ready();
        ::pause();
        return std::nullopt;
      });
      transact(*target.binder, outgoing(target.station, kDoStringCommand, request), options);
      ::_exit(5);
    });
    if (!child.waitReady(kReadyTimeoutMs)) return Finding{"the station never called back", false};
    std::string killed = child.kill();
    std::string problem;
    std::optional<Target> attacker = context.attacker(&problem);
    if (!attacker) return notRun(problem);
    std::optional<std::string> events = doStringCommand(*attacker, "EVENT", "x", &problem);
    std::string shown = events.value_or(problem);
    bool dropped = events && events->rfind("onPowerValueDetected=failed(", 0) == 0 &&
                   events->find("DEAD_OBJECT") != std::string::npos &&
                   events->find("onCommonEvents=none onP2pStateChanged=none") != std::string::npos;
    return Finding{"child " + killed + "; EVENT \"" + shown + "\"", dropped};
  };
  return attack;
}

Attack killedAfterAddService() {
  Attack attack;
  attack.target = "registry";
  attack.name = "service killed after registering";
  attack.sent = "addService(\"hostile.dies\", own binder), then SIGKILL";
  attack.expected = "checkService(\"hostile.dies\") is null again";
  attack.run = [](const AttackContext& context) {
    ChildProcess child([](const std::function<void()>& ready) {
      std::string problem;
      std::unique_ptr<RawBinder> binder = RawBinder::open(&problem);
      if (binder == nullptr) ::_exit(3);
      Parcel request = registryRequest().string("hostile.dies");
      request.binder(localBinderObject(newNodeId()), kStabilityVintf).int32(0).int32(8);
      if (!expectOk(transact(*binder, outgoing(kRegistryHandle, kAddService, request)))
               .asExpected) {
        ::_exit(4);
      }
      ready();
      ::pause();
    });
    if (!child.waitReady(kReadyTimeoutMs)) return Finding{"the child could not register", false};
    std::string problem;
    std::optional<Target> attacker = context.attacker(&problem);
    if (!attacker) return notRun(problem);
    bool failed = false;
    std::optional<flat_binder_object> before =
        checkService(*attacker->binder, "hostile.dies", &failed, &problem);
    std::string killed = child.kill();
    // The registry hears of the death through the driver, a moment later.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<flat_binder_object> after = before;
    while (after && !failed && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      after = checkService(*attacker->binder, "hostile.dies", &failed, &problem);
    }
    std::string text = std::string(before ? "registered" : "not registered") + "; child " + killed +
                       "; then " +
                       (failed  ? problem
                        : after ? "still listed"
                                : "null");
    return Finding{text, before && !failed && !after};
  };
  return attack;
}

Attack killedHoldingBuffers() {
  Attack attack;
  attack.target = "both";
  attack.name = "caller killed holding buffers and handles";
  attack.sent = "100 doIntCommand and checkService calls, replies and handles kept, SIGKILL";
  attack.expected = "both answer others";
  attack.run = [](const AttackContext&) {
    ChildProcess child([](const std::function<void()>& ready) {
      Target target = childTarget();
      CallOptions keep;
      keep.keepBuffer = true;
      Parcel call = doIntCommandRequest("HOSTILE", "peer");
      Parcel check = registryRequest().string(kStationName);
      for (int i = 0; i < 50; ++i) {
        transact(*target.binder, outgoing(target.station, kDoIntCommand, call), keep);
        Response found =
            transact(*target.binder, outgoing(kRegistryHandle, kCheckService, check), keep);
        acquireHandle(*target.binder, target.station);
        (void)found;
      }
      ready();
      ::pause();
    });
    if (!child.waitReady(kReadyTimeoutMs)) return Finding{"the child never got its answers", false};
    return Finding{"child " + child.kill(), true};
  };
  return attack;
}

}  // namespace

std::vector<Attack> dyingCallerAttacks() {
  return {
      killedInGetService(),    manyKilledInGetService(), killedInCallback(),
      killedAfterAddService(), killedHoldingBuffers(),
  };
}

}  // namespace hostile

// Callers that die mid-call: killed while the registry or the station is calling back into them
// (many threads at once, too), after registering a service, and with reply buffers and handles
// they never gave back. The services must carry on, and the registry must forget the dead
// caller's service.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "attack_helpers.h"

namespace hostile {

namespace {

constexpr int kReadyTimeoutMs = 20000;
// More than the registry's threads (15).
constexpr int kBlockedThreads = 20;
constexpr int kOthersTimeoutMs = 2000;

// In a child: a connection of its own, or exit.
Target childTarget() {
  std::string problem;
  std::optional<Target> target = connect(&problem);
  if (!target) ::_exit(3);
  return std::move(*target);
}

// registerForNotifications with a callback of this process: the registry asks the callback for
// its interface before it answers, on the calling thread. `arrived` runs when that question
// comes, and never returns.
void watchAndHang(RawBinder& binder, const std::function<void()>& arrived) {
  Parcel request = registryRequest().string("hostile.watched.by.the.dead");
  request.binder(localBinderObject(newNodeId()), kStabilityVintf);
  CallOptions options;
  options.serve = [&](const Incoming&) -> Answer {
    arrived();
    for (;;) ::pause();
  };
  transact(binder, outgoing(kRegistryHandle, kRegisterForNotifications, request), options);
  ::_exit(5);
}

Attack killedWhileRegistryCallsBack() {
  Attack attack;
  attack.target = "registry";
  attack.name = "caller killed while the registry calls back";
  attack.sent =
      "registerForNotifications(own callback); SIGKILL when the registry asks the callback for "
      "its interface";
  attack.expected = "the registry answers others";
  attack.run = [](const AttackContext&) {
    ChildProcess child([](const std::function<void()>& ready) {
      std::string problem;
      std::unique_ptr<RawBinder> binder = RawBinder::open(&problem);
      if (binder == nullptr) ::_exit(3);
      watchAndHang(*binder, ready);
    });
    if (!child.waitReady(kReadyTimeoutMs)) return Finding{"the registry never called back", false};
    return Finding{"child " + child.kill(), true};
  };
  return attack;
}

// Every registry thread ends up waiting for a caller that does not answer; the registry answers
// nobody else until the caller dies. What others saw meanwhile is reported, not judged.
Attack manyKilledWhileRegistryCallsBack() {
  Attack attack;
  attack.target = "registry";
  attack.name = "20 callers held by the registry, killed at once";
  attack.sent =
      "20 threads of one process in registerForNotifications whose callback never "
      "answers; checkService from another caller; SIGKILL";
  attack.expected = "the registry answers others once the process is gone";
  attack.run = [](const AttackContext&) {
    ChildProcess child([](const std::function<void()>& ready) {
      std::string problem;
      std::unique_ptr<RawBinder> binder = RawBinder::open(&problem);
      if (binder == nullptr) ::_exit(3);
      std::atomic<int> held{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < kBlockedThreads; ++i) {
        threads.emplace_back([&] { watchAndHang(*binder, [&] { ++held; }); });
      }
      // Some calls wait in the driver for a registry thread that never comes free.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (held < 15 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ready();
      for (;;) ::pause();
    });
    if (!child.waitReady(kReadyTimeoutMs)) return Finding{"the child never started", false};
    std::string problem;
    std::unique_ptr<RawBinder> other = RawBinder::open(&problem);
    std::string meanwhile = problem;
    if (other) {
      Parcel request = registryRequest().string(kStationName);
      CallOptions options;
      options.timeoutMs = kOthersTimeoutMs;
      Response response =
          transact(*other, outgoing(kRegistryHandle, kCheckService, request), options);
      meanwhile = response.came == Came::kReply ? "answered" : describe(response);
    }
    std::string killed = child.kill();
    // `other` may hold a late answer; it goes with its connection.
    return Finding{"another caller meanwhile: " + meanwhile + "; child " + killed, true};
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
      killedWhileRegistryCallsBack(),
      manyKilledWhileRegistryCallsBack(),
      killedInCallback(),
      killedAfterAddService(),
      killedHoldingBuffers(),
  };
}

}  // namespace hostile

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

// Upper bound on a child's set-up. Each attack here waits this long for ready() before it goes on,
// so a child that exits early or hangs in set-up shows up as a failed wait.
constexpr int kReadyTimeoutMs = 20000;
// More than the registry's threads (15).
constexpr int kBlockedThreads = 20;
// A tenth of kReadyTimeoutMs, so an uninvolved caller must be served promptly. If deaf callbacks
// held the registry's threads, its lookup would run out of time instead of just being slow.
constexpr int kOthersTimeoutMs = 2000;

// In a child: a connection of its own, or exit.
Target childTarget() {
  // A child reports trouble only by its exit code: 3 for no connection, 4 for a set-up call that
  // was not answered as expected, 5 for a call that came back when it should have hung. Since
  // ready() is not reached in these cases, the parent takes its failure path. ::_exit ends the
  // process without running atexit handlers or static destructors.
  std::string problem;
  std::optional<Target> target = connect(&problem);
  if (!target) ::_exit(3);
  return std::move(*target);
}

// registerForNotifications with a callback of this process that never answers anything sent to
// it: the registry must answer without asking the callback what it is (a question that would
// hold its thread for as long as this process lives). True when the answer came, ok.
bool watchWithDeafCallback(RawBinder& binder, bool oneWay) {
  Parcel request = registryRequest().string("hostile.watched.by.the.deaf");
  // Each call makes a node of its own, so the registrations made by several threads at once bring
  // distinct callbacks and not one binder registered many times.
  request.binder(localBinderObject(newNodeId()), kStabilityVintf);
  CallOptions options;
  options.serve = [](const Incoming&) -> Answer {
    // Whatever reaches this handler never gets an answer. The loop is needed because pause()
    // returns once a signal handler has run.
    for (;;) ::pause();
  };
  Response response = transact(
      binder,
      outgoing(kRegistryHandle, kRegisterForNotifications, request, oneWay ? TF_ONE_WAY : 0),
      options);
  // A one-way call has no reply to judge, so delivery by the driver is all that can be checked.
  // The two-way form must come back with a good status.
  return oneWay ? response.came == Came::kDelivered : expectOk(response).asExpected;
}

Attack deafCallbackRegistered() {
  Attack attack;
  attack.target = "registry";
  attack.name = "registration whose callback never answers";
  attack.sent = "registerForNotifications(own callback that answers nothing), two-way";
  attack.expected = "EX_NONE at once (the callback is not asked anything); others answered";
  attack.run = [](const AttackContext&) {
    ChildProcess child([](const std::function<void()>& ready) {
      std::string problem;
      std::unique_ptr<RawBinder> binder = RawBinder::open(&problem);
      if (binder == nullptr) ::_exit(3);
      if (!watchWithDeafCallback(*binder, /*oneWay=*/false)) ::_exit(4);
      ready();
      // The child stays alive with its callback registered until the parent kills it. Returning
      // here would end the process early and turn a deaf callback into a dead one.
      for (;;) ::pause();
    });
    if (!child.waitReady(kReadyTimeoutMs)) {
      // The child is killed on this path too, so no failed attempt leaves a process behind, and
      // what kill() returns goes into the finding.
      return Finding{"the registration was not answered (child " + child.kill() + ")", false};
    }
    return Finding{"EX_NONE; child " + child.kill(), true};
  };
  return attack;
}

// More registrations with deaf callbacks than the registry has threads, two-way and one-way, from
// one process at once: every one is answered, and others are answered meanwhile.
Attack manyDeafCallbacksRegistered() {
  Attack attack;
  attack.target = "registry";
  attack.name = "20 registrations whose callbacks never answer";
  attack.sent =
      "20 threads of one process in registerForNotifications (10 two-way, 10 one-way) with "
      "callbacks that answer nothing; checkService from another caller";
  attack.expected = "all 20 answered; the other caller answered meanwhile";
  attack.run = [](const AttackContext&) {
    ChildProcess child([](const std::function<void()>& ready) {
      std::string problem;
      std::unique_ptr<RawBinder> binder = RawBinder::open(&problem);
      if (binder == nullptr) ::_exit(3);
      // Atomic because all the threads add to it. It is compared only after the joins, when no
      // thread can still change it.
      std::atomic<int> answered{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < kBlockedThreads; ++i) {
        threads.emplace_back([&, i] {
          // Even i goes two-way and odd i one-way, so i = 0 to 19 gives ten of each. i is captured
          // by value because the loop goes on changing it; the rest is captured by reference and
          // outlives the threads thanks to the joins below.
          if (watchWithDeafCallback(*binder, /*oneWay=*/i % 2 == 1)) ++answered;
        });
      }
      // One registration that never returns keeps its thread, and with it this join, waiting.
      // ready() is then not called, and the parent sees the timeout.
      for (std::thread& thread : threads) thread.join();
      if (answered != kBlockedThreads) ::_exit(4);
      ready();
      for (;;) ::pause();
    });
    // A failed wait does not end the attack. The other caller is still tried, so the finding tells
    // whether only the child's calls were stuck or the registry as a whole.
    bool allAnswered = child.waitReady(kReadyTimeoutMs);
    std::string problem;
    std::unique_ptr<RawBinder> other = RawBinder::open(&problem);
    // Starts as the error from open(), which is what the finding shows if there is no second
    // connection to ask with.
    std::string meanwhile = problem;
    bool otherAnswered = false;
    if (other) {
      Parcel request = registryRequest().string(kStationName);
      CallOptions options;
      options.timeoutMs = kOthersTimeoutMs;
      Response response =
          transact(*other, outgoing(kRegistryHandle, kCheckService, request), options);
      // Any reply counts, whatever it holds: the question is only whether a thread was free to
      // answer within the two seconds.
      otherAnswered = response.came == Came::kReply;
      meanwhile = otherAnswered ? "answered" : describe(response);
    }
    // Killed only after the other caller's lookup, so that the lookup ran while the deaf callbacks
    // still belonged to a living process.
    std::string killed = child.kill();
    return Finding{std::string(allAnswered ? "all 20 answered" : "not all answered") +
                       "; another caller: " + meanwhile + "; child " + killed,
                   allAnswered && otherAnswered};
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
        // The version query is the trigger, as it shows that the station is now calling this
        // process. ready() is called from inside the handler, so the kill lands while the station
        // still waits for this answer.
        if (incoming.tr.code != kGetInterfaceVersion) return std::nullopt;
        ready();
        ::pause();
        return std::nullopt;
      });
      // This call is not meant to return: the handler above hangs while the station's answer
      // depends on it. If it does return, the child exits with 5.
      transact(*target.binder, outgoing(target.station, kDoStringCommand, request), options);
      ::_exit(5);
    });
    if (!child.waitReady(kReadyTimeoutMs)) return Finding{"the station never called back", false};
    // The kill must come before EVENT, which needs the registered callback to be dead already.
    // EVENT is then sent over a new connection, as the child's went with it.
    std::string killed = child.kill();
    std::string problem;
    std::optional<Target> attacker = context.attacker(&problem);
    if (!attacker) return notRun(problem);
    std::optional<std::string> events = doStringCommand(*attacker, "EVENT", "x", &problem);
    std::string shown = events.value_or(problem);
    // rfind with position 0 is a prefix test. "onPowerValueDetected=failed(DEAD_OBJECT)
    // onCommonEvents=none onP2pStateChanged=none" passes: the first event meets the dead callback,
    // and the two after it find none, which shows that it was dropped at the first failure.
    // Another "failed(" in place of a "none" would not pass.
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
    // Looked up while the child is still alive. Without this, a null after the kill could just as
    // well mean that the name was never registered.
    std::optional<flat_binder_object> before =
        checkService(*attacker->binder, "hostile.dies", &failed, &problem);
    std::string killed = child.kill();
    // The registry hears of the death through the driver, a moment later.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<flat_binder_object> after = before;
    // Asks again every 20 ms for up to ten seconds, and stops early on a null answer or a failed
    // lookup. If the name was not listed before the kill, the loop is skipped and the finding
    // fails on `before`.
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
      // 50 rounds of two calls make the 100 calls, and with keepBuffer set no reply buffer is
      // given back. Each round also takes another reference on the station's handle, so the driver
      // has both buffers and references to clean up when the process dies.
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

// An attack takes part only if it is listed here. Each entry builds a description and a run
// function; no child starts until run is called.
std::vector<Attack> dyingCallerAttacks() {
  return {
      deafCallbackRegistered(), manyDeafCallbacksRegistered(), killedInCallback(),
      killedAfterAddService(),  killedHoldingBuffers(),
  };
}

}  // namespace hostile

// 64 callers at once, each on a connection of its own, mixing malformed requests with normal
// calls whose answers depend on the caller and the round: every malformed request is refused as
// when it comes alone and every normal call is answered right.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "attack_helpers.h"

namespace hostile {

namespace {

constexpr int kCallers = 64;
constexpr int kRounds = 10;

// One malformed request of the mix and how it must be answered.
struct Malformed {
  Victim victim;
  uint32_t code;
  uint32_t flags;
  std::function<Parcel()> make;
  std::function<Finding(const Response&)> judge;
};

// Builds the kinds of malformed request that the callers rotate through. Each entry carries its
// own judge, so a refusal of the wrong kind counts as a fault, not just a request that was let
// through.
std::vector<Malformed> mix() {
  return {
      {Victim::kStation, kDoIntCommand, 0, [] { return Parcel(); },
       [](const Response& r) { return expectStatus(r, kBadType); }},
      {Victim::kRegistry, kCheckService, 0,
       [] { return Parcel().token(kStationDescriptor).string(kStationName); },
       [](const Response& r) { return expectStatus(r, kBadType); }},
      {Victim::kStation, kDoIntCommand, 0,
       [] { return stationRequest().stringUnits(INT32_MAX, u"abc").string("x"); },
       [](const Response& r) { return expectRefusal(r); }},
      {Victim::kStation, kDoIntCommand, TF_STATUS_CODE,
       [] { return doIntCommandRequest("HOSTILE", "peer"); },
       [](const Response& r) { return expectStatus(r, kBadValue); }},
      {Victim::kStation, 100, 0, [] { return stationRequest(); },
       [](const Response& r) { return expectStatus(r, kUnknownTransaction); }},
      {Victim::kRegistry, kCheckService, 0, [] { return registryRequest().string(""); },
       [](const Response& r) { return expectException(r, -3); }},
  };
}

// Results shared by all caller threads: the counters are atomic, while `faults` is guarded by
// `mutex` until the threads are joined.
struct Tally {
  std::atomic<int> refusedRight{0};
  std::atomic<int> answeredRight{0};
  std::mutex mutex;
  std::vector<std::string> faults;  // the first few, for the report

  void fault(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    // Faults past the third are dropped, so faultCount() tells none from some but is not a total.
    if (faults.size() < 3) faults.push_back(what);
  }
  size_t faultCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return faults.size();
  }
};

void caller(int id, const AttackContext& context, const std::vector<Malformed>& requests,
            Tally* tally, std::atomic<int>* waiting) {
  std::string problem;
  // Connecting comes before the start barrier, so that slow setup does not spread the calls out. A
  // caller without a connection still counts itself down below, since the others would otherwise
  // spin forever.
  std::optional<Target> target = context.attacker(&problem);
  // Everyone starts together, so that the calls overlap.
  --*waiting;
  while (*waiting > 0) std::this_thread::yield();
  if (!target) return tally->fault("caller " + std::to_string(id) + ": " + problem);
  for (int round = 0; round < kRounds; ++round) {
    // Neighbouring callers send different kinds in the same round. Caller 1 starts at entry 1 and,
    // with 6 kinds and 10 rounds, passes through every kind at least once.
    const Malformed& bad = requests[static_cast<size_t>(id + round) % requests.size()];
    Parcel parcel = bad.make();
    uint32_t handle = bad.victim == Victim::kStation ? target->station : kRegistryHandle;
    Finding finding =
        bad.judge(transact(*target->binder, outgoing(handle, bad.code, parcel, bad.flags)));
    if (finding.asExpected) {
      ++tally->refusedRight;
    } else {
      tally->fault("malformed: " + finding.cameBack);
    }
    // Caller 7 in round 3 sends "C7rrr" with argument "3" and must get length 5 and echo
    // "C7rrr:3". The growing tail changes the length each round, so an answer from another round
    // does not pass.
    std::string command = "C" + std::to_string(id) + std::string(static_cast<size_t>(round), 'r');
    std::string argument = std::to_string(round);
    std::optional<int32_t> length = doIntCommand(*target, command, argument, &problem);
    std::optional<std::string> echo = doStringCommand(*target, command, argument, &problem);
    // An empty optional never equals a value, so a call that failed lands in the fault branch,
    // where `problem` is reported instead of "wrong answer".
    if (length == static_cast<int32_t>(command.size()) && echo == command + ":" + argument) {
      ++tally->answeredRight;
    } else {
      tally->fault("normal call " + command + ": " + (length && echo ? "wrong answer" : problem));
    }
  }
}

Attack concurrentCallers() {
  Attack attack;
  attack.target = "both";
  attack.name = "64 concurrent callers";
  attack.sent =
      "64 connections x 10 rounds: a malformed request (6 kinds), then doIntCommand and "
      "doStringCommand with per-caller arguments";
  attack.expected = "every malformed request refused as alone, every answer right";
  attack.run = [](const AttackContext& context) {
    std::vector<Malformed> requests = mix();
    Tally tally;
    // Must equal the number of threads started below, as each caller counts it down once and waits
    // for zero.
    std::atomic<int> waiting{kCallers};
    std::vector<std::thread> threads;
    for (int id = 0; id < kCallers; ++id) {
      // std::thread copies its arguments, hence std::cref. The threads use locals of this lambda,
      // which stay valid because every thread is joined before it returns.
      threads.emplace_back(caller, id, std::cref(context), std::cref(requests), &tally, &waiting);
    }
    for (std::thread& thread : threads) thread.join();
    std::string text = std::to_string(tally.refusedRight) + "/" +
                       std::to_string(kCallers * kRounds) + " refused right, " +
                       std::to_string(tally.answeredRight) + "/" +
                       std::to_string(kCallers * kRounds) + " rounds answered right";
    for (const std::string& fault : tally.faults) text += "; " + fault;
    // Both counters must reach 64 * 10 = 640. A caller that got no connection adds one fault and
    // leaves each counter 10 short, so the text shows at most 630/640.
    return Finding{text, tally.faultCount() == 0 && tally.refusedRight == kCallers * kRounds &&
                             tally.answeredRight == kCallers * kRounds};
  };
  return attack;
}

}  // namespace

std::vector<Attack> concurrentAttacks() { return {concurrentCallers()}; }

}  // namespace hostile

// mesk-hostile-peer: attacks the service registry and the reference station service with
// malformed transactions over raw binder ioctls and checks after each attack that both still
// answer normal calls correctly and hold no more descriptors than before. Prints the table of
// attacks (Markdown) and exits 1 if any attack got a wrong answer or left a service unwell.
//
// Usage: mesk-hostile-peer --registry-pid PID --station-pid PID [--only TEXT]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "attack.h"
#include "attack_helpers.h"
#include "process_stats.h"
#include "report.h"

namespace {

using namespace hostile;

struct Options {
  pid_t registry = 0;
  pid_t station = 0;
  std::string only;  // runs only the attacks whose name holds this text
};

int usage() {
  std::fprintf(stderr,
               "usage: mesk-hostile-peer --registry-pid PID --station-pid PID [--only TEXT]\n");
  return 2;
}

bool parse(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--registry-pid") == 0) {
      options->registry = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--station-pid") == 0) {
      options->station = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--only") == 0) {
      options->only = argv[i + 1];
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && options->registry > 0 && options->station > 0;
}

// The services may still be starting: the station is published a moment after its process runs.
std::optional<Target> connectObserver(std::string* problem) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::optional<Target> observer = connect(problem);
    if (observer || std::chrono::steady_clock::now() >= deadline) return observer;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::vector<Attack> allAttacks() {
  std::vector<Attack> attacks;
  for (auto kind :
       {tokenAttacks, countAttacks, offsetAttacks, objectAttacks, statusCodeAttacks,
        registryAttacks, callbackAttacks, floodAttacks, dyingCallerAttacks, concurrentAttacks}) {
    for (Attack& attack : kind()) attacks.push_back(std::move(attack));
  }
  return attacks;
}

// The health check after an attack, putting the station's state back if the attack changed it,
// so that the next attack starts clean.
std::string healthAfter(const Target& observer, const Victims& victims) {
  std::string problem = checkHealth(observer, victims);
  if (problem.rfind("station: STATE", 0) == 0) {
    std::string why;
    if (!restoreStation(observer, &why)) problem += "; restoring failed: " + why;
  }
  return problem.empty() ? "healthy" : problem;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) return usage();
  // A callback or call that ends because its peer died must not end this program.
  ::signal(SIGPIPE, SIG_IGN);

  std::string problem;
  std::optional<Target> observer = connectObserver(&problem);
  if (!observer) {
    std::fprintf(stderr, "mesk-hostile-peer: %s\n", problem.c_str());
    return 1;
  }
  Victims victims{options.registry, options.station, 0, 0};
  // Counted after a first round of normal calls, once both services have set up what they keep.
  (void)checkHealth(*observer, victims);
  if (!takeBaseline(&victims, &problem)) {
    std::fprintf(stderr, "mesk-hostile-peer: %s\n", problem.c_str());
    return 1;
  }
  const std::string health = checkHealth(*observer, victims);
  if (!health.empty()) {
    std::fprintf(stderr, "mesk-hostile-peer: unwell before any attack: %s\n", health.c_str());
    return 1;
  }
  std::printf("hostile peer: registry pid %d (%zu fds), station pid %d (%zu fds)\n",
              victims.registry, victims.registryFds, victims.station, victims.stationFds);

  AttackContext context(victims);
  Report report;
  for (Attack& attack : allAttacks()) {
    if (!options.only.empty() && attack.name.find(options.only) == std::string::npos) continue;
    Finding finding = attack.run(context);
    std::string after = healthAfter(*observer, victims);
    report.add(Row{attack.target, attack.name, attack.sent, attack.expected, finding.cameBack,
                   after, finding.asExpected && after == "healthy"});
    if (!isRunning(victims.registry) || !isRunning(victims.station)) {
      std::printf("hostile peer: a service died; the remaining attacks are not run\n");
      break;
    }
  }
  report.print(stdout);
  std::printf(
      "hostile peer: resident memory after the attacks: registry %zu KiB, station %zu KiB\n",
      residentKib(victims.registry), residentKib(victims.station));
  return report.failures() == 0 ? 0 : 1;
}

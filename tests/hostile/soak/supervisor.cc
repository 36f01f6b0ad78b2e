#include "supervisor.h"

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_manager.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "caller_report.h"
#include "process_stats.h"
#include "reference_answers.h"
#include "reference_service.h"
#include "spawn.h"

namespace soak {

namespace {

using aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantStaIface;
using Clock = std::chrono::steady_clock;

constexpr int kPublishTimeoutMs = 20000;
// The registry hears of a death from the driver; it must let go of the name within this.
constexpr int kDropTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 30000;
// How much a process's memory may grow between its warm counts and its end. The warm counts come
// once every path (calls, -32, fetching again) has run. The allocator's bytes in use (callers
// only, counted by the process itself) move only by the parcels of the calls in flight at the
// moment of counting, some 60 KiB here; a leak of 20 bytes per call over a 30 s run (about 25,000
// calls a process) passes the limit. Resident memory moves by more (arenas, pages of stacks and
// libraries touched late: up to 1.5 MiB in runs here), so its limit only catches gross growth.
constexpr size_t kHeapToleranceKib = 256;
constexpr size_t kRssToleranceKib = 4096;

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string stationName() { return mesk_tools::staServiceName(mesk_tools::kDefaultInstance); }
std::string p2pName() { return mesk_tools::p2pServiceName(mesk_tools::kDefaultInstance); }

bool isRegistered(const std::string& name) {
  ndk::SpAIBinder binder(AServiceManager_checkService(name.c_str()));
  return binder.get() != nullptr;
}

// Polls until the registry knows both names (`present`) or neither; the time it took, or -1.
int64_t waitForNames(bool present, int timeoutMs) {
  Clock::time_point start = Clock::now();
  while (msSince(start) < timeoutMs) {
    bool station = isRegistered(stationName());
    bool p2p = isRegistered(p2pName());
    if (station == present && p2p == present) return msSince(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

struct Range {
  int64_t low = -1, high = -1;
  void add(int64_t value) {
    low = low < 0 ? value : std::min(low, value);
    high = std::max(high, value);
  }
  std::string text() const {
    return low < 0 ? "-" : std::to_string(low) + ".." + std::to_string(high);
  }
};

struct Counts {
  size_t fds = 0;
  size_t rssKib = 0;
  size_t heapKib = 0;  // 0: not known (a process other than a caller)
  static Counts of(pid_t pid) {
    return Counts{hostile::fdCount(pid), hostile::residentKib(pid), 0};
  }
};

std::string change(const char* what, size_t warm, size_t end, const char* unit) {
  return std::string(what) + " " + std::to_string(warm) + "->" + std::to_string(end) + unit;
}

// "fds 5->5, RSS 8120->8164 KiB, heap 310->312 KiB"; false when the descriptors changed or memory
// grew more than it may.
bool flat(const Counts& warm, const Counts& end, std::string* text) {
  *text =
      change("fds", warm.fds, end.fds, "") + ", " + change("RSS", warm.rssKib, end.rssKib, " KiB");
  bool heapFlat = true;
  if (warm.heapKib != 0) {
    *text += ", " + change("heap", warm.heapKib, end.heapKib, " KiB");
    heapFlat = end.heapKib <= warm.heapKib + kHeapToleranceKib;
  }
  return warm.fds == end.fds && end.rssKib <= warm.rssKib + kRssToleranceKib && heapFlat;
}

class Supervisor {
 public:
  explicit Supervisor(const SupervisorOptions& options) : mOptions(options) {}

  int run() {
    std::printf("soak: %d callers in %d processes, %s\n", mOptions.callers, mOptions.processes,
                faults() ? ("the station killed and restarted every " +
                            std::to_string(mOptions.killEveryMs) + " ms for " +
                            std::to_string(mOptions.seconds) + " s")
                               .c_str()
                         : "no faults");
    std::fflush(stdout);
    if (!startService() || !startCallers()) return finish();
    Clock::time_point start = Clock::now();
    bool warm = false;
    while (mProblems.empty() && !callersDone(start)) {
      if (!warm && warmTime(start)) {
        warm = true;
        takeWarmCounts();
      }
      if (faults() && msSince(mLastStart) >= mOptions.killEveryMs &&
          msSince(start) + mOptions.killEveryMs / 2 < mOptions.seconds * 1000) {
        if (!restartService()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!warm) takeWarmCounts();
    stopCallers();
    checkEnd();
    return finish();
  }

 private:
  bool faults() const { return mOptions.killEveryMs > 0; }

  // Every path has run once the station has been restarted twice; without faults, after a tenth
  // of the run.
  bool warmTime(Clock::time_point start) const {
    if (faults()) return mRestarts >= 2;
    return msSince(start) >= mOptions.seconds * 100;
  }

  bool callersDone(Clock::time_point start) const {
    return msSince(start) >= mOptions.seconds * 1000;
  }

  bool startService() {
    std::string error;
    std::optional<Spawned> service =
        spawn({mOptions.service}, mOptions.logDir + "/soak-station.log", false, &error);
    if (!service) return problem(error);
    mService = service->pid;
    mLastStart = Clock::now();
    if (waitForNames(true, kPublishTimeoutMs) < 0) {
      return problem("the station did not publish itself within " +
                     std::to_string(kPublishTimeoutMs) + " ms");
    }
    return true;
  }

  bool killService() {
    ::kill(mService, SIGKILL);
    waitExit(mService, kStopTimeoutMs);
    int64_t dropped = waitForNames(false, kDropTimeoutMs);
    if (dropped < 0) {
      return problem("the registry still lists the killed station after " +
                     std::to_string(kDropTimeoutMs) + " ms");
    }
    mDropMs.add(dropped);
    return true;
  }

  bool restartService() {
    if (!killService() || !startService()) return false;
    ++mRestarts;
    return true;
  }

  bool startCallers() {
    int perProcess = mOptions.callers / mOptions.processes;
    for (int i = 0; i < mOptions.processes; ++i) {
      std::string error;
      std::vector<std::string> argv = {mOptions.self, "--caller", "--threads",
                                       std::to_string(perProcess)};
      std::optional<Spawned> caller =
          spawn(argv, mOptions.logDir + "/soak-callers.log", true, &error);
      if (!caller) return problem(error);
      mCallers.push_back(*caller);
      mReportFds.push_back(caller->fromChild);
    }
    return true;
  }

  void takeWarmCounts() {
    for (const Spawned& caller : mCallers) {
      if (caller.toChild >= 0) (void)!::write(caller.toChild, "w", 1);
    }
    mRegistryWarm = Counts::of(mOptions.registry);
    mServiceWarm = Counts::of(mService);
  }

  void stopCallers() {
    for (Spawned& caller : mCallers) {
      if (caller.toChild >= 0) ::close(caller.toChild);
      caller.toChild = -1;
    }
    for (size_t i = 0; i < mReportFds.size(); ++i) {
      std::optional<std::string> line = readLine(mReportFds[i], kStopTimeoutMs);
      ::close(mReportFds[i]);
      std::optional<CallerReport> report = line ? parse(*line) : std::nullopt;
      if (!report) {
        problem("caller " + std::to_string(i) + " gave no report" +
                (line ? ": \"" + *line + "\"" : ""));
      } else {
        mReports.push_back(*report);
      }
    }
    for (Spawned& caller : mCallers) {
      std::optional<int> status = waitExit(caller.pid, kStopTimeoutMs);
      if (!status) {
        ::kill(caller.pid, SIGKILL);
        problem("caller " + std::to_string(caller.pid) + " did not stop");
        status = waitExit(caller.pid, kStopTimeoutMs);
      }
      if (status && *status != 0) {
        problem("caller " + std::to_string(caller.pid) + ": " + describeExit(*status));
      }
    }
  }

  void checkEnd() {
    std::string text;
    if (!flat(mRegistryWarm, Counts::of(mOptions.registry), &text)) {
      problem("the registry's counts grew: " + text);
    }
    mRegistryText = text;
    if (!faults() && !flat(mServiceWarm, Counts::of(mService), &text)) {
      problem("the station's counts grew: " + text);
    }
    mServiceText = text;
    // The station left running is the one the registry names, and it answers.
    ndk::SpAIBinder binder(AServiceManager_checkService(stationName().c_str()));
    std::shared_ptr<IMeskSupplicantStaIface> station =
        binder.get() != nullptr ? IMeskSupplicantStaIface::fromBinder(binder) : nullptr;
    int32_t answer = 0;
    if (station == nullptr || !station->doIntCommand("FINAL", "check", &answer).isOk() ||
        answer != mesk_tools::intCommandAnswer("FINAL")) {
      problem("the station left running does not answer through the registry");
    }
    if (!mOptions.pidFile.empty()) std::ofstream(mOptions.pidFile) << mService << "\n";
  }

  int finish() {
    CallerReport sum;
    std::string counts;
    for (const CallerReport& r : mReports) {
      sum.calls += r.calls;
      sum.answered += r.answered;
      sum.dead += r.dead;
      sum.wrong += r.wrong;
      sum.other += r.other;
      sum.recoveries += r.recoveries;
      sum.hung += r.hung;
      sum.maxCallMs = std::max(sum.maxCallMs, r.maxCallMs);
      std::string text;
      if (!flat({r.warmFds, r.warmRssKib, r.warmHeapKib}, {r.endFds, r.endRssKib, r.endHeapKib},
                &text)) {
        problem("caller " + std::to_string(r.pid) + "'s counts grew: " + text);
      }
      counts += (counts.empty() ? "" : "; ") + text;
      if (!r.faults.empty()) problem("caller " + std::to_string(r.pid) + ": " + r.faults);
    }
    if (sum.wrong + sum.other + sum.hung > 0) problem("calls that neither answered right nor -32");
    std::printf(
        "soak: %llu calls: %llu answered right, %llu failed with -32, %llu wrong, %llu other "
        "errors, %llu threads hung; %llu recoveries after -32; longest call %llu ms\n",
        ull(sum.calls), ull(sum.answered), ull(sum.dead), ull(sum.wrong), ull(sum.other),
        ull(sum.hung), ull(sum.recoveries), ull(sum.maxCallMs));
    if (faults()) {
      std::printf("soak: %d restarts; the registry let go of the killed station in %s ms\n",
                  mRestarts, mDropMs.text().c_str());
    } else {
      std::printf("soak: station %s\n", mServiceText.c_str());
    }
    std::printf("soak: callers (warm->end) %s\n", counts.c_str());
    std::printf("soak: registry (warm->end) %s\n", mRegistryText.c_str());
    for (const std::string& text : mProblems) std::printf("soak: FAIL: %s\n", text.c_str());
    if (mProblems.empty()) std::printf("soak: OK\n");
    return mProblems.empty() ? 0 : 1;
  }

  static unsigned long long ull(uint64_t value) { return value; }

  bool problem(const std::string& text) {
    mProblems.push_back(text);
    return false;
  }

  const SupervisorOptions mOptions;
  pid_t mService = -1;
  Clock::time_point mLastStart;
  int mRestarts = 0;
  Range mDropMs;
  std::vector<Spawned> mCallers;
  std::vector<int> mReportFds;
  std::vector<CallerReport> mReports;
  Counts mRegistryWarm, mServiceWarm;
  std::string mRegistryText, mServiceText;
  std::vector<std::string> mProblems;
};

}  // namespace

int runSupervisor(const SupervisorOptions& options) {
  // A caller that died must show in its report, not end the supervisor when it writes to it.
  ::signal(SIGPIPE, SIG_IGN);
  Supervisor supervisor(options);
  return supervisor.run();
}

}  // namespace soak

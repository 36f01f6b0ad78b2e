/*
 * Loads a service from several threads that check its replies, while the main thread looks for
 * hangs. A call thread takes the shared station entry, makes a call, stamps its own progress slot
 * and sorts the outcome into the shared counts; a dead-object failure makes it ask for a newer
 * entry. A detached thread reads stdin and sets the flag that ends the call loops and the watch.
 * The report follows the joins, or comes just before leaving the process when a thread hung.
 */
#include "caller.h"

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_manager.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "caller_report.h"
#include "process_stats.h"
#include "reference_answers.h"
#include "reference_service.h"

namespace soak {

namespace {

using aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantStaIface;
using Clock = std::chrono::steady_clock;

// A thread that has neither finished a call nor fetched the service for this long has hung: a
// call to a killed service ends at once with -32, and the registry waits at most a second.
constexpr std::chrono::seconds kHangTime{30};
constexpr std::chrono::milliseconds kNoServicePause{20};

// hblkhd is added because blocks malloc takes straight from mmap are not part of uordblks.
size_t heapInUseKib() {
  struct mallinfo2 info = mallinfo2();
  return (info.uordblks + info.hblkhd) / 1024;
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// The station as the process knows it, shared by its threads. After a -32 the first thread to
// notice fetches it again through the registry; the others take what it found.
class StationCache {
 public:
  // The generation rises with each fetch, failed ones included, so a fruitless lookup is not
  // repeated by threads that were waiting for it.
  struct Entry {
    std::shared_ptr<IMeskSupplicantStaIface> station;
    uint64_t generation = 0;
  };

  // Returns a copy, whose shared_ptr keeps the station alive through a call while refresh()
  // replaces the cached one.
  Entry get() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntry;
  }

  // Fetches again, unless another thread has since the caller's `seen` generation.
  void refresh(uint64_t seen) {
    // Held through the registry lookup, so get() waits for its result. If two threads fail on
    // generation 4, both pass 4: the first fetches and makes it 5, the second sees 5 and returns.
    std::lock_guard<std::mutex> lock(mMutex);
    if (mEntry.generation != seen) return;
    const std::string name = mesk_tools::staServiceName(mesk_tools::kDefaultInstance);
    ndk::SpAIBinder binder(AServiceManager_getService(name.c_str()));
    mEntry.station =
        binder.get() != nullptr ? IMeskSupplicantStaIface::fromBinder(binder) : nullptr;
    ++mEntry.generation;
  }

 private:
  std::mutex mMutex;
  Entry mEntry;
};

struct Counts {
  std::atomic<uint64_t> calls{0}, answered{0}, dead{0}, wrong{0}, other{0}, recoveries{0};
  std::atomic<uint64_t> maxCallMs{0};
  std::mutex mutex;
  std::string faults;

  void fault(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    // The length is tested before adding, so the last text may run past 300; later ones are
    // dropped.
    if (faults.size() < 300) faults += (faults.empty() ? "" : "; ") + what;
  }
  // Keeps the maximum without a lock. A failed exchange reloads `seen`: with 9 against a seen 5,
  // if another thread stores 12 first, the loop ends and 12 stays.
  void callTook(uint64_t ms) {
    uint64_t seen = maxCallMs.load();
    while (ms > seen && !maxCallMs.compare_exchange_weak(seen, ms)) {
    }
  }
};

bool isDeadObject(const ndk::ScopedAStatus& status) {
  return status.getExceptionCode() == EX_TRANSACTION_FAILED &&
         status.getStatus() == STATUS_DEAD_OBJECT;
}

class Caller {
 public:
  explicit Caller(const CallerOptions& options)
      : mOptions(options), mProgress(static_cast<size_t>(options.threads)) {}

  int run() {
    // Must come before the threads and watch() start, or a slot not yet stamped would count as a
    // hang.
    for (auto& progress : mProgress) progress = nowMs();
    std::vector<std::thread> threads;
    for (int index = 0; index < mOptions.threads; ++index) {
      threads.emplace_back([this, index] { callLoop(index); });
    }
    std::thread control([this] { readControl(); });
    // Detached because it may still be blocked in read() when a hang ends the run. Otherwise
    // watch() returns after mStop is set, which is this thread's last use of the object.
    control.detach();
    bool hung = watch();
    if (hung) {
      // A hung thread cannot be joined: report and leave.
      report();
      // _exit() does not flush stdio, so the report would be lost in the buffer.
      std::fflush(stdout);
      ::_exit(1);
    }
    for (std::thread& thread : threads) thread.join();
    report();
    return mCounts.wrong == 0 && mCounts.other == 0 ? 0 : 1;
  }

 private:
  void callLoop(int index) {
    std::atomic<int64_t>& progress = mProgress[static_cast<size_t>(index)];
    bool sawDead = false;
    for (uint64_t call = 0; !mStop; ++call) {
      StationCache::Entry entry = mCache.get();
      if (entry.station == nullptr) {
        mCache.refresh(entry.generation);
        // Time without a service counts as progress, so a long restart is not taken for a hang.
        progress = nowMs();
        if (mCache.get().station == nullptr) std::this_thread::sleep_for(kNoServicePause);
        continue;
      }
      // Answers that depend on the thread and the call, so that a mixed-up reply shows.
      std::string command = "SOAK" + std::string(static_cast<size_t>(index % 7 + call % 5), 'x');
      // Thread 8's call 3 sends "SOAKxxxx" (8 % 7 + 3 % 5 = 4) with "8:3", as a string command
      // since 3 is odd.
      std::string argument = std::to_string(index) + ":" + std::to_string(call);
      int64_t start = nowMs();
      ndk::ScopedAStatus status;
      bool right = false;
      if (call % 2 == 0) {
        int32_t answer = 0;
        status = entry.station->doIntCommand(command, argument, &answer);
        right = answer == mesk_tools::intCommandAnswer(command);
      } else {
        std::string answer;
        status = entry.station->doStringCommand(command, argument, &answer);
        right = answer == mesk_tools::stringCommandEcho(command, argument);
      }
      progress = nowMs();
      mCounts.callTook(static_cast<uint64_t>(progress - start));
      ++mCounts.calls;
      if (status.isOk() && right) {
        ++mCounts.answered;
        // Counts one recovery for a run of dead calls, however long; a wrong answer in between
        // leaves sawDead set.
        if (sawDead) ++mCounts.recoveries;
        sawDead = false;
      } else if (status.isOk()) {
        ++mCounts.wrong;
        mCounts.fault("wrong answer to " + command + "(" + argument + ")");
      } else if (isDeadObject(status)) {
        ++mCounts.dead;
        sawDead = true;
        mCache.refresh(entry.generation);
      } else {
        ++mCounts.other;
        mCounts.fault(status.getDescription());
      }
    }
  }

  // 'w' takes the warm counts; end of file stops the calls.
  void readControl() {
    char byte;
    for (;;) {
      ssize_t got = ::read(STDIN_FILENO, &byte, 1);
      if (got <= 0) break;
      if (byte == 'w') takeWarmCounts();
    }
    mStop = true;
  }

  void takeWarmCounts() {
    std::lock_guard<std::mutex> lock(mWarmMutex);
    mWarmFds = hostile::fdCount(::getpid());
    mWarmRss = hostile::residentKib(::getpid());
    mWarmHeap = heapInUseKib();
  }

  // True when a thread hung; returns when all threads have stopped.
  bool watch() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      int64_t now = nowMs();
      for (auto& progress : mProgress) {
        // With a last stamp of 1000, a thread is hung from 31001 on. The round is finished before
        // returning, so mHung covers the other hung threads too.
        if (now - progress > std::chrono::milliseconds(kHangTime).count()) {
          ++mHung;
        }
      }
      if (mHung > 0) return true;
      if (mStop) return false;
    }
  }

  void report() {
    CallerReport r;
    r.pid = ::getpid();
    r.calls = mCounts.calls;
    r.answered = mCounts.answered;
    r.dead = mCounts.dead;
    r.wrong = mCounts.wrong;
    r.other = mCounts.other;
    r.recoveries = mCounts.recoveries;
    r.hung = mHung;
    r.maxCallMs = mCounts.maxCallMs;
    {
      std::lock_guard<std::mutex> lock(mWarmMutex);
      r.warmFds = mWarmFds;
      r.warmRssKib = mWarmRss;
      r.warmHeapKib = mWarmHeap;
    }
    r.endFds = hostile::fdCount(::getpid());
    r.endRssKib = hostile::residentKib(::getpid());
    r.endHeapKib = heapInUseKib();
    {
      std::lock_guard<std::mutex> lock(mCounts.mutex);
      r.faults = mCounts.faults;
    }
    std::printf("%s\n", format(r).c_str());
  }

  const CallerOptions mOptions;
  StationCache mCache;
  Counts mCounts;
  std::vector<std::atomic<int64_t>> mProgress;
  std::atomic<bool> mStop{false};
  uint64_t mHung = 0;
  std::mutex mWarmMutex;
  size_t mWarmFds = 0;
  size_t mWarmRss = 0;
  size_t mWarmHeap = 0;
};

}  // namespace

int runCaller(const CallerOptions& options) {
  Caller caller(options);
  return caller.run();
}

}  // namespace soak

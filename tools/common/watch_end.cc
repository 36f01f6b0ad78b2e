#include "watch_end.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace mesk_tools {

void WatchEnd::event() {
  std::lock_guard<std::mutex> lock(mMutex);
  ++mEvents;
  mChanged.notify_all();
}

void WatchEnd::stop() {
  std::lock_guard<std::mutex> lock(mMutex);
  mStopped = true;
  mChanged.notify_all();
}

int WatchEnd::events() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mEvents;
}

WatchEnd::Reason WatchEnd::wait(int count, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;) {
    if (mStopped) return Reason::kStopped;
    if (count > 0 && mEvents >= count) return Reason::kCount;
    if (seconds == 0) {
      mChanged.wait(lock);
    } else if (mChanged.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (mStopped) return Reason::kStopped;
      if (count > 0 && mEvents >= count) return Reason::kCount;
      return Reason::kTime;
    }
  }
}

void stopOnSignals(WatchEnd* end) {
  // A shell starts background commands with SIGINT ignored; a watch still wants it, and blocked
  // it waits for sigwait instead of ending the process.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([end, signals] {
    int received = 0;
    sigwait(&signals, &received);
    end->stop();
    // Cleaning up may hang on a peer that does not answer: a second signal does not wait.
    sigwait(&signals, &received);
    _exit(128 + received);
  }).detach();
}

}  // namespace mesk_tools

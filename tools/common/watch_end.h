// The end of a watch: a number of events, a time limit, SIGINT or SIGTERM, or stop() from
// elsewhere. Thread-safe: events are counted from binder threads while the main thread waits.
#pragma once

#include <condition_variable>
#include <mutex>

namespace mesk_tools {

class WatchEnd {
 public:
  enum class Reason { kCount, kTime, kStopped };

  void event();
  void stop();
  int events() const;
  // Waits until `count` events arrived (0: no limit), `seconds` passed (0: no limit) or stop().
  Reason wait(int count, int seconds);

 private:
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  int mEvents = 0;
  bool mStopped = false;
};

// Blocks SIGINT and SIGTERM (ignored ones too) in the calling thread, and so in every thread it
// starts later, and turns the first of them into end->stop() on a thread of its own; a second
// one ends the process at once (exit status 128 plus the signal number). Call before any other
// thread starts; `end` must live until the process exits.
void stopOnSignals(WatchEnd* end);

}  // namespace mesk_tools

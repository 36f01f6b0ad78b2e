#include "ipc/thread_binding.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "hot_tls.h"
#include "ipc/process.h"
#include "log.h"

namespace binder::internal {

namespace {

// Trivially destructible, so it stays readable while the thread's other thread_local objects
// are destroyed.
BINDER_HOT_TLS thread_local ThreadBinding* tBinding = nullptr;

pthread_key_t gEndKey;

}  // namespace

ThreadBinding& ThreadBinding::current() {
  if (tBinding != nullptr) return *tBinding;
  return make();
}

ThreadBinding& ThreadBinding::make() {
  static const bool keyMade = [] {
    if (pthread_key_create(&gEndKey, end) == 0) return true;
    logLine(LogLevel::kError, "no thread-exit key: threads keep their binder state until exit");
    return false;
  }();
  tBinding = new ThreadBinding();
  if (keyMade) (void)pthread_setspecific(gEndKey, tBinding);
  return *tBinding;
}

// Runs after the thread's C++ thread_local objects are gone. Whatever a process does with a
// handed-back state may bind anew (the key's destructor then runs once more).
void ThreadBinding::end(void* binding) {
  tBinding = nullptr;
  delete static_cast<ThreadBinding*>(binding);
}

ThreadBinding::~ThreadBinding() {
  for (Entry& entry : mEntries) {
    if (std::shared_ptr<Process> process = entry.process.lock()) {
      process->threadExiting(entry.state);
    }
  }
}

ThreadState* ThreadBinding::find(uint64_t serial) {
  if (mLast < mEntries.size() && mEntries[mLast].serial == serial) return mEntries[mLast].state;
  for (size_t i = 0; i < mEntries.size(); ++i) {
    if (mEntries[i].serial == serial) {
      mLast = i;
      return mEntries[i].state;
    }
  }
  return nullptr;
}

void ThreadBinding::add(uint64_t serial, std::weak_ptr<Process> process, ThreadState* state) {
  // Entries of processes that are gone name states destroyed with them.
  mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                [](const Entry& entry) { return entry.process.expired(); }),
                 mEntries.end());
  mEntries.push_back({serial, std::move(process), state});
  mLast = mEntries.size() - 1;
}

}  // namespace binder::internal

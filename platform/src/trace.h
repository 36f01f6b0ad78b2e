// Per-transaction traces, behind two switches read at the first transaction:
// BINDER_TRACE=1 (also true, yes, on) prints one line per transaction on
// standard error; BINDER_TRACE_FILE=PATH writes the transactions as a Chrome
// trace-event JSON file (trace_file.h). While both are off, a transaction pays
// one predictable branch.
//
// Thread-safe: records come from every binder thread; a line is written whole.
#pragma once

#include <android/binder_ibinder.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace binder::internal {

enum class TraceDirection {
  kLocal,  // served in the caller's process
  kOut,    // sent to another process
  kIn,     // received from another process and served
};

struct TraceRecord {
  TraceDirection direction;
  const AIBinder_Class* clazz;  // null when the binder has none
  uint32_t handle;              // out: the proxy's handle
  transaction_code_t code;
  // As the caller passed them (local, out) or the driver delivered them (in).
  binder_flags_t flags;
  size_t requestSize;
  size_t requestObjects;
  size_t replySize;
  size_t replyObjects;
  binder_status_t status;
  pid_t peerPid;  // in: the sender as the driver names it (0 for a one-way call)
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::duration elapsed;
};

enum TraceState : int { kTraceUnknown = 0, kTraceOff = 1, kTraceOn = 2 };
extern std::atomic<int> gTraceState;
// Reads the switches (once); whether either is on.
bool resolveTraceSwitches();

inline bool traceEnabled() {
  int state = gTraceState.load(std::memory_order_relaxed);
  if (__builtin_expect(state == kTraceOff, 1)) return false;
  return state == kTraceOn || resolveTraceSwitches();
}

void traceTransaction(const TraceRecord& record);

// The binder process the calling thread acts for, as its pid (0: the OS
// process's own); the process layer sets it when it binds a thread.
void setTraceThreadPid(pid_t pid);

}  // namespace binder::internal

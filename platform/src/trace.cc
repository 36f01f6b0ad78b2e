/*
 * Decides once, from two environment variables, whether transactions are traced, and sends each
 * record to standard error, to the trace file or to both. The outcome is kept in gTraceState,
 * which callers can test cheaply before they build a record. The record is put into words by
 * trace_format and stored by trace_file.
 */
#include "trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hot_tls.h"
#include "log.h"
#include "trace_file.h"
#include "trace_format.h"

namespace binder::internal {

std::atomic<int> gTraceState{kTraceUnknown};

namespace {

// Plain bools are enough: they are written inside the call_once of resolveTraceSwitches, and
// traceTransaction reads them after that call has returned, which orders the write before the
// read.
bool gLines = false;
bool gFile = false;
BINDER_HOT_TLS thread_local pid_t tBinderPid = 0;

bool lineSwitch() {
  const char* value = std::getenv("BINDER_TRACE");
  if (value == nullptr || value[0] == '\0') return false;
  for (const char* on : {"1", "true", "yes", "on"}) {
    if (std::strcmp(value, on) == 0) return true;
  }
  for (const char* off : {"0", "false", "no", "off"}) {
    if (std::strcmp(value, off) == 0) return false;
  }
  logLine(LogLevel::kWarn,
          "BINDER_TRACE=%s is not one of 1, true, yes, on (or 0, false, no, off); "
          "tracing stays off",
          value);
  return false;
}

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

bool resolveTraceSwitches() {
  static std::once_flag once;
  std::call_once(once, [] {
    gLines = lineSwitch();
    const char* path = std::getenv("BINDER_TRACE_FILE");
    gFile = path != nullptr && path[0] != '\0' && openTraceFile(path);
    gTraceState.store(gLines || gFile ? kTraceOn : kTraceOff, std::memory_order_release);
  });
  return gTraceState.load(std::memory_order_acquire) == kTraceOn;
}

void setTraceThreadPid(pid_t pid) { tBinderPid = pid; }

void traceTransaction(const TraceRecord& record) {
  if (!resolveTraceSwitches()) return;
  pid_t pid = tBinderPid != 0 ? tBinderPid : getpid();
  pid_t tid = threadId();
  if (gLines) {
    // The newline joins the text before the single fwrite, so lines of different threads do not
    // mix.
    std::string line = traceLine(record, pid, tid) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (gFile) writeTraceEvent(traceEvent(record, pid, tid), pid, tid);
}

}  // namespace binder::internal

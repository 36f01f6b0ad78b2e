// The trace file of BINDER_TRACE_FILE=PATH: a Chrome trace-event JSON file
// ({"traceEvents": [...]}, what the Perfetto UI and chrome://tracing open),
// one complete event per transaction on its binder process and thread, with a
// process_name and thread_name event for each the first time it appears.
// "%p" in PATH stands for the OS pid, so that every process of a run can write
// a file of its own. The file is whole JSON after every event, so a process
// that is killed leaves a readable file. Timestamps are microseconds of the
// monotonic clock, the same in every process of the machine.
//
// Thread-safe.
#pragma once

#include <sys/types.h>

#include <string>

namespace binder::internal {

// Opens PATH (once; later calls with another path are ignored). False, with a
// warning line, when it cannot be written.
bool openTraceFile(const std::string& path);

// Appends one event (a JSON object) of binder process `pid`, thread `tid`.
void writeTraceEvent(const std::string& event, pid_t pid, pid_t tid);

}  // namespace binder::internal

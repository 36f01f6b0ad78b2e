// Trace files of several processes (BINDER_TRACE_FILE, one per OS process) made into one: their
// events together, processes named, and a flow event from each call to its handling in the
// other process. The platform cannot tie the two ends itself (nothing travels with the call), so
// they are matched here: same code, the sender's pid where the driver names it, the call's time
// containing the handling's (two-way) or preceding it in order (one-way). Clocks are the same
// monotonic clock in every process of a machine.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "json.h"

namespace mesk_tools {

// The events of one trace file ({"traceEvents": [...]} or a bare array); false, with why, for a
// file that is not one.
bool readTraceFile(const std::string& path, std::vector<Json>* events, std::string* error);
bool parseTraceText(const std::string& text, std::vector<Json>* events, std::string* error);

// One call: the sending process's event and the receiving process's, when each was traced.
struct TracedCall {
  const Json* out = nullptr;  // "out" event, or null when the sender was not traced
  const Json* in = nullptr;   // "in" event, or null when the handling was not traced
};

// The calls of `events`, in the order they were made.
std::vector<TracedCall> matchCalls(const std::vector<Json>& events);

// Every event of `files`, the processes of `names` renamed, and the flow events of the matched
// calls: {"displayTimeUnit": "ns", "traceEvents": [...]}.
Json mergeTraces(const std::vector<std::vector<Json>>& files,
                 const std::map<pid_t, std::string>& names = {});

}  // namespace mesk_tools

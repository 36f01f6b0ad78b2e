// What a trace says about one transaction: the names of its method, flags and
// status, its line for standard error and its events for a trace file. Pure
// functions of the record.
#pragma once

#include <string>

#include "trace.h"

namespace binder::internal {

// "Descriptor.method": the class's name for the code, else the name every
// binder gives it (PING, INTERFACE, DUMP, SHELL_COMMAND, getInterfaceVersion,
// getInterfaceHash) or the service manager's, else the code in hex.
std::string traceMethodName(const TraceRecord& record);
std::string traceDescriptor(const TraceRecord& record);

// The flags as they travel between the processes: for an outgoing call the
// ones the driver is given (FLAG_PRIVATE_VENDOR stays with the sender), so
// that both sides of a call name the same. "oneway|accept_fds", or "none".
std::string traceFlagNames(const TraceRecord& record);

// "OK", "DEAD_OBJECT", ... or the number.
std::string traceStatusName(binder_status_t status);

// Whole seconds and microseconds of the monotonic clock: "12345.678901".
std::string traceTimestamp(std::chrono::steady_clock::time_point time);

// One line (without the newline) for standard error.
std::string traceLine(const TraceRecord& record, pid_t pid, pid_t tid);

// The complete event of a trace file: {"name":..., "ph":"X", ...}.
std::string traceEvent(const TraceRecord& record, pid_t pid, pid_t tid);

// `text` as a JSON string literal; in text that is not UTF-8, bytes past ASCII become '?'.
std::string traceJsonString(const std::string& text);

}  // namespace binder::internal

/*
 * Turns a TraceRecord into text, either as a line for standard error or as a JSON event for the
 * trace file. traceLine and traceEvent share the helpers that name the descriptor, method, flags
 * and status, so both outputs use the same words. Each helper has a fallback for values it has no
 * name for, such as a number, hex digits or a bracketed note. Nothing here keeps state between
 * calls.
 */
#include "trace_format.h"

#include <linux/android/binder.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "binder.h"
#include "status.h"
#include "utf.h"

namespace binder::internal {

namespace {

constexpr transaction_code_t kGetInterfaceVersion = 0x00ffffff;
constexpr transaction_code_t kGetInterfaceHash = 0x00fffffe;

struct CodeName {
  transaction_code_t code;
  const char* name;
};

constexpr CodeName kEveryBinder[] = {
    {kPingTransaction, "PING"},
    {kInterfaceTransaction, "INTERFACE"},
    {kDumpTransaction, "DUMP"},
    {kShellCommandTransaction, "SHELL_COMMAND"},
    {kGetInterfaceVersion, "getInterfaceVersion"},
    {kGetInterfaceHash, "getInterfaceHash"},
};

// The service manager's protocol, whose classes carry no names of their own.
constexpr CodeName kServiceManager[] = {
    {1, "getService"},
    {2, "checkService"},
    {3, "addService"},
    {4, "listServices"},
    {5, "registerForNotifications"},
    {6, "unregisterForNotifications"},
    {7, "isDeclared"},
    {8, "getDeclaredInstances"},
};
constexpr CodeName kServiceCallback[] = {{1, "onRegistration"}};

// Ties a descriptor to its table of names; the count travels along because the pointer no longer
// knows the length of the array.
struct KnownInterface {
  const char* descriptor;
  const CodeName* names;
  size_t count;
};

constexpr KnownInterface kKnownInterfaces[] = {
    {"android.os.IServiceManager", kServiceManager, sizeof(kServiceManager) / sizeof(CodeName)},
    {"android.os.IServiceCallback", kServiceCallback, sizeof(kServiceCallback) / sizeof(CodeName)},
};

const char* lookUp(const CodeName* names, size_t count, transaction_code_t code) {
  for (size_t i = 0; i < count; ++i) {
    if (names[i].code == code) return names[i].name;
  }
  return nullptr;
}

struct FlagName {
  binder_flags_t bit;
  const char* name;
};

// The order here is the order of the names in the output. A bit that is not listed shows up as hex
// in traceFlagNames.
constexpr FlagName kFlags[] = {
    {TF_ONE_WAY, "oneway"},
    {TF_ROOT_OBJECT, "root_object"},
    {TF_STATUS_CODE, "status_code"},
    {TF_ACCEPT_FDS, "accept_fds"},
    {TF_CLEAR_BUF, "clear_buf"},
    {TF_UPDATE_TXN, "update_txn"},
    {FLAG_PRIVATE_VENDOR, "private_vendor"},
};

// What the process layer hands the driver for a call (driverFlags in
// ipc/thread_state.cc); a test checks both sides of a call name the same.
binder_flags_t wireFlags(binder_flags_t flags) {
  return (flags & (FLAG_ONEWAY | FLAG_CLEAR_BUF)) | TF_ACCEPT_FDS;
}

const char* directionName(TraceDirection direction) {
  switch (direction) {
    case TraceDirection::kLocal:
      return "local";
    case TraceDirection::kOut:
      return "out";
    case TraceDirection::kIn:
      return "in";
  }
  // Reached only if the value is none of the enumerators, since each case returns.
  return "?";
}

// Keeps the fraction: 1500 ns gives 1.5. The callers choose how many decimals to print.
double micros(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

}  // namespace

std::string traceDescriptor(const TraceRecord& record) {
  if (record.clazz != nullptr) return record.clazz->descriptor;
  // Without a class, an outgoing call can still be told apart by its proxy's handle, as in
  // "(handle 7)"; the handle means nothing for the other directions.
  if (record.direction == TraceDirection::kOut) {
    return "(handle " + std::to_string(record.handle) + ")";
  }
  return record.direction == TraceDirection::kIn ? "(no object)" : "(no class)";
}

// Goes from the most specific source to the least: the class's own names, the codes common to
// binders, the known interfaces, then hex. Code 3 is "addService" for a class with the service
// manager's descriptor that names no functions itself, but "0x3" when there is no class.
std::string traceMethodName(const TraceRecord& record) {
  if (record.clazz != nullptr) {
    const char* name =
        AIBinder_Class_getFunctionName(const_cast<AIBinder_Class*>(record.clazz), record.code);
    if (name != nullptr) return name;
  }
  if (const char* name =
          lookUp(kEveryBinder, sizeof(kEveryBinder) / sizeof(CodeName), record.code)) {
    return name;
  }
  if (record.clazz != nullptr) {
    for (const KnownInterface& known : kKnownInterfaces) {
      if (record.clazz->descriptor != known.descriptor) continue;
      if (const char* name = lookUp(known.names, known.count, record.code)) return name;
    }
  }
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%x", record.code);
  return hex;
}

std::string traceFlagNames(const TraceRecord& record) {
  binder_flags_t flags =
      record.direction == TraceDirection::kOut ? wireFlags(record.flags) : record.flags;
  std::string names;
  for (const FlagName& flag : kFlags) {
    if ((flags & flag.bit) == 0) continue;
    if (!names.empty()) names += "|";
    names += flag.name;
    // Clearing each named bit leaves just the unnamed ones for the hex part. A received call with
    // TF_ONE_WAY, TF_ACCEPT_FDS and 0x100 set reads "oneway|accept_fds|0x100".
    flags &= ~flag.bit;
  }
  if (flags != 0) {
    char rest[16];
    std::snprintf(rest, sizeof(rest), "0x%x", flags);
    names += (names.empty() ? "" : "|") + std::string(rest);
  }
  return names.empty() ? "none" : names;
}

std::string traceStatusName(binder_status_t status) {
  const char* name = statusName(status);
  if (name == nullptr) return std::to_string(status);
  const char* prefix = "STATUS_";
  // Skips the prefix by moving the pointer past its 7 characters, so "STATUS_DEAD_OBJECT" becomes
  // "DEAD_OBJECT"; a name without the prefix stays whole.
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0 ? name + std::strlen(prefix) : name;
}

std::string traceTimestamp(std::chrono::steady_clock::time_point time) {
  auto since = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch());
  char text[32];
  // The fraction is padded to six digits, or 5000042 microseconds would print as "5.42" instead of
  // "5.000042".
  std::snprintf(text, sizeof(text), "%" PRId64 ".%06" PRId64,
                static_cast<int64_t>(since.count() / 1000000),
                static_cast<int64_t>(since.count() % 1000000));
  return text;
}

std::string traceLine(const TraceRecord& r, pid_t pid, pid_t tid) {
  char sizes[160];
  std::snprintf(sizes, sizeof(sizes), "request=%zuB/%zuobj reply=%zuB/%zuobj", r.requestSize,
                r.requestObjects, r.replySize, r.replyObjects);
  char elapsed[32];
  // Rounded to whole microseconds, so 1700 ns reads "2us"; traceEvent keeps the finer value.
  std::snprintf(elapsed, sizeof(elapsed), "%.0fus", micros(r.elapsed));
  std::string line = "binder: " + traceTimestamp(r.start) + " pid=" + std::to_string(pid) +
                     " tid=" + std::to_string(tid) + " " + directionName(r.direction) + " " +
                     traceDescriptor(r) + "." + traceMethodName(r) + " flags=" + traceFlagNames(r) +
                     " " + sizes + " status=" + traceStatusName(r.status);
  if (r.direction == TraceDirection::kIn) line += " from=" + std::to_string(r.peerPid);
  return line + " time=" + elapsed;
}

std::string traceEvent(const TraceRecord& r, pid_t pid, pid_t tid) {
  char times[96];
  // Trace events count in microseconds; three decimals keep the nanoseconds, so 1234567 ns is
  // written as 1234.567.
  std::snprintf(times, sizeof(times), "\"ts\":%.3f,\"dur\":%.3f",
                micros(r.start.time_since_epoch()), micros(r.elapsed));
  std::string event =
      "{\"name\":" + traceJsonString(traceDescriptor(r) + "." + traceMethodName(r)) +
      ",\"cat\":\"binder\",\"ph\":\"X\"," + times + ",\"pid\":" + std::to_string(pid) +
      ",\"tid\":" + std::to_string(tid) + ",\"args\":{\"direction\":\"" +
      directionName(r.direction) + "\",\"code\":" + std::to_string(r.code) +
      ",\"flags\":" + traceJsonString(traceFlagNames(r)) +
      ",\"request\":" + std::to_string(r.requestSize) +
      ",\"requestObjects\":" + std::to_string(r.requestObjects) +
      ",\"reply\":" + std::to_string(r.replySize) +
      ",\"replyObjects\":" + std::to_string(r.replyObjects) +
      ",\"status\":" + traceJsonString(traceStatusName(r.status));
  // The args object is still open here, so peerPid and handle land inside it; the two braces at
  // the end close args and then the event.
  if (r.direction == TraceDirection::kIn) event += ",\"peerPid\":" + std::to_string(r.peerPid);
  if (r.direction == TraceDirection::kOut) event += ",\"handle\":" + std::to_string(r.handle);
  return event + "}}";
}

std::string traceJsonString(const std::string& text) {
  // Descriptors are UTF-8 in practice; text that is not has its other bytes replaced.
  size_t units = 0;
  // Only the verdict is used, not the number of units. One malformed sequence makes the whole text
  // count as not UTF-8, so even its well-formed multi-byte characters turn into '?', one per byte.
  const bool utf8 = utf16LengthOfUtf8(text.data(), text.size(), &units);
  std::string out = "\"";
  for (char byte : text) {
    // char may be signed, and a byte past ASCII would then be negative and fail the comparison
    // with 0x80.
    unsigned char c = static_cast<unsigned char>(byte);
    if (c >= 0x80) {
      out += utf8 ? byte : '?';
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += byte;
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += byte;
    }
  }
  return out + "\"";
}

}  // namespace binder::internal

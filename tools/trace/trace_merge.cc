/*
 * Turns the JSON traces of several processes into one event list and draws an arrow from each
 * matched call to its handling. Text is parsed into plain event vectors, mergeTraces concatenates
 * them, and matchCalls pairs "out" with "in" events by the tests in couldSend. The resulting
 * TracedCall holds pointers into the vector it was given, so that vector must outlive the calls
 * and not grow while they are in use.
 */
#include "trace_merge.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace mesk_tools {

namespace {

// Timestamps are written to the nanosecond; a microsecond covers rounding.
constexpr double kSlackUs = 1.0;

// Complete ("X") events carry their own duration, which end() needs.
bool isCall(const Json& event, const char* direction) {
  return event.get("ph").asString() == "X" &&
         event.get("args").get("direction").asString() == direction;
}

bool isOneWay(const Json& event) {
  return event.get("args").get("flags").asString().find("oneway") != std::string::npos;
}

double start(const Json& event) { return event.get("ts").asNumber(); }
double end(const Json& event) { return start(event) + event.get("dur").asNumber(); }

// Could `out` be the sending side of `in`?
bool couldSend(const Json& out, const Json& in) {
  const Json& outArgs = out.get("args");
  const Json& inArgs = in.get("args");
  // The two fallbacks differ so that two events both lacking a code don't compare equal.
  if (outArgs.get("code").asInt(-1) != inArgs.get("code").asInt(-2)) return false;
  if (out.get("pid").asInt() == in.get("pid").asInt()) return false;
  // 0 means the sender is unknown; any other process then stays a candidate.
  int64_t sender = inArgs.get("peerPid").asInt(0);
  if (sender != 0 && out.get("pid").asInt() != sender) return false;
  if (isOneWay(out) != isOneWay(in)) return false;
  // With a handling at 100.0, a send stamped 100.4 still passes, while 101.5 is too late.
  if (start(out) > start(in) + kSlackUs) return false;
  // A two-way sender waits for the reply, so its call must also end last: one ending at 150.0
  // covers a handling ending at 150.6. A one-way sender doesn't wait, so its end says nothing.
  return isOneWay(in) || end(out) + kSlackUs >= end(in);
}

Json flowEvent(const char* phase, int64_t id, const Json& at) {
  Json flow = Json::object({{"ph", phase},
                            {"id", id},
                            {"name", "binder call"},
                            {"cat", "binder.flow"},
                            {"ts", at.get("ts")},
                            {"pid", at.get("pid")},
                            {"tid", at.get("tid")}});
  // Binds the arrow's head to the slice enclosing the timestamp instead of the next one to start.
  if (std::string(phase) == "f") flow.set("bp", "e");
  return flow;
}

}  // namespace

// On success the old contents of `events` are replaced; on failure they are left alone.
bool parseTraceText(const std::string& text, std::vector<Json>* events, std::string* error) {
  Json document;
  if (!Json::parse(text, &document, error)) return false;
  const Json& list = document.isArray() ? document : document.get("traceEvents");
  if (!list.isArray()) {
    *error = "no traceEvents array";
    return false;
  }
  *events = list.items();
  return true;
}

bool readTraceFile(const std::string& path, std::vector<Json>* events, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!parseTraceText(text.str(), events, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

std::vector<TracedCall> matchCalls(const std::vector<Json>& events) {
  std::vector<const Json*> outs;
  std::vector<const Json*> ins;
  for (const Json& event : events) {
    if (isCall(event, "out")) outs.push_back(&event);
    if (isCall(event, "in")) ins.push_back(&event);
  }
  auto byStart = [](const Json* a, const Json* b) { return start(*a) < start(*b); };
  // Stable, so events with equal timestamps keep their input order, which the one-way matching
  // depends on.
  std::stable_sort(outs.begin(), outs.end(), byStart);
  std::stable_sort(ins.begin(), ins.end(), byStart);
  std::vector<bool> used(outs.size(), false);
  std::vector<TracedCall> calls;
  for (const Json* in : ins) {
    // A two-way call is the latest one still open around the handling; one-way calls to a
    // binder are delivered in order, so the earliest one not yet matched.
    size_t chosen = outs.size();
    // Ascending starts make the last fit the latest: for a handling at 130-170, sends at 100-200
    // and 120-180 yield the one at 120. One-way sends at 10 and 20 go to handlings at 30 and 40 in
    // that order, since the loop stops at the first fit.
    for (size_t i = 0; i < outs.size(); ++i) {
      if (used[i] || !couldSend(*outs[i], *in)) continue;
      if (chosen == outs.size() || !isOneWay(*in)) chosen = i;
      if (isOneWay(*in)) break;
    }
    TracedCall call;
    call.in = in;
    if (chosen < outs.size()) {
      used[chosen] = true;
      call.out = outs[chosen];
    }
    calls.push_back(call);
  }
  // Sends left over still become calls, with no receiving end.
  for (size_t i = 0; i < outs.size(); ++i) {
    if (!used[i]) calls.push_back(TracedCall{outs[i], nullptr});
  }
  // At least one end is always set, so the handling's start can stand in for a missing send.
  auto madeAt = [](const TracedCall& call) {
    return start(call.out != nullptr ? *call.out : *call.in);
  };
  std::stable_sort(calls.begin(), calls.end(),
                   [&](const TracedCall& a, const TracedCall& b) { return madeAt(a) < madeAt(b); });
  return calls;
}

Json mergeTraces(const std::vector<std::vector<Json>>& files,
                 const std::map<pid_t, std::string>& names) {
  std::vector<Json> events;
  for (const std::vector<Json>& file : files) {
    for (const Json& event : file) {
      bool processName =
          event.get("ph").asString() == "M" && event.get("name").asString() == "process_name";
      // Renamed processes get their one name below.
      if (processName && names.count(static_cast<pid_t>(event.get("pid").asInt())) != 0) continue;
      events.push_back(event);
    }
  }
  // Added for each entry in `names`, even when no event has that pid.
  for (const auto& [pid, name] : names) {
    events.push_back(Json::object({{"ph", "M"},
                                   {"name", "process_name"},
                                   {"pid", pid},
                                   {"tid", 0},
                                   {"args", Json::object({{"name", name}})}}));
  }
  // Kept apart from `events` until the loop ends: appending there could reallocate it and leave
  // the matched pointers dangling.
  std::vector<Json> flows;
  int64_t id = 1;
  for (const TracedCall& call : matchCalls(events)) {
    // An arrow needs both ends; each pair shares one id, which advances only when a pair is
    // written.
    if (call.out == nullptr || call.in == nullptr) continue;
    flows.push_back(flowEvent("s", id, *call.out));
    flows.push_back(flowEvent("f", id, *call.in));
    ++id;
  }
  events.insert(events.end(), flows.begin(), flows.end());
  return Json::object({{"displayTimeUnit", "ns"}, {"traceEvents", Json::array(std::move(events))}});
}

}  // namespace mesk_tools

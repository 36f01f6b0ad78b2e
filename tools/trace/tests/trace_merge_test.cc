// Trace files made one: each call tied to its handling in the other process (two-way calls by
// the time that contains it, one-way ones in order), and a sequence diagram of them. The last
// test traces real calls between binder processes in a child and reads back its file.
#include "trace_merge.h"

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_system.h"
#include "reference_service.h"
#include "sequence_diagram.h"

namespace mesk_tools {
namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

// Builds one complete event as a trace would hold it. Only a handling carries peerPid, as a
// caller's event does not record the other side; the name follows from the code, so code 2 is
// "I.m2".
Json call(const char* direction, int pid, double ts, double dur, int code, const char* flags,
          int peerPid = 0) {
  Json args = Json::object({{"direction", direction}, {"code", code}, {"flags", flags}});
  args.set("status", "OK");
  if (std::string(direction) == "in") args.set("peerPid", peerPid);
  return Json::object({{"name", std::string("I.m") + std::to_string(code)},
                       {"ph", "X"},
                       {"ts", ts},
                       {"dur", dur},
                       {"pid", pid},
                       {"tid", pid * 10},
                       {"args", args}});
}

// Client 303 calls 202 (code 2), which calls back one-way into 303 (code 1) while handling it;
// two one-way calls of the same code from 303 arrive in order; one call found no one.
std::vector<Json> scenario() {
  // Tests refer to these events by position, so keep the order. The handling at 110 to 140 lies
  // inside its call at 100 to 150, and the callback sent at 115 lies inside that handling.
  return {
      call("out", 303, 100, 50, 2, "accept_fds"),
      call("in", 202, 110, 30, 2, "accept_fds", 303),
      call("out", 202, 115, 5, 1, "oneway|accept_fds"),
      call("in", 303, 125, 2, 1, "oneway|accept_fds", 0),
      call("out", 303, 200, 3, 5, "oneway|accept_fds"),
      call("out", 303, 204, 3, 5, "oneway|accept_fds"),
      call("in", 202, 210, 1, 5, "oneway|accept_fds", 0),
      call("in", 202, 212, 1, 5, "oneway|accept_fds", 0),
      call("out", 303, 300, 9, 7, "accept_fds"),
  };
}

TEST(MatchCallsTest, TiesEachCallToItsHandling) {
  std::vector<Json> events = scenario();
  std::vector<TracedCall> calls = matchCalls(events);
  // Nine events make five calls: four pairs and one call without a handling.
  ASSERT_EQ(calls.size(), 5u);
  // Turns the pointers into positions in events, with -1 for a missing end. This works because
  // matchCalls points into the vector it was given.
  auto pair = [&](size_t i) {
    return std::make_pair(calls[i].out != nullptr ? calls[i].out - events.data() : -1,
                          calls[i].in != nullptr ? calls[i].in - events.data() : -1);
  };
  EXPECT_EQ(pair(0), std::make_pair(0L, 1L));
  EXPECT_EQ(pair(1), std::make_pair(2L, 3L));
  // Codes, flags and processes are the same for both of these calls, so only the order can tell
  // them apart: 4 goes with 6, and 5 with 7.
  EXPECT_EQ(pair(2), std::make_pair(4L, 6L));
  EXPECT_EQ(pair(3), std::make_pair(5L, 7L));
  EXPECT_EQ(pair(4), std::make_pair(8L, -1L));
}

TEST(MatchCallsTest, NeverTiesACallToOneThatCannotBeIt) {
  // The one outgoing call lasts from 100 to 110. Each handling below breaks a single condition for
  // a match, so a failure points to a rule that is no longer applied.
  std::vector<Json> events = {
      call("out", 303, 100, 10, 2, "accept_fds"),
      call("in", 202, 105, 30, 2, "accept_fds", 303),  // ends after the call returned
      call("in", 202, 106, 1, 2, "accept_fds", 404),   // another sender
      call("in", 303, 106, 1, 2, "accept_fds", 303),   // its own process
      call("in", 202, 107, 1, 3, "accept_fds", 303),   // another code
      call("in", 202, 90, 1, 2, "accept_fds", 303),    // before it was sent
  };
  // Unmatched events may still be listed, but each must stand alone with one end null.
  for (const TracedCall& matched : matchCalls(events)) {
    EXPECT_TRUE(matched.out == nullptr || matched.in == nullptr);
  }
}

TEST(MergeTracesTest, AddsOneFlowPerMatchedCallAndRenamesProcesses) {
  // Carries the name the process gave itself, which the name passed to mergeTraces must replace.
  // Process 202 has no such event, so its name has to be added.
  Json named = Json::object({{"ph", "M"},
                             {"name", "process_name"},
                             {"pid", 303},
                             {"tid", 0},
                             {"args", Json::object({{"name", "mesk-demo (binder pid 303)"}})}});
  std::vector<Json> client = {named};
  std::vector<Json> service;
  // Splits the scenario by process, as if each had written its own file, so every match has to be
  // made across the two inputs.
  for (Json& event : scenario()) {
    (event.get("pid").asInt() == 303 ? client : service).push_back(event);
  }
  Json merged = mergeTraces({client, service}, {{303, "client"}, {202, "supplicant"}});
  int starts = 0;
  int finishes = 0;
  std::vector<std::string> processNames;
  for (const Json& event : merged.get("traceEvents").items()) {
    std::string phase = event.get("ph").asString();
    if (phase == "s") ++starts;
    if (phase == "f") {
      ++finishes;
      // In the trace-event format this ties the flow's end to the slice enclosing it, here the
      // handling, and not to the next slice.
      EXPECT_EQ(event.get("bp").asString(), "e");
    }
    if (phase == "M") processNames.push_back(event.get("args").get("name").asString());
  }
  // One start and one finish for each of the four pairs; the unhandled call with code 7 adds
  // neither.
  EXPECT_EQ(starts, 4);
  EXPECT_EQ(finishes, 4);
  // Sorted because the test does not depend on the order of the name events. Exactly two names
  // also shows that the old name of 303 is gone.
  std::sort(processNames.begin(), processNames.end());
  EXPECT_EQ(processNames, (std::vector<std::string>{"client", "supplicant"}));

  std::string text = merged.dump();
  std::vector<Json> reread;
  std::string error;
  // The merged text must be readable as a trace again without losing events.
  ASSERT_TRUE(parseTraceText(text, &reread, &error)) << error;
  EXPECT_EQ(reread.size(), merged.get("traceEvents").size());
}

TEST(SequenceDiagramTest, DrawsLifelinesCallsRepliesAndOneWayCallsDashed) {
  std::vector<Json> events = scenario();
  std::string svg = sequenceDiagramSvg(events, {{303, "client"}, {202, "supplicant"}}, "test");
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the text.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_NE(svg.find(">client</text>"), std::string::npos);
  EXPECT_NE(svg.find(">supplicant</text>"), std::string::npos);
  EXPECT_NE(svg.find(">I.m2</text>"), std::string::npos);
  EXPECT_NE(svg.find(">I.m1 [one-way]</text>"), std::string::npos);
  EXPECT_NE(svg.find(">I.m7 (OK)</text>"), std::string::npos);  // no one handled it
  size_t dashed = 0;
  for (size_t at = svg.find("stroke-dasharray=\"6,4\""); at != std::string::npos;
       at = svg.find("stroke-dasharray=\"6,4\"", at + 1)) {
    ++dashed;
  }
  // The one-way calls are the callback with code 1 and the two with code 5. Lifelines and replies
  // use other dash patterns and are not counted.
  EXPECT_EQ(dashed, 3u);
  size_t replies = 0;
  for (size_t at = svg.find("url(#reply)"); at != std::string::npos;
       at = svg.find("url(#reply)", at + 1)) {
    ++replies;
  }
  // Only the call with code 2 is both two-way and handled. The marker's own definition does not
  // contain the searched text, so it adds nothing to the count.
  EXPECT_EQ(replies, 1u);
}

class EventCallback : public supplicant::BnMeskSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onPowerValueDetected(int32_t) override {
    ++received;
    return ndk::ScopedAStatus::ok();
  }
  // Atomic because the callback can be served on a binder thread while the test's thread polls it.
  std::atomic<int> received{0};
};

// Runs in a child with BINDER_TRACE_FILE set: the client registers a callback, asks for an
// event (the supplicant calls it one-way) and unregisters.
TEST(TracedChild, CallsBetweenProcesses) {
  // An ordinary run of all tests has no trace file set and skips this one; TraceFileTest starts it
  // with the variable.
  if (std::getenv("BINDER_TRACE_FILE") == nullptr) GTEST_SKIP() << "run by TraceFileTest";
  mesk_tools_testing::MemorySystem system;
  ASSERT_TRUE(system.startSupplicant());
  auto sta = supplicant::IMeskSupplicantStaIface::fromBinder(
      ndk::SpAIBinder(AServiceManager_checkService(staServiceName("default").c_str())));
  ASSERT_NE(sta, nullptr);
  auto callback = ndk::SharedRefBase::make<EventCallback>();
  // Comes before the EVENT_POWER command, as the event needs a registered callback to be sent to.
  ASSERT_TRUE(sta->registerMeskCallback(callback).isOk());
  std::string answer;
  ASSERT_TRUE(sta->doStringCommand("EVENT_POWER", "x", &answer).isOk());
  ASSERT_EQ(answer, "onPowerValueDetected=sent");
  // The event is one-way: it is traced once it has been served.
  ASSERT_TRUE(mesk_tools_testing::eventually([&] { return callback->received.load() == 1; }));
  ASSERT_TRUE(sta->registerMeskCallback(nullptr).isOk());
}

TEST(TraceFileTest, RealCallsAreTiedAcrossProcesses) {
  // The process id in the name keeps test runs at the same time from writing to one file.
  std::string path = testing::TempDir() + "trace_merge_test." + std::to_string(getpid()) + ".json";
  char self[4096] = {};
  // readlink does not end its result with a null; the zeroed buffer and the byte held back do.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  // Runs this same binary again with the variable set from its start and only the child test
  // selected.
  std::string command = "BINDER_TRACE_FILE=" + path + " " + self +
                        " --gtest_filter=TracedChild.CallsBetweenProcesses >/dev/null 2>&1";
  // A failed assertion in the child makes its exit code nonzero, so it fails this test too,
  // although its output is discarded.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<Json> events;
  std::string error;
  ASSERT_TRUE(readTraceFile(path, &events, &error)) << error;
  // The events are in memory by now, so the file can go before the checks. If reading failed, the
  // assertion above has already returned and the file stays.
  std::remove(path.c_str());

  const std::string sta = std::string(supplicant::IMeskSupplicantStaIface::descriptor);
  const std::string callback = std::string(supplicant::IMeskSupplicantStaIfaceCallback::descriptor);
  std::vector<TracedCall> calls = matchCalls(events);
  // Holds if some fully matched call has this name on the handling side and runs from one process
  // to the other. The matched calls point into events, so that vector must stay unchanged while
  // this is used.
  auto tied = [&](const std::string& name, int from, int to) {
    for (const TracedCall& traced : calls) {
      if (traced.out == nullptr || traced.in == nullptr) continue;
      if (traced.in->get("name").asString() == name && traced.out->get("pid").asInt() == from &&
          traced.in->get("pid").asInt() == to) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(tied(sta + ".doStringCommand", mesk_tools_testing::kClientPid,
                   mesk_tools_testing::kSupplicantPid));
  EXPECT_TRUE(tied(sta + ".registerMeskCallback", mesk_tools_testing::kClientPid,
                   mesk_tools_testing::kSupplicantPid));
  // The opposite direction to the two above: here the supplicant is the caller and the client
  // handles the event.
  EXPECT_TRUE(tied(callback + ".onPowerValueDetected", mesk_tools_testing::kSupplicantPid,
                   mesk_tools_testing::kClientPid));
  // The child's service lookup is itself a binder call, so the manager appears as a third process.
  EXPECT_TRUE(tied("android.os.IServiceManager.checkService", mesk_tools_testing::kClientPid,
                   mesk_tools_testing::kManagerPid));

  // The merged JSON is a temporary that lives until the end of this statement, which is enough
  // because the diagram is returned as a string of its own.
  std::string svg = sequenceDiagramSvg(mergeTraces({events}).get("traceEvents").items(),
                                       {{mesk_tools_testing::kClientPid, "client"},
                                        {mesk_tools_testing::kSupplicantPid, "supplicant"},
                                        {mesk_tools_testing::kManagerPid, "service manager"}},
                                       "test");
  // The traced name starts with the full package, so this also checks that labels are cut to
  // interface and method.
  EXPECT_NE(svg.find(">IMeskSupplicantStaIfaceCallback.onPowerValueDetected [one-way]</text>"),
            std::string::npos);
}

}  // namespace
}  // namespace mesk_tools

// Traces: BINDER_TRACE prints one line per transaction (time, pid, thread, direction, method,
// flags named alike on both sides, sizes, status, duration); BINDER_TRACE_FILE writes them as a
// trace-event file. The switches are read at the first transaction, so each case runs in a child.
#include <android/binder_ibinder.h>
#include <android/binder_process.h>
#include <binder_private.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "child_stderr.h"

namespace {

// Counts the requests that reach answer(). It is atomic because pool threads may raise it while
// AcrossProcesses polls it: that case waits until it is 2, its two calls of code 1, for at most
// 5000 sleeps of 1 ms.
std::atomic<int> gHandled{0};

// Code 1 writes one int32, the 4 bytes behind "reply=4B/0obj" in the expected line. Any other code
// fails, which gives the second Local line its UNKNOWN_TRANSACTION.
binder_status_t answer(AIBinder*, transaction_code_t code, const AParcel*, AParcel* out) {
  ++gHandled;
  return code == 1 ? AParcel_writeInt32(out, 1) : STATUS_UNKNOWN_TRANSACTION;
}

// Defined once and shared by the serving and the calling side, so both name methods alike. The
// names start at the first call code: entry 0, "hello", is code 1. Code 7 has no entry, so its
// trace line shows 0x7. The user data is null, as answer() never reads it.
AIBinder_Class* traceClass() {
  static const char* names[] = {"hello"};
  static AIBinder_Class* clazz = [] {
    AIBinder_Class* defined = AIBinder_Class_define(
        "test.ITrace", [](void*) -> void* { return nullptr; }, [](void*) {}, answer);
    AIBinder_Class_setTransactionCodeToFunctionNameMap(defined, names, 1);
    return defined;
  }();
  return clazz;
}

// AIBinder_transact takes over the request parcel, so only the reply is deleted here. Its status
// is dropped on purpose: code 7 is meant to fail, and the parent reads the outcome from the trace.
// A failing ASSERT leaves this helper only, not the test that called it.
void call(AIBinder* binder, transaction_code_t code, binder_flags_t flags) {
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(binder, &in), STATUS_OK);
  AParcel* out = nullptr;
  AIBinder_transact(binder, code, &in, &out, flags);
  AParcel_delete(out);
}

// Set by runChild() alone, so that in an ordinary run of the test binary the TraceChild cases skip
// themselves.
bool inChild() { return std::getenv("TRACE_TEST_CHILD") != nullptr; }

// In-process calls: a named method, an unknown code, a one-way one.
TEST(TraceChild, Local) {
  if (!inChild()) GTEST_SKIP() << "run by TraceTest";
  AIBinder* binder = AIBinder_new(traceClass(), nullptr);
  // Two calls make two trace lines, the count that the parent's cases expect.
  call(binder, 1, 0);
  call(binder, 7, FLAG_ONEWAY);
  AIBinder_decStrong(binder);
}

// Two binder processes of an in-memory device: a call and a one-way call from 404 to 303's
// context object, and a ping.
TEST(TraceChild, AcrossProcesses) {
  if (!inChild()) GTEST_SKIP() << "run by TraceTest";
  // Both binder processes live in this one child, so the trace tells them apart by the numbers
  // given here, 303 and 404, not by the child's real pid.
  ABinderMemoryDevice* device = ABinderMemoryDevice_create();
  ABinderMemoryProcess* server = ABinderMemoryProcess_create(device, 303, 1000);
  ABinderMemoryProcess* client = ABinderMemoryProcess_create(device, 404, 1001);
  // The bound process is the one that this thread's ABinderProcess calls act for. The server has
  // to be the context manager before the thread turns to the client, or the client would find no
  // context object.
  ABinderMemoryProcess_bindThread(server);
  AIBinder* served = AIBinder_new(traceClass(), nullptr);
  ASSERT_EQ(ABinderProcess_becomeContextManager(served), STATUS_OK);
  ABinderProcess_startThreadPool();
  ABinderMemoryProcess_bindThread(client);
  AIBinder* proxy = nullptr;
  ASSERT_EQ(ABinderProcess_getContextObject(&proxy), STATUS_OK);
  // A proxy starts without a class, and AIBinder_prepareTransaction needs one to write the
  // interface token.
  ASSERT_TRUE(AIBinder_associateClass(proxy, traceClass()));
  // The private flag is passed to show that it stays out of the trace: the parent looks for its
  // name and its bit and must find neither.
  call(proxy, 1, FLAG_PRIVATE_VENDOR);
  call(proxy, 1, FLAG_ONEWAY);
  ASSERT_EQ(AIBinder_ping(proxy), STATUS_OK);
  // The one-way call is served in its own time: its trace line comes once it is.
  for (int i = 0; i < 5000 && gHandled.load() < 2; ++i) usleep(1000);
  // Teardown goes from user to owner: the proxy while its client is still bound, then the binding,
  // the two processes, and the device they were made on last.
  AIBinder_decStrong(proxy);
  ABinderMemoryProcess_bindThread(nullptr);
  ABinderMemoryProcess_kill(client);
  ABinderMemoryProcess_kill(server);
  AIBinder_decStrong(served);
  ABinderMemoryProcess_delete(client);
  ABinderMemoryProcess_delete(server);
  ABinderMemoryDevice_delete(device);
}

// The child's standard error.
std::string runChild(const std::string& environment, const char* test) {
  // For "BINDER_TRACE=1" and "Local" the child gets "TRACE_TEST_CHILD=1 BINDER_TRACE=1" and runs
  // TraceChild.Local.
  return platform_test::childStderr("TRACE_TEST_CHILD=1 " + environment,
                                    std::string("TraceChild.") + test);
}

// Keeps the lines that begin with "binder: " and drops whatever else the child wrote. A warning
// about a switch has the same prefix, so it counts as a line too.
std::vector<std::string> traceLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  std::string line;
  while (std::getline(stream, line)) {
    if (line.rfind("binder: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(TraceTest, LocalLinesNameTimeProcessThreadMethodFlagsSizesAndStatus) {
  std::vector<std::string> lines = traceLines(runChild("BINDER_TRACE=1", "Local"));
  ASSERT_EQ(lines.size(), 2u);
  // The whole line has to match. The request's size is left open because it includes the interface
  // token; the reply's is fixed by answer().
  const std::regex first(
      "binder: [0-9]+\\.[0-9]{6} pid=[0-9]+ tid=[0-9]+ local test\\.ITrace\\.hello flags=none "
      "request=[0-9]+B/0obj reply=4B/0obj status=OK time=[0-9]+us");
  EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
  EXPECT_NE(lines[1].find(" local test.ITrace.0x7 flags=oneway "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" status=UNKNOWN_TRANSACTION "), std::string::npos) << lines[1];
}

TEST(TraceTest, BothSidesOfACallNameTheSameFlags) {
  std::vector<std::string> lines = traceLines(runChild("BINDER_TRACE=yes", "AcrossProcesses"));
  // Gives the first line that holds `part`, or an empty string. A second find() on the result thus
  // checks that both parts stand on one line, and fails when no line had the first.
  auto find = [&](const std::string& part) {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return line;
    }
    return std::string();
  };
  std::string out = find(" pid=404 tid=");
  // The client's first line is its two-way call, since a one-way call and a ping follow it. No
  // caller passes accept_fds, yet both sides must show it.
  EXPECT_NE(find(" pid=404 ").find(" out test.ITrace.hello flags=accept_fds request="),
            std::string::npos)
      << out;
  EXPECT_NE(find(" in test.ITrace.hello flags=accept_fds request=").find(" pid=303 "),
            std::string::npos);
  EXPECT_NE(find(" in test.ITrace.hello flags=accept_fds ").find(" from=404 "), std::string::npos);
  EXPECT_FALSE(find(" out test.ITrace.hello flags=oneway|accept_fds ").empty());
  EXPECT_FALSE(find(" in test.ITrace.hello flags=oneway|accept_fds ").empty());
  EXPECT_FALSE(find(" out test.ITrace.PING flags=accept_fds ").empty());
  EXPECT_FALSE(find(" in test.ITrace.PING flags=accept_fds ").empty());
  EXPECT_TRUE(find("private_vendor").empty());
  EXPECT_TRUE(find("0x10000000").empty());
}

TEST(TraceTest, SwitchWordsAndAWarningForAnyOther) {
  for (const char* on : {"1", "true", "yes", "on"}) {
    EXPECT_EQ(traceLines(runChild(std::string("BINDER_TRACE=") + on, "Local")).size(), 2u) << on;
  }
  for (const char* off : {"0", "off", "no"}) {
    EXPECT_TRUE(traceLines(runChild(std::string("BINDER_TRACE=") + off, "Local")).empty()) << off;
  }
  // Local makes two transactions, but the single line shows that the warning comes once and that
  // neither call is traced.
  std::vector<std::string> warned = traceLines(runChild("BINDER_TRACE=maybe", "Local"));
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0],
            "binder: BINDER_TRACE=maybe is not one of 1, true, yes, on (or 0, false, no, off); "
            "tracing stays off");
}

TEST(TraceTest, FileHoldsOneCompleteEventPerTransaction) {
  // Named after this process too: other runs of the tests may write theirs at the same time.
  std::string prefix = testing::TempDir() + "trace_test_" + std::to_string(getpid()) + "_";
  // Only the file switch is set, so nothing may be traced to standard error.
  std::string output = runChild("BINDER_TRACE_FILE=" + prefix + "%p.json", "AcrossProcesses");
  EXPECT_TRUE(traceLines(output).empty()) << output;
  // %p became the child's pid: find the file it wrote.
  std::string written;
  // The shell expands the star, as the child's pid is not known here.
  FILE* list = popen(("ls " + prefix + "*.json").c_str(), "r");
  char name[4096];
  while (fgets(name, sizeof(name), list) != nullptr) {
    std::string file(name);
    // Drops the newline that ends each line of ls, which would otherwise be part of the file name.
    file.pop_back();
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    written = text.str();
    std::remove(file.c_str());
  }
  pclose(list);
  // The opening and the closing brackets are both checked: the child has to finish the JSON, not
  // just append events to it.
  EXPECT_EQ(written.rfind("{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n", 0), 0u) << written;
  EXPECT_EQ(written.substr(written.size() - 4), "\n]}\n");
  // "X" is a complete event, which carries its start and its duration in one record. The "M"
  // record further down is metadata that names process 404 for a viewer.
  EXPECT_NE(written.find("{\"name\":\"test.ITrace.hello\",\"cat\":\"binder\",\"ph\":\"X\",\"ts\":"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\"pid\":303,"), std::string::npos);
  EXPECT_NE(written.find("\"args\":{\"direction\":\"in\",\"code\":1,\"flags\":\"accept_fds\""),
            std::string::npos);
  EXPECT_NE(written.find("\"peerPid\":404"), std::string::npos);
  EXPECT_NE(written.find("{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":404,"),
            std::string::npos);
}

}  // namespace

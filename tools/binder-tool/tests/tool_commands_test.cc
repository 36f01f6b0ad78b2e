// binder-tool's commands across binder processes on the in-memory device: the reference
// supplicant, a service with broken replies and a silent one; the JSON each command prints.
#include "tool_commands.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json.h"
#include "memory_system.h"
#include "reference_service.h"
#include "supplicant_fixture.h"

namespace mesk_tools {
namespace {

using mesk_tools_testing::eventually;
using mesk_tools_testing::MemorySystem;
using mesk_tools_testing::readAll;

constexpr char kHostile[] = "test.hostile";
constexpr char kSlow[] = "test.slow";

// What one run of the tool left behind. The exit code starts at -1, so a result that was never
// filled in does not pass for success.
struct ToolRun {
  int exit = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
  // For runs that print a single JSON line. Expectations do not stop a test, hence the check for
  // empty output before out[0] is touched; on failure the caller gets a default value and goes on.
  Json json() const {
    Json value;
    std::string error;
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(!out.empty() && Json::parse(out[0], &value, &error)) << error;
    return value;
  }
};

// Runs a command line within the test process, through the real parser and the real commands. The
// stop and captured arguments let a caller own the watch's end and output while the run blocks on
// another thread; without them the run uses its own.
ToolRun tool(const std::vector<std::string>& words, ToolFds fds = ToolFds{},
             WatchEnd* stop = nullptr, CapturedOutput* captured = nullptr) {
  ToolParse parse = parseToolCommandLine(words);
  EXPECT_TRUE(parse.ok) << parse.error;
  CapturedOutput ownOutput;
  CapturedOutput& output = captured != nullptr ? *captured : ownOutput;
  WatchEnd ownEnd;
  ToolRun run;
  run.exit = runBinderTool(parse.request, output, fds, stop != nullptr ? *stop : ownEnd);
  run.out = output.outLines();
  run.err = output.errLines();
  return run;
}

// Replies a real service would never send.
binder_status_t answerBadly(AIBinder*, transaction_code_t code, const AParcel*, AParcel* reply) {
  // The status header that opens a reply takes bytes 0 to 3, so whatever follows starts at byte 4.
  // The offsets in the expected errors come from this.
  AParcel_writeInt32(reply, 0);  // EX_NONE
  switch (code) {
    case 1:
      return AParcel_writeInt32(reply, 0x7fffffff);  // a string that cannot be there
    case 2: {
      // The service answers with its own binder, looked up by name, so a client reading it should
      // find the descriptor test.IHostile.
      ndk::SpAIBinder self(AServiceManager_checkService(kHostile));
      return AParcel_writeStrongBinder(reply, self.get());
    }
    // Any other code gets the bare status: a client asking for a value finds 0 bytes left at byte
    // 4.
    default:
      return STATUS_OK;
  }
}

// One looper thread, and a method that holds it until released: then nothing else is answered.
struct Gate {
  // Guards both flags: entered is set by the service once its thread is held, and open is set by
  // the test to let it go.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};
Gate gGate;

binder_status_t holdTheThread(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  std::unique_lock<std::mutex> lock(gGate.mutex);
  gGate.entered = true;
  gGate.changed.notify_all();
  // Waiting releases the mutex, so the test can take it to see entered and to set open. Nothing
  // sets open back to false, so calls made after the release pass straight through.
  gGate.changed.wait(lock, [] { return gGate.open; });
  return STATUS_OK;
}

// Classes live as long as the process: one for each of the two.
ndk::SpAIBinder newBinder(const char* descriptor, AIBinder_Class_onTransact transact) {
  static AIBinder_Class* hostile = nullptr;
  static AIBinder_Class* slow = nullptr;
  // A reference to the chosen static pointer, so the assignment below fills that static. The class
  // is picked by the transact function, so the descriptor counts just on the first call for each;
  // later calls reuse the class with its first descriptor.
  AIBinder_Class*& clazz = transact == answerBadly ? hostile : slow;
  if (clazz == nullptr) {
    clazz = AIBinder_Class_define(
        descriptor, [](void* a) { return a; }, [](void*) {}, transact);
  }
  return ndk::SpAIBinder(AIBinder_new(clazz, nullptr));
}

class ToolCommandsTest : public mesk_tools_testing::SupplicantFixture {
 protected:
  // Registers the service from this same thread: it is bound to the new process while the binder
  // is made and added, then returns to the client process, so that the tool's calls cross a
  // process boundary.
  void publishHostile() {
    mHostileProcess = system.startProcess(505, 10005);
    ABinderMemoryProcess_bindThread(mHostileProcess);
    mHostile = newBinder("test.IHostile", answerBadly);
    ASSERT_EQ(AServiceManager_addService(mHostile.get(), kHostile), EX_NONE);
    system.enterClient();
  }

  void TearDown() override {
    // Null when the test published nothing or has already killed the process itself.
    if (mHostileProcess != nullptr) system.kill(mHostileProcess);
    // The name goes away some time after the kill; waiting for that keeps the service out of the
    // next test's list.
    eventually(
        [] { return ndk::SpAIBinder(AServiceManager_checkService(kHostile)).get() == nullptr; });
  }

  const std::string sta = staServiceName("default");
  const std::string p2p = p2pServiceName("default");
  ABinderMemoryProcess* mHostileProcess = nullptr;
  ndk::SpAIBinder mHostile;
};

TEST_F(ToolCommandsTest, CallByMethodNameDecodesTheReply) {
  ToolRun run = tool(
      {"--json", "call", sta, "doStringCommand", "s16", "CMD", "s16", "arg", "--reply", "s16"});
  EXPECT_EQ(run.exit, kExitOk);
  // The whole line is compared, so field order counts as well. The method name has been resolved
  // to code 2, and both are printed.
  EXPECT_EQ(
      run.json().dump(),
      R"({"name":")" + sta +
          R"(","code":2,"method":"doStringCommand","status":{"exception":0,"errorCode":0,"message":""},"reply":["CMD:arg"]})");

  // In text form the outcome comes first, then an indented line with the type word and the value.
  ToolRun text = tool({"call", sta, "getInterfaceVersion", "--reply", "i32"});
  EXPECT_EQ(text.out, (std::vector<std::string>{sta + " getInterfaceVersion: ok", "  i32 2"}));

  ToolRun records = tool({"--json", "call", sta, "6", "s16", "ab", "--reply", "i32,i32,i32"});
  // The list's count, then the first record's presence marker and its size prefix.
  EXPECT_EQ(records.json().get("reply").dump(), "[2,1,60]");
  // The size prefix counts its own 4 bytes, so 60 - 4 = 56 bytes of the first record remain. The
  // second record adds its 4-byte marker and 60 bytes, 64 in all.
  EXPECT_EQ(records.json().get("replyLeftover").asInt(), 56 + 64);
}

TEST_F(ToolCommandsTest, WithoutReplyTypesTheWordsAreShown) {
  ToolRun run = tool({"--json", "call", sta, "1", "s16", "abc", "s16", ""});
  EXPECT_EQ(run.exit, kExitOk);
  // The raw words include the status header: the first is EX_NONE, the second is the int the
  // method returned. The text form below shows the same two words as a hex row at offset 0000.
  EXPECT_EQ(run.json().get("replyWords").dump(), R"(["0x00000000","0x00000003"])");
  ToolRun text = tool({"call", sta, "doIntCommand", "s16", "abc", "s16", ""});
  EXPECT_EQ(text.out,
            (std::vector<std::string>{sta + " doIntCommand: ok", "  0000: 00000000 00000003"}));
}

TEST_F(ToolCommandsTest, FailuresAreStatusesOrTransactionErrors) {
  ToolRun failed = tool({"--json", "call", sta, "doIntCommand", "s16", "FAIL", "s16", "7"});
  EXPECT_EQ(failed.exit, kExitCallFailed);
  // The service ran and reported a failure: -8 is EX_SERVICE_SPECIFIC, and 7 is the number passed
  // in the second argument.
  EXPECT_EQ(failed.json().get("status").dump(),
            R"({"exception":-8,"errorCode":7,"message":"FAIL requested"})");

  // Here the transaction itself fails, so there is no status to show. The exit code is the same as
  // for a failed status; the field in the JSON tells the two apart.
  ToolRun unknown = tool({"--json", "call", sta, "99"});
  EXPECT_EQ(unknown.exit, kExitCallFailed);
  EXPECT_EQ(unknown.json().get("transactionError").asInt(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(unknown.json().get("code").asInt(), 99);

  ToolRun text = tool({"call", sta, "99"});
  EXPECT_EQ(text.err, std::vector<std::string>{
                          "the transaction failed: the service does not know this method (-74, "
                          "UNKNOWN_TRANSACTION)"});

  // The tool knows this method, but for another interface. That shows only once the service's
  // descriptor is known, and it counts as a usage error, not as a failed call.
  ToolRun wrongInterface = tool({"call", p2p, "doStringCommand", "s16", "a", "s16", "b"});
  EXPECT_EQ(wrongInterface.exit, kExitUsage);
  EXPECT_EQ(
      wrongInterface.err,
      std::vector<std::string>{p2p + " serves " + supplicant::IMeskSupplicantP2pIface::descriptor +
                               ", which has no method doStringCommand"});

  ToolRun missing = tool({"--json", "call", "nowhere", "1"});
  EXPECT_EQ(missing.exit, kExitUnreachable);
  // With --json the error is part of the printed object as well.
  EXPECT_EQ(missing.json().get("error").asString(), "service \"nowhere\" is not registered");
}

TEST_F(ToolCommandsTest, OneWayCallGoesOut) {
  ToolRun run = tool(
      {"--json", "call", sta, "setP2pAllowedWhenInfraStaDisabled", "bool", "true", "--oneway"});
  EXPECT_EQ(run.exit, kExitOk);
  EXPECT_TRUE(run.json().get("oneway").asBool());
  // A one-way call returns without waiting for the service to handle it, so the new state is
  // polled for. The size check protects out[1], as a run that fails may print fewer lines.
  EXPECT_TRUE(eventually([&] {
    ToolRun state =
        tool({"call", sta, "doStringCommand", "s16", "STATE", "s16", "", "--reply", "s16"});
    return state.out.size() == 2 && state.out[1].find("p2pAllowed=true") != std::string::npos;
  }));
}

TEST_F(ToolCommandsTest, BrokenRepliesAreShownAsWhatTheyAre) {
  publishHostile();
  ToolRun huge = tool({"--json", "call", kHostile, "1", "--reply", "s16"});
  // The transaction succeeded, yet a reply that cannot be decoded as asked still makes the exit
  // code a failure.
  EXPECT_EQ(huge.exit, kExitCallFailed);
  EXPECT_NE(huge.json().get("replyError").asString().find("a length of 2147483647 code units"),
            std::string::npos);
  ToolRun object = tool({"--json", "call", kHostile, "2", "--reply", "i32"});
  EXPECT_EQ(object.exit, kExitCallFailed);
  EXPECT_EQ(object.json().get("replyError").asString(),
            "a binder object at byte 4 where i32 was expected");
  // The objects are listed even though decoding failed, so the user can see which type to ask for.
  EXPECT_EQ(object.json().get("objects").dump(), R"([{"offset":4,"type":"binder"}])");
  // The same reply read with the right type: the object at byte 4 is a binder from another
  // process, hence "remote":true.
  ToolRun asBinder = tool({"--json", "call", kHostile, "2", "--reply", "binder"});
  EXPECT_EQ(asBinder.exit, kExitOk);
  EXPECT_EQ(asBinder.json().get("reply").dump(),
            R"([{"remote":true,"descriptor":"test.IHostile"}])");
  ToolRun cut = tool({"call", kHostile, "3", "--reply", "i64"});
  EXPECT_EQ(cut.exit, kExitCallFailed);
  // In text form the decoding error is the last line, after the call's outcome.
  EXPECT_EQ(cut.out.back(), "  reply: i64 at byte 4: the reply ends after 0 more bytes");
}

TEST_F(ToolCommandsTest, CheckAndPing) {
  EXPECT_EQ(tool({"check", sta}).exit, kExitOk);
  ToolRun missing = tool({"--json", "check", "nowhere"});
  EXPECT_EQ(missing.exit, kExitUnreachable);
  // Absence is an answer, not an error message: the JSON says false, and the exit code tells
  // scripts the same.
  EXPECT_EQ(missing.json().dump(), R"({"name":"nowhere","registered":false})");
  ToolRun ping = tool({"--json", "ping", p2p});
  EXPECT_EQ(ping.exit, kExitOk);
  // The fallback of -1 makes a missing field fail, while a round trip too short to measure, 0,
  // still passes.
  EXPECT_GE(ping.json().get("roundTripUs").asNumber(-1), 0);
}

// Holds the service's one thread inside a call, so the descriptor request made by list goes
// unanswered. The steps must keep their order: hold, list, release, ping, kill.
TEST_F(ToolCommandsTest, ListMarksASilentService) {
  ABinderMemoryProcess* slow = system.startProcess(606, 10006, 0);
  ABinderMemoryProcess_bindThread(slow);
  ndk::SpAIBinder slowBinder = newBinder("test.ISlow", holdTheThread);
  ASSERT_EQ(AServiceManager_addService(slowBinder.get(), kSlow), EX_NONE);
  system.enterClient();
  // The blocking call needs a thread of its own, which also has to enter the client process for
  // itself.
  std::thread holder([&] {
    system.enterClient();
    ndk::SpAIBinder binder(AServiceManager_checkService(kSlow));
    AParcel* in = nullptr;
    // The NDK prepares a transaction only for a binder that has a class, so the remote one is
    // given the class of the local binder.
    AIBinder_associateClass(binder.get(), AIBinder_getClass(slowBinder.get()));
    AIBinder_prepareTransaction(binder.get(), &in);
    ndk::ScopedAParcel out;
    AIBinder_transact(binder.get(), 1, &in, out.getR(), 0);
    MemorySystem::leave();
  });
  {
    // Without this wait, list could run before the thread is held and find the service alive.
    std::unique_lock<std::mutex> lock(gGate.mutex);
    gGate.changed.wait(lock, [] { return gGate.entered; });
  }

  ToolRun run = tool({"--json", "list"});
  EXPECT_EQ(run.exit, kExitOk);
  // A silent service keeps its place in the list with a null descriptor, and the run still ends
  // with kExitOk. Comparing the dumped text checks the order of the entries too.
  Json expected = Json::array(
      {Json::object(
           {{"name", "manager"}, {"descriptor", "android.os.IServiceManager"}, {"state", "alive"}}),
       Json::object({{"name", kSlow}, {"descriptor", nullptr}, {"state", "silent"}}),
       Json::object({{"name", p2p},
                     {"descriptor", supplicant::IMeskSupplicantP2pIface::descriptor},
                     {"state", "alive"}}),
       Json::object({{"name", sta},
                     {"descriptor", supplicant::IMeskSupplicantStaIface::descriptor},
                     {"state", "alive"}})});
  EXPECT_EQ(run.json().dump(), expected.dump());

  {
    std::lock_guard<std::mutex> lock(gGate.mutex);
    gGate.open = true;
    gGate.changed.notify_all();
  }
  // The holder uses objects of this test by reference, so it has to finish before they go.
  holder.join();
  // The ping waits behind list's descriptor request: once it returns, that one is answered.
  EXPECT_EQ(tool({"ping", kSlow}).exit, kExitOk);
  system.kill(slow);
  // Waits for the name to vanish, so that no later test finds this service.
  EXPECT_TRUE(eventually(
      [] { return ndk::SpAIBinder(AServiceManager_checkService(kSlow)).get() == nullptr; }));
}

TEST_F(ToolCommandsTest, DumpGivesTheServiceItsOutput) {
  ToolRun json = tool({"--json", "dump", sta});
  EXPECT_EQ(json.exit, kExitOk);
  EXPECT_EQ(json.json().get("output").asString().rfind("reference supplicant: up ", 0), 0u);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The descriptors stand for input, output and errors in that order. The service's text goes to
  // the pipe and not through the tool's own output, which is why out is empty below.
  ToolRun text = tool({"dump", p2p, "--all"}, ToolFds{0, fds[1], 2});
  // A pipe reports its end once every write end is closed; with this one open, reading to the end
  // would block.
  close(fds[1]);
  EXPECT_EQ(text.exit, kExitOk);
  EXPECT_TRUE(text.out.empty());
  EXPECT_NE(readAll(fds[0]).find("calls served:"), std::string::npos);
  close(fds[0]);
}

TEST_F(ToolCommandsTest, ShellCommandsAndTheirResults) {
  ToolRun help = tool({"--json", "cmd", sta, "help"});
  EXPECT_EQ(help.exit, kExitOk);
  std::string listed = help.json().get("output").asString();
  // "help" was typed in lower case and is answered all the same, as is "caller" below.
  for (const char* command : {"HELP", "STATE", "EVENT [ARG]", "CALLER", "FAIL [N]"}) {
    EXPECT_NE(listed.find(command), std::string::npos) << command << " in " << listed;
  }
  ToolRun caller = tool({"--json", "cmd", p2p, "caller"});
  // The service sees the uid and pid of the client process, not those of its own.
  EXPECT_EQ(caller.json().get("output").asString(), "uid=10001 pid=303\n");

  ToolRun failed = tool({"--json", "cmd", sta, "FAIL", "7"});
  // A command's own result becomes the tool's exit code, here the 7 given as its argument.
  EXPECT_EQ(failed.exit, 7);
  EXPECT_EQ(failed.json().get("errorOutput").asString(), "FAIL requested (7)\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The pipe takes the error descriptor's place this time, since the list of known commands is
  // written there.
  EXPECT_EQ(tool({"cmd", sta, "NO_SUCH"}, ToolFds{0, 1, fds[1]}).exit, 1);
  close(fds[1]);
  EXPECT_EQ(readAll(fds[0]).rfind("unknown command \"NO_SUCH\"; these are known:\nHELP", 0), 0u);
  close(fds[0]);

  // This service has no shell command handler, so the refusal comes as a status and is turned into
  // a message.
  publishHostile();
  ToolRun refused = tool({"cmd", kHostile, "help"});
  EXPECT_EQ(refused.exit, kExitCallFailed);
  EXPECT_EQ(refused.err, std::vector<std::string>{"test.hostile takes no shell commands "
                                                  "(INVALID_OPERATION)"});
}

// Steps on by counting events: the watch counts a line after handing it to the output, so each
// count proves that its line is out before the next change is made. This fixes the order that the
// final comparison expects.
TEST_F(ToolCommandsTest, WatchSaysWhenAServiceAppearsAndDies) {
  WatchEnd end;
  CapturedOutput output;
  ToolRun watched;
  std::thread watcher([&] {
    system.enterClient();
    // Written on the watcher thread and read by the test after the join below, so it needs no
    // lock.
    watched = tool({"--json", "watch", kHostile}, ToolFds{}, &end, &output);
    MemorySystem::leave();
  });
  ASSERT_TRUE(eventually([&] { return end.events() == 1; }));  // waiting
  publishHostile();
  ASSERT_TRUE(eventually([&] { return end.events() == 2; }));  // registered
  system.kill(mHostileProcess);
  // Keeps TearDown from killing the same process a second time.
  mHostileProcess = nullptr;
  ASSERT_TRUE(eventually([&] { return end.events() == 3; }));  // died
  // Ends the wait inside the watch, which then says its fourth and last line, "stopped", and
  // returns.
  end.stop();
  watcher.join();
  EXPECT_EQ(watched.exit, kExitOk);
  std::vector<std::string> events;
  for (const std::string& line : watched.out) {
    Json event;
    ASSERT_TRUE(Json::parse(line, &event, nullptr)) << line;
    EXPECT_EQ(event.get("name").asString(), kHostile);
    events.push_back(event.get("event").asString());
    if (events.back() == "registered") {
      EXPECT_EQ(event.get("descriptor").asString(), "test.IHostile");
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"waiting", "registered", "died", "stopped"}));
}

}  // namespace
}  // namespace mesk_tools

// The client's commands across binder processes on the in-memory device: what they print in
// text and in JSON, the one message each error gets, and a watch that always unregisters.
#include "cli_commands.h"

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>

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

// Runs command lines through the client's own parser and command runner inside the test process
// and compares the exit code and the captured lines. Words go through parseCommandLine and
// runCliCommand into a CapturedOutput, whose lines end up in this struct; JSON answers are then
// parsed back by onlyJson. Watch tests run the command on a second thread and wait, through
// state() or the WatchEnd's event count, until it has got far enough before they emit or stop. Two
// tests replace the reference station with one of their own, registered from another binder
// process under another instance name.
struct CliRun {
  int exit = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// A parse failure is recorded but does not end the run, so the command still executes with
// whatever request came back. A caller that wants to stop or observe the command from another
// thread passes its own WatchEnd, which has to outlive the call; otherwise a local one serves.
CliRun runCli(const std::vector<std::string>& words, WatchEnd* end = nullptr) {
  CliParse parse = parseCommandLine(words);
  EXPECT_TRUE(parse.ok) << parse.error;
  CapturedOutput output;
  WatchEnd ownEnd;
  CliRun run;
  run.exit = runCliCommand(parse.request, output, end != nullptr ? *end : ownEnd);
  run.out = output.outLines();
  run.err = output.errLines();
  return run;
}

// Demands exactly one line of standard output, so a JSON command that splits its answer or adds a
// stray line fails here. The emptiness check comes first because run.out[0] may not be touched
// without a line. After a failure the caller goes on with whatever the value holds.
Json onlyJson(const CliRun& run) {
  EXPECT_EQ(run.out.size(), 1u);
  Json value;
  std::string error;
  EXPECT_TRUE(!run.out.empty() && Json::parse(run.out[0], &value, &error)) << error;
  return value;
}

using CliCommandsTest = mesk_tools_testing::SupplicantFixture;

TEST_F(CliCommandsTest, AnswersInTextAndInJson) {
  // The text form prints the reply as a quoted string: the reply is PING:wlan0 and the quotes
  // belong to the output.
  CliRun text = runCli({"string-command", "PING", "wlan0"});
  EXPECT_EQ(text.exit, kExitOk);
  EXPECT_EQ(text.out, std::vector<std::string>{"\"PING:wlan0\""});

  Json json = onlyJson(runCli({"--json", "string-command", "caf\xc3\xa9", "\x01"}));
  EXPECT_EQ(json.get("method").asString(), "doStringCommand");
  EXPECT_EQ(json.get("status").get("exception").asInt(-1), 0);
  // Raw in JSON: no terminal escaping, only JSON's own.
  EXPECT_EQ(json.get("result").asString(), "caf\xc3\xa9:\x01");

  Json generation = onlyJson(runCli({"--json", "generation-status"}));
  // The whole object is compared as a string, so the key order and the absence of spaces count as
  // well as the values.
  EXPECT_EQ(generation.get("result").dump(), R"({"value":7,"flag1":true,"flag2":false})");
}

TEST_F(CliCommandsTest, RecordsCarryTheirFieldNames) {
  // The one-byte argument "w" gives one record, and its value2 is the byte itself: 'w' is 119. The
  // heading is singular for a count of 1.
  CliRun text = runCli({"signal-poll", "w"});
  ASSERT_EQ(text.out.size(), 2u);
  EXPECT_EQ(text.out[0], "1 record");
  // rfind with position 0 can match only at the start, so this is a prefix test; the fields after
  // value4 are not compared.
  EXPECT_EQ(text.out[1].rfind("{value1=0, value2=119, value3=1039, value4=-1049", 0), 0u)
      << text.out[1];

  // Two bytes give two records in argument order, so index 1 belongs to 'b' and its value2 is 98.
  Json json = onlyJson(runCli({"--json", "signal-poll", "ab"}));
  ASSERT_EQ(json.get("result").size(), 2u);
  EXPECT_EQ(json.get("result")[1].get("value2").asInt(), 'b');
  EXPECT_EQ(json.get("result")[1].get("value14").asInt(), -2148);
}

TEST_F(CliCommandsTest, ServiceSpecificErrorIsOneLineWithCodeAndMessage) {
  CliRun text = runCli({"int-command", "FAIL", "5"});
  EXPECT_EQ(text.exit, kExitCallFailed);
  // In text mode a failed call leaves standard output empty and puts its single line on standard
  // error.
  EXPECT_TRUE(text.out.empty());
  EXPECT_EQ(text.err, std::vector<std::string>{
                          "doIntCommand failed: service-specific error 5: FAIL requested"});

  // With --json the failure is reported on standard output, where onlyJson reads it. The operand
  // -3 also shows that a negative number is not mistaken for an option and that the code keeps its
  // sign.
  Json json = onlyJson(runCli({"--json", "string-command", "FAIL", "-3"}));
  EXPECT_EQ(json.get("status").get("exception").asInt(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(json.get("status").get("errorCode").asInt(), -3);
  EXPECT_EQ(json.get("status").get("message").asString(), "FAIL requested");
  EXPECT_NE(json.get("error").asString().find("service-specific error -3"), std::string::npos);
}

TEST_F(CliCommandsTest, PingListVersionAndHash) {
  Json ping = onlyJson(runCli({"--json", "ping"}));
  ASSERT_EQ(ping.get("services").size(), 2u);
  // Zero is accepted because a call within one machine can take less than a microsecond.
  EXPECT_GE(ping.get("services")[0].get("roundTripUs").asNumber(-1), 0);

  Json list = onlyJson(runCli({"--json", "list"}));
  std::vector<std::string> names;
  for (const Json& name : list.get("services").items()) names.push_back(name.asString());
  // The vectors are compared element by element, so the order is checked too: the peer-to-peer
  // service stands before the station here.
  EXPECT_EQ(names, (std::vector<std::string>{"manager", p2pServiceName("default"),
                                             staServiceName("default")}));

  CliRun version = runCli({"version"});
  ASSERT_EQ(version.out.size(), 2u);
  EXPECT_EQ(version.out[0], std::string(supplicant::IMeskSupplicantStaIface::descriptor) + " 2");
  Json hash = onlyJson(runCli({"--json", "hash"}));
  // Index 1 is the peer-to-peer interface: version and hash report the station first, unlike the
  // list above.
  EXPECT_EQ(hash.get("services")[1].get("getInterfaceHash").asString(),
            supplicant::IMeskSupplicantP2pIface::hash);
}

TEST_F(CliCommandsTest, EmitSendsOneKindOfEvent) {
  // Nothing is registered in this test, so "none" is the proper answer. Only the power callback is
  // named, which shows that the other two kinds were not tried.
  CliRun none = runCli({"emit", "power", "x"});
  EXPECT_EQ(none.out, std::vector<std::string>{"onPowerValueDetected=none"});
  Json all = onlyJson(runCli({"--json", "emit", "all"}));
  EXPECT_EQ(all.get("command").asString(), "EVENT");
  EXPECT_EQ(all.get("result").asString(),
            "onPowerValueDetected=none onCommonEvents=none onP2pStateChanged=none");
}

TEST_F(CliCommandsTest, WatchPrintsEachEventThenUnregisters) {
  CliRun watched;
  // The watch blocks until its count is reached, so it needs a thread of its own. That thread
  // enters the client's process before the command and leaves it before it ends.
  std::thread watcher([&] {
    system.enterClient();
    watched = runCli({"--json", "watch", "--count", "3"});
    MemorySystem::leave();
  });
  // All three slots must be filled before the emit. An event sent earlier would find an empty slot
  // and be answered with "none", leaving the watch short of its count of 3.
  ASSERT_TRUE(eventually([&] {
    return state() == "p2pAllowed=false meskCallback=yes commonCallback=yes p2pCallback=yes";
  }));
  // One "emit all" produces three events, one for each callback, which is exactly the count the
  // watch waits for.
  EXPECT_EQ(runCli({"emit", "all", "hey"}).exit, kExitOk);
  watcher.join();

  EXPECT_EQ(watched.exit, kExitOk);
  // Five lines: one that says what is watched, three events and one closing line.
  ASSERT_EQ(watched.out.size(), 5u);
  std::vector<std::string> events;
  for (size_t i = 0; i < watched.out.size(); ++i) {
    Json line;
    ASSERT_TRUE(Json::parse(watched.out[i], &line, nullptr)) << watched.out[i];
    if (i == 0) {
      EXPECT_EQ(line.get("watching").size(), 3u);
    }
    // The first and last lines have no "event" key, so this test keeps them out of the list of
    // names.
    if (line.find("event") != nullptr) events.push_back(line.get("event").asString());
    if (line.get("event").asString() == "onCommonEvents") {
      EXPECT_EQ(line.get("eventData").asString(), "hey");
      EXPECT_EQ(line.get("eventId").asInt(), 103);
    }
  }
  // Sorting makes the comparison independent of the order in which the three callbacks delivered
  // their events.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"onCommonEvents", "onP2pStateChanged",
                                              "onPowerValueDetected"}));
  Json last;
  ASSERT_TRUE(Json::parse(watched.out.back(), &last, nullptr));
  EXPECT_TRUE(last.get("unregistered").asBool());
  EXPECT_EQ(last.get("events").asInt(), 3);
  EXPECT_EQ(last.get("reason").asString(), "count");
  // The peer-to-peer callback's unregistration is one-way: it arrives in its own time.
  EXPECT_TRUE(eventually([&] {
    return state() == "p2pAllowed=false meskCallback=no commonCallback=no p2pCallback=no";
  }));
}

// What SIGINT and SIGTERM do in the program: stop() from the signal thread.
TEST_F(CliCommandsTest, StoppedWatchUnregistersToo) {
  WatchEnd end;
  CliRun watched;
  std::thread watcher([&] {
    system.enterClient();
    watched = runCli({"register-callbacks", "600"}, &end);
    MemorySystem::leave();
  });
  // The event emitted next goes to the mesk callback, so waiting for the common one relies on the
  // watch having registered the mesk callback by then.
  ASSERT_TRUE(eventually([&] { return state().find("commonCallback=yes") != std::string::npos; }));
  EXPECT_EQ(runCli({"emit", "power"}).exit, kExitOk);
  // Stopping before the event is counted could end the watch without it, and the lines below
  // expect exactly one.
  ASSERT_TRUE(eventually([&] { return end.events() == 1; }));
  end.stop();
  watcher.join();
  EXPECT_EQ(watched.exit, kExitOk);
  ASSERT_EQ(watched.out.size(), 3u);
  EXPECT_EQ(watched.out[1], "onPowerValueDetected(powerValue=-40)");
  EXPECT_EQ(watched.out[2], "unregistered after 1 event");
  EXPECT_EQ(state(), "p2pAllowed=false meskCallback=no commonCallback=no p2pCallback=no");
}

// A station whose registration sends an event and answers only once the watch has it, so the
// event comes before the watch could say what it watches.
class EagerStation : public supplicant::BnMeskSupplicantStaIface {
 public:
  // The pointer is borrowed: the test's WatchEnd has to live as long as calls can reach this
  // station.
  explicit EagerStation(const WatchEnd* end) : mEnd(end) {}

  // The event goes out from inside the registration call, and the answer is held back until the
  // watch has counted it. A null callback is an unregistration, so there is nobody to send to and
  // the call returns at once.
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback>& callback) override {
    if (callback != nullptr) {
      EXPECT_TRUE(callback->onPowerValueDetected(-7).isOk());
      EXPECT_TRUE(eventually([this] { return mEnd->events() == 1; }));
    }
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback>&) override {
    return ndk::ScopedAStatus::ok();
  }
  // This and the methods below are here because the interface declares them pure virtual. They
  // report success and leave their output parameters as they were.
  ndk::ScopedAStatus doIntCommand(const std::string&, const std::string&, int32_t*) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus doStringCommand(const std::string&, const std::string&,
                                     std::string*) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getWifiGenerationStatus(supplicant::WifiGenerationStatus*) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string&, std::vector<supplicant::MeskSignalPollResult>*) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool) override {
    return ndk::ScopedAStatus::ok();
  }

 private:
  const WatchEnd* mEnd;
};

TEST_F(CliCommandsTest, EventBeforeTheWatchSaysWhatItWatchesIsPrintedAfterThat) {
  WatchEnd end;
  ABinderMemoryProcess* other = system.startProcess(505, 10005);
  // Binds this thread to process 505 while the station is created and registered, so that the
  // service belongs to that process. The enterClient() call below takes the thread back to the
  // client.
  ABinderMemoryProcess_bindThread(other);
  auto station = ndk::SharedRefBase::make<EagerStation>(&end);
  ASSERT_EQ(AServiceManager_addService(station->asBinder().get(), staServiceName("eager").c_str()),
            EX_NONE);
  system.enterClient();
  CliRun watched;
  std::thread watcher([&] {
    system.enterClient();
    watched = runCli({"--instance", "eager", "register-callbacks", "600"}, &end);
    MemorySystem::leave();
  });
  // The count reaches 1 while the registration is still waiting for it, so stop() may arrive
  // before the watch has printed anything. The three lines are expected even so.
  ASSERT_TRUE(eventually([&] { return end.events() == 1; }));
  end.stop();
  watcher.join();
  EXPECT_EQ(watched.exit, kExitOk);
  ASSERT_EQ(watched.out.size(), 3u);
  EXPECT_EQ(watched.out[0].rfind("watching ", 0), 0u) << watched.out[0];
  // The event arrived first but is printed second, after the line that says what is watched.
  EXPECT_EQ(watched.out[1], "onPowerValueDetected(powerValue=-7)");
  // The station's process is ended only after the watcher has joined, so the station is still
  // there when the watch unregisters.
  system.kill(other);
}

// A binder of the station interface's descriptor that knows none of its methods.
binder_status_t declineAll(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  // This is binder's standard answer to a transaction code that an object does not implement, as
  // an older service would give for a newer method.
  return STATUS_UNKNOWN_TRANSACTION;
}

TEST_F(CliCommandsTest, EachFailureNamesItsCause) {
  // A name that was never registered counts as unreachable, with a different exit code from a call
  // that reached a service and failed.
  CliRun missing = runCli({"--instance", "nowhere", "ping"});
  EXPECT_EQ(missing.exit, kExitUnreachable);
  EXPECT_EQ(missing.err, std::vector<std::string>{"service \"" + staServiceName("nowhere") +
                                                  "\" is not registered"});

  ABinderMemoryProcess* other = system.startProcess(404, 10002);
  ABinderMemoryProcess_bindThread(other);
  // Sharing the station's descriptor lets the client accept the binder as a station, so the
  // failure comes from the method call and not from the lookup. The object has no state: creation
  // passes its null argument through and destruction has nothing to free.
  static AIBinder_Class* clazz = AIBinder_Class_define(
      supplicant::IMeskSupplicantStaIface::descriptor, [](void* a) { return a; }, [](void*) {},
      declineAll);
  ndk::SpAIBinder stranger(AIBinder_new(clazz, nullptr));
  ASSERT_EQ(AServiceManager_addService(stranger.get(), staServiceName("old").c_str()), EX_NONE);
  system.enterClient();
  CliRun unknown = runCli({"--instance", "old", "string-command", "A", "B"});
  EXPECT_EQ(unknown.exit, kExitCallFailed);
  EXPECT_EQ(unknown.err, std::vector<std::string>{"doStringCommand failed: the service does not "
                                                  "know this method (-74, UNKNOWN_TRANSACTION)"});
  system.kill(other);
  // The registration goes away some time after the process is killed, so its absence is polled
  // for.
  EXPECT_TRUE(eventually([] {
    return ndk::SpAIBinder(AServiceManager_checkService(staServiceName("old").c_str())).get() ==
           nullptr;
  }));
}

TEST(CliWithoutServiceManagerTest, SaysNoServiceManagerRuns) {
  // The false argument sets up a device without a service manager, which is why this test builds
  // its own system and does not use the fixture.
  MemorySystem system(false);
  ASSERT_TRUE(system.error().empty()) << system.error();
  CliRun listed = runCli({"list"});
  EXPECT_EQ(listed.exit, kExitUnreachable);
  ASSERT_EQ(listed.err.size(), 1u);
  // Only the beginning is compared; what follows "on" is left open.
  EXPECT_EQ(listed.err[0].rfind("no service manager is running on ", 0), 0u) << listed.err[0];
  Json json = onlyJson(runCli({"--json", "string-command", "A", "B"}));
  EXPECT_EQ(json.get("error").asString().rfind("no service manager is running", 0), 0u);
}

}  // namespace
}  // namespace mesk_tools

// Golden bytes: the request and reply of every method of the package as the driver carries them
// match the hand-written files of tests/e2e/golden/ (format: golden_format.h). The in-memory
// device shows each transaction's bytes exactly as the sender hands them to the driver, which is
// what a kernel BC_TRANSACTION or BC_REPLY carries.
#include <binder_testing.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "golden_format.h"
#include "patience.h"
#include "unknown_binder.h"

namespace mesk_e2e {
namespace {

std::vector<std::string> goldenFiles() {
  std::vector<std::string> paths;
  for (const golden::File& file : golden::filesIn(E2E_GOLDEN_DIR, ".golden")) {
    paths.push_back(file.path);
  }
  return paths;
}

// The result of the read is not passed on. If nothing could be read the text is empty, and
// parseGolden then reports that there is no action line.
std::string contents(const std::string& path) {
  std::string text;
  golden::readFile(path, &text);
  return text;
}

// Every transaction the device carries while it is alive, with its sender named.
class TransactionRecorder {
 public:
  // Observation starts here and the device gets this object's address as its cookie, so the
  // recorder has to stay in place until stop(). The two pids serve only to name senders.
  TransactionRecorder(ABinderMemoryDevice* device, pid_t client, pid_t service)
      : mDevice(device), mClient(client), mService(service) {
    ABinderMemoryDevice_observeForTesting(mDevice, observe, this);
  }
  ~TransactionRecorder() { stop(); }

  // Clears the observer. runFile calls it before comparing and the destructor calls it again, so
  // it also covers an early exit from the scope.
  void stop() { ABinderMemoryDevice_observeForTesting(mDevice, nullptr, nullptr); }

  // Returns a copy taken under the lock, since transactions may still be arriving on other threads
  // while the test polls.
  std::vector<SeenTransaction> seen() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSeen;
  }

 private:
  static void observe(void* cookie, const ABinderMemoryTransactionForTesting* t) {
    static_cast<TransactionRecorder*>(cookie)->add(*t);
  }

  void add(const ABinderMemoryTransactionForTesting& t) {
    SeenTransaction seen;
    seen.reply = t.reply;
    // Pids change from run to run, so golden files name the role instead. A third process, say 7,
    // becomes "pid 7" and matches neither "client" nor "service", so its traffic shows up as a
    // mismatch.
    seen.sender = t.senderPid == mClient    ? "client"
                  : t.senderPid == mService ? "service"
                                            : "pid " + std::to_string(t.senderPid);
    seen.code = t.code;
    seen.flags = t.flags;
    seen.objects = t.objectCount;
    // Copies the bytes, so that the record does not depend on the device's buffer after the
    // observer returns.
    seen.bytes.assign(t.data, t.data + t.size);
    std::lock_guard<std::mutex> lock(mMutex);
    mSeen.push_back(std::move(seen));
  }

  ABinderMemoryDevice* mDevice;
  pid_t mClient;
  pid_t mService;
  std::mutex mMutex;
  std::vector<SeenTransaction> mSeen;
};

class GoldenTest : public EndToEndTest {
 protected:
  // What a golden file's action does: `prepare` runs unobserved, `act` is the call the file
  // describes.
  struct Action {
    // Must equal the word after "action" in a golden file; runFile finds the entry by it.
    const char* name;
    std::function<void()> prepare;
    std::function<void()> act;
  };

  // The lambdas capture the fixture and not the proxies, and read the members only when they run.
  // One table therefore stays valid for all files, although restart() replaces those members
  // before each one.
  std::vector<Action> actions() {
    auto nothing = [] {};
    auto registered = [this] { registerAllCallbacks(); };
    return {
        {"doIntCommand", nothing, [this] { EXPECT_EQ(intCommand("sum", "40 2"), 42); }},
        {"doIntCommand.serviceError", nothing,
         [this] {
           int32_t number = 0;
           EXPECT_EQ(sta->doIntCommand("fail", "-9", &number).getServiceSpecificError(), -9);
         }},
        {"doStringCommand", nothing,
         [this] { EXPECT_EQ(stringCommand("echo", "h\xc3\xa9"), "h\xc3\xa9"); }},
        {"getWifiGenerationStatus", [this] { intCommand("generation", "1"); },
         [this] {
           supplicant::WifiGenerationStatus status;
           EXPECT_TRUE(sta->getWifiGenerationStatus(&status).isOk());
         }},
        {"registerMeskCallback", nothing,
         [this] { EXPECT_TRUE(sta->registerMeskCallback(power).isOk()); }},
        {"registerCommonCallback.empty", nothing,
         [this] { EXPECT_TRUE(sta->registerCommonCallback(nullptr).isOk()); }},
        {"getMeskSignalPollResults", nothing,
         [this] {
           std::vector<supplicant::MeskSignalPollResult> results;
           EXPECT_TRUE(sta->getMeskSignalPollResults("1", &results).isOk());
         }},
        {"getMeskSignalPollResults.empty", nothing,
         [this] {
           std::vector<supplicant::MeskSignalPollResult> results;
           EXPECT_TRUE(sta->getMeskSignalPollResults("0", &results).isOk());
         }},
        {"setP2pAllowedWhenInfraStaDisabled", nothing,
         [this] { EXPECT_TRUE(sta->setP2pAllowedWhenInfraStaDisabled(true).isOk()); }},
        {"getInterfaceVersion", nothing,
         [this] {
           int32_t version = 0;
           EXPECT_TRUE(sta->getInterfaceVersion(&version).isOk());
         }},
        {"getInterfaceHash", nothing,
         [this] {
           std::string hash;
           EXPECT_TRUE(p2p->getInterfaceHash(&hash).isOk());
         }},
        {"registerMeskP2pIfaceCallback", nothing,
         [this] { EXPECT_TRUE(p2p->registerMeskP2pIfaceCallback(p2pCallback).isOk()); }},
        {"onPowerValueDetected", registered, [this] { EXPECT_EQ(intCommand("power", "-1"), 1); }},
        {"onCommonEvents", registered, [this] { EXPECT_EQ(intCommand("common", "5 up"), 1); }},
        {"onP2pStateChanged", registered, [this] { EXPECT_EQ(intCommand("p2p-state", "2"), 1); }},
        {"callback.getInterfaceVersion", registered,
         [this] { EXPECT_EQ(intCommand("callback-version", "mesk"), 2); }},
        // Made beforehand: a new proxy first asks the remote for its descriptor.
        {"unknownTransaction",
         [this] {
           // The assertion below returns only from this lambda. runFile checks for a fatal failure
           // after the preparation and does not go on to the action with a null proxy.
           unknownSta =
               supplicant::IMeskSupplicantStaIface::fromBinder(lookUp(env->names().staUnknown));
           ASSERT_NE(unknownSta, nullptr);
         },
         [this] {
           int32_t number = 0;
           EXPECT_EQ(unknownSta->doIntCommand("sum", "1", &number).getStatus(),
                     STATUS_UNKNOWN_TRANSACTION);
         }},
    };
  }

  void TearDown() override {
    // restart() reaches this override through the virtual call, so a proxy made for one file does
    // not outlive its environment.
    unknownSta.reset();
    EndToEndTest::TearDown();
  }

  void runFile(const std::string& path, const std::vector<Action>& table,
               std::set<std::string>* covered) {
    GoldenCase expected;
    std::string error;
    ASSERT_TRUE(parseGolden(contents(path), &expected, &error)) << error;
    auto action = std::find_if(table.begin(), table.end(),
                               [&](const Action& a) { return expected.action == a.name; });
    ASSERT_NE(action, table.end()) << "no action " << expected.action;
    // Noted before the action runs, so a file whose bytes differ is reported once, as a mismatch,
    // and not also as an action without a file.
    covered->insert(expected.action);
    // Only failures of this file stop this file.
    ASSERT_NO_FATAL_FAILURE(restart());
    // Runs before the recorder exists, so that registrations and lookups made as preparation do
    // not count among the file's transactions.
    ASSERT_NO_FATAL_FAILURE(action->prepare());
    // Made anew for each file, because the restart has replaced the environment and with it the
    // device and the pids.
    TransactionRecorder recorder(env->memoryDevice(), env->clientPid(), env->servicePid());
    action->act();
    // What a one-way call sets off in the service arrives after the call returned.
    eventually([&] { return recorder.seen().size() >= expected.transactions.size(); });
    // The outcome of the wait is not checked: with too few transactions, the comparison below
    // fails and lists what did arrive.
    recorder.stop();
    std::string mismatch = goldenMismatch(expected.transactions, recorder.seen());
    EXPECT_TRUE(mismatch.empty()) << mismatch;
  }

  std::shared_ptr<supplicant::IMeskSupplicantStaIface> unknownSta;
};

TEST_F(GoldenTest, EveryFileOfTheFolderMatchesWhatTheDriverCarries) {
  if (env->memoryDevice() == nullptr) {
    GTEST_SKIP() << "only the in-memory device shows the bytes it carries";
  }
  std::vector<std::string> files = goldenFiles();
  ASSERT_FALSE(files.empty()) << "no golden files in " << E2E_GOLDEN_DIR;
  std::vector<Action> table = actions();
  std::set<std::string> covered;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    runFile(path, table, &covered);
  }
  std::set<std::string> all;
  // runFile already rejects a file that names an unknown action, so a difference here means an
  // action without a readable file. As these are sets, several files may share one action.
  for (const Action& action : table) all.insert(action.name);
  EXPECT_EQ(covered, all) << "every action has its file, so that no method goes unchecked";
}

}  // namespace
}  // namespace mesk_e2e

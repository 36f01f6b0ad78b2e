// The reference supplicant seen from other binder processes on the in-memory device: callbacks
// of a process that dies are dropped (and said so), and the dump tells what it holds and served.
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory_system.h"
#include "reference_service.h"
#include "supplicant_fixture.h"

namespace mesk_tools {
namespace {

using mesk_tools_testing::eventually;
using mesk_tools_testing::MemorySystem;
using mesk_tools_testing::readAll;

// Plays several binder processes from one test thread and checks what the reference supplicant
// remembers about their callbacks. A test starts a process, binds the thread to it, registers
// callbacks, returns to the client with enterClient() and then kills the process. The effects are
// read in three ways: the state() line, the text of a binder dump, and the supplicant's log.
// Deaths and one-way calls take effect later than the call that causes them, so the tests poll for
// them. This pid turns up again as 404 in the expected texts.
constexpr pid_t kDyingPid = 404;

// Answers every event with success, so a callback that disappears cannot have been dropped for a
// failed delivery.
class SilentMeskCallback : public supplicant::BnMeskSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onPowerValueDetected(int32_t) override { return ndk::ScopedAStatus::ok(); }
};

class SilentP2pCallback : public supplicant::BnMeskSupplicantP2pIfaceCallback {
 public:
  ndk::ScopedAStatus onP2pStateChanged(const supplicant::MeskP2pIfaceStateChangeData&) override {
    return ndk::ScopedAStatus::ok();
  }
};

// checkService does not wait for a name to appear, so the service has to be registered already.
// The tests call this again after changing process and do not reuse the earlier process's proxy.
template <typename Interface>
std::shared_ptr<Interface> service(const std::string& name) {
  return Interface::fromBinder(ndk::SpAIBinder(AServiceManager_checkService(name.c_str())));
}

class ReferenceServiceIpcTest : public mesk_tools_testing::SupplicantFixture {
 protected:
  // Collects the dump through a pipe. Reading starts only after AIBinder_dump has returned, so the
  // text has to fit into the pipe's buffer or the writer would block.
  std::string dump(const std::string& name) {
    ndk::SpAIBinder binder(AServiceManager_checkService(name.c_str()));
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(AIBinder_dump(binder.get(), fds[1], nullptr, 0), STATUS_OK);
    // The write end has to be closed before reading: while it stays open the pipe never reports
    // end of file and readAll would wait for more.
    close(fds[1]);
    std::string text = readAll(fds[0]);
    close(fds[0]);
    return text;
  }
};

TEST_F(ReferenceServiceIpcTest, CallbacksOfADeadProcessAreDroppedAndLogged) {
  ABinderMemoryProcess* dying = system.startProcess(kDyingPid, 10002);
  ABinderMemoryProcess_bindThread(dying);
  auto sta = service<supplicant::IMeskSupplicantStaIface>(staServiceName("default"));
  auto p2p = service<supplicant::IMeskSupplicantP2pIface>(p2pServiceName("default"));
  ASSERT_TRUE(sta != nullptr && p2p != nullptr);
  // Both callbacks are held in local variables until the test ends, so what empties the slots is
  // the death of the process and not the release of the objects.
  auto mesk = ndk::SharedRefBase::make<SilentMeskCallback>();
  auto p2pCallback = ndk::SharedRefBase::make<SilentP2pCallback>();
  ASSERT_TRUE(sta->registerMeskCallback(mesk).isOk());
  ASSERT_TRUE(p2p->registerMeskP2pIfaceCallback(p2pCallback).isOk());
  system.enterClient();
  // The peer-to-peer registration is one-way: it arrives in its own time.
  ASSERT_TRUE(eventually([&] {
    return state() == "p2pAllowed=false meskCallback=yes commonCallback=no p2pCallback=yes";
  }));
  // The station's registration is a two-way call, so the service knows its caller's pid and can
  // show it in the dump.
  EXPECT_NE(dump(staServiceName("default")).find("registered by pid 404"), std::string::npos);

  system.kill(dying);
  // No event has to fail first: the death notification alone drops them.
  ASSERT_TRUE(eventually([&] {
    return state() == "p2pAllowed=false meskCallback=no commonCallback=no p2pCallback=no";
  })) << state();
  // Each drop is logged once its slot is empty: the second line may still be on its way.
  ASSERT_TRUE(eventually([&] { return system.supplicantLog().size() >= 2; }));
  std::vector<std::string> log = system.supplicantLog();
  // The two drops can be logged in either order. After sorting, the peer-to-peer line comes first,
  // since the descriptors first differ at P against S.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(
      log,
      (std::vector<std::string>{
          "dropped the " + std::string(supplicant::IMeskSupplicantP2pIfaceCallback::descriptor) +
              " registered by a one-way call (no pid): its process died",
          "dropped the " + std::string(supplicant::IMeskSupplicantStaIfaceCallback::descriptor) +
              " registered by pid 404: its process died"}));
  // The count is 2 although the dump is asked of the peer-to-peer service and one of the callbacks
  // was the station's: both services report one shared total.
  EXPECT_NE(dump(p2pServiceName("default")).find("dropped because their process died: 2"),
            std::string::npos);
}

TEST_F(ReferenceServiceIpcTest, ReplacedCallbackIsNotDroppedForTheOldOnesDeath) {
  ABinderMemoryProcess* first = system.startProcess(kDyingPid, 10002);
  ABinderMemoryProcess_bindThread(first);
  auto sta = service<supplicant::IMeskSupplicantStaIface>(staServiceName("default"));
  ASSERT_TRUE(sta->registerMeskCallback(ndk::SharedRefBase::make<SilentMeskCallback>()).isOk());
  system.enterClient();
  auto own = service<supplicant::IMeskSupplicantStaIface>(staServiceName("default"));
  auto mine = ndk::SharedRefBase::make<SilentMeskCallback>();
  // There is one slot for this kind of callback, so this registration takes the place of the one
  // made by process 404.
  ASSERT_TRUE(own->registerMeskCallback(mine).isOk());
  system.kill(first);
  std::string answer;
  // The supplicant hears of the death eventually; the client's registration stays.
  ASSERT_TRUE(own->doStringCommand("EVENT_POWER", "", &answer).isOk());
  // "sent" shows that the slot is still filled and that its callback answered; an empty slot would
  // give "none".
  EXPECT_EQ(answer, "onPowerValueDetected=sent");
  // 303 is the pid of the client process that enterClient() binds the thread to.
  EXPECT_NE(dump(staServiceName("default")).find("registered by pid 303"), std::string::npos);
  // A drop would have left a line here, as it does in the test above.
  EXPECT_TRUE(system.supplicantLog().empty());
  ASSERT_TRUE(own->registerMeskCallback(nullptr).isOk());
}

TEST_F(ReferenceServiceIpcTest, DumpTellsPolicyCallbacksCallsAndUptime) {
  auto sta = service<supplicant::IMeskSupplicantStaIface>(staServiceName("default"));
  std::string answer;
  ASSERT_TRUE(sta->doStringCommand("X", "", &answer).isOk());
  ASSERT_TRUE(sta->doStringCommand("Y", "", &answer).isOk());
  ASSERT_TRUE(sta->setP2pAllowedWhenInfraStaDisabled(true).isOk());
  // Each poll is itself a string command, so the number of doStringCommand calls in the dump
  // depends on how often this loop ran.
  ASSERT_TRUE(eventually([&] { return state().rfind("p2pAllowed=true", 0) == 0; }));
  std::string text = dump(staServiceName("default"));
  // The uptime differs from run to run, so only the words before it are compared.
  EXPECT_EQ(text.rfind("reference supplicant: up ", 0), 0u) << text;
  EXPECT_NE(text.find(", p2pAllowed=true\n"), std::string::npos) << text;
  EXPECT_NE(
      text.find("  meskCallback (" +
                std::string(supplicant::IMeskSupplicantStaIfaceCallback::descriptor) + "): none\n"),
      std::string::npos)
      << text;
  // Two commands and the STATE polls of this test, at least.
  EXPECT_NE(text.find("  setP2pAllowedWhenInfraStaDisabled 1\n"), std::string::npos) << text;
  // No number is compared here because of those polls, while the policy call above was made
  // exactly once and its count can be.
  EXPECT_NE(text.find("  doStringCommand "), std::string::npos) << text;
}

}  // namespace
}  // namespace mesk_tools

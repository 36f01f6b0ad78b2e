// A service process that dies: calls in flight and calls after it give STATUS_DEAD_OBJECT (-32),
// and a death recipient linked to the proxy's binder hears of it once.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "patience.h"
#include "wire_values.h"

namespace mesk_e2e {
namespace {

// Links a death recipient to the service's binder before each test, kills the service, and checks
// what the client learns from the status of its calls and from the notifications. The cookie of a
// link is a DeathCount, so links are counted apart even where they share one recipient.
// Notifications arrive in their own time, so the tests wait for a count to rise before they check
// its exact value.
struct DeathCount {
  std::atomic<int> deaths{0};
  static void onDied(void* cookie) { ++static_cast<DeathCount*>(cookie)->deaths; }
};

class KilledServiceTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is checked
    // here before sta is used.
    if (IsSkipped() || HasFatalFailure()) return;
    recipient = ndk::ScopedAIBinder_DeathRecipient(AIBinder_DeathRecipient_new(DeathCount::onDied));
    ASSERT_EQ(AIBinder_linkToDeath(sta->asBinder().get(), recipient.get(), &count), STATUS_OK);
  }
  void TearDown() override {
    // Dropped before the base class takes the environment down, while count, the cookie of its
    // link, still exists.
    recipient = ndk::ScopedAIBinder_DeathRecipient();
    EndToEndTest::TearDown();
  }

  bool diedOnce() {
    // Waits for the first notification, then reads the count again, so a second one that has
    // already arrived fails the check.
    return eventually([&] { return count.deaths.load() >= 1; }) && count.deaths.load() == 1;
  }

  DeathCount count;
  ndk::ScopedAIBinder_DeathRecipient recipient;
};

TEST_F(KilledServiceTest, EveryCallToAKilledServiceGivesDeadObject) {
  EXPECT_EQ(intCommand("sum", "1"), 1);
  env->killService();
  ASSERT_TRUE(diedOnce());
  EXPECT_FALSE(AIBinder_isAlive(sta->asBinder().get()));

  // These start with recognisable values, so the checks after the calls can tell whether a failed
  // call wrote to its output.
  int32_t number = 8;
  std::string text = "kept";
  supplicant::WifiGenerationStatus generation{3, true, false};
  std::vector<supplicant::MeskSignalPollResult> results(1);
  int32_t version = 0;
  std::string hash;
  // The calls run while this array is initialised, in the order listed and after the death was
  // seen, so none of them can reach a living service.
  const std::pair<const char*, ndk::ScopedAStatus> calls[] = {
      {"doIntCommand", sta->doIntCommand("sum", "1", &number)},
      {"doStringCommand", sta->doStringCommand("echo", "x", &text)},
      {"getWifiGenerationStatus", sta->getWifiGenerationStatus(&generation)},
      {"registerMeskCallback", sta->registerMeskCallback(power)},
      {"registerCommonCallback", sta->registerCommonCallback(common)},
      {"getMeskSignalPollResults", sta->getMeskSignalPollResults("1", &results)},
      {"setP2pAllowedWhenInfraStaDisabled", sta->setP2pAllowedWhenInfraStaDisabled(true)},
      {"getInterfaceVersion", sta->getInterfaceVersion(&version)},
      {"getInterfaceHash", sta->getInterfaceHash(&hash)},
      {"registerMeskP2pIfaceCallback", p2p->registerMeskP2pIfaceCallback(p2pCallback)},
  };
  for (const auto& [name, status] : calls) {
    EXPECT_EQ(status.getStatus(), STATUS_DEAD_OBJECT) << name;
  }
  EXPECT_EQ(number, 8);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(generation, (supplicant::WifiGenerationStatus{3, true, false}));
  EXPECT_EQ(results.size(), 1u);

  // A link to a dead binder is refused with a status and must not notify at once, so the count
  // stays at 1.
  EXPECT_EQ(AIBinder_linkToDeath(sta->asBinder().get(), recipient.get(), &count),
            STATUS_DEAD_OBJECT);
  EXPECT_EQ(count.deaths.load(), 1) << "one link, one notification";
}

TEST_F(KilledServiceTest, CallInFlightWhenTheServiceDiesGivesDeadObject) {
  auto blocked = std::async(std::launch::async, [&] {
    // The thread is new and has to act for the client before it uses the proxy; the in-memory
    // environment binds a process to a thread for this.
    env->enterClient();
    int32_t number = 0;
    binder_status_t status = sta->doIntCommand("block", "", &number).getStatus();
    env->leaveClient();
    return status;
  });
  // Killing the service before the call has arrived would test a call made after death, so this
  // waits until the service reports one blocked.
  ASSERT_TRUE(eventually([&] { return intCommand("blocked") == 1; }));
  env->killService();
  EXPECT_EQ(blocked.get(), STATUS_DEAD_OBJECT);
  EXPECT_TRUE(diedOnce());
}

TEST_F(KilledServiceTest, EveryLinkHearsOfTheDeathOnce) {
  DeathCount second;
  // Same binder and same recipient, but another cookie: this is a second link beside the one from
  // SetUp, with a notification of its own.
  ASSERT_EQ(AIBinder_linkToDeath(sta->asBinder().get(), recipient.get(), &second), STATUS_OK);
  DeathCount p2pDeath;
  ASSERT_EQ(AIBinder_linkToDeath(p2p->asBinder().get(), recipient.get(), &p2pDeath), STATUS_OK);
  env->killService();
  ASSERT_TRUE(diedOnce());
  EXPECT_TRUE(eventually([&] { return second.deaths.load() >= 1; }));
  EXPECT_TRUE(eventually([&] { return p2pDeath.deaths.load() >= 1; }));
  int32_t number = 0;
  EXPECT_EQ(sta->doIntCommand("sum", "1", &number).getStatus(), STATUS_DEAD_OBJECT);
  EXPECT_EQ(count.deaths.load(), 1);
  EXPECT_EQ(second.deaths.load(), 1);
  EXPECT_EQ(p2pDeath.deaths.load(), 1);
}

TEST_F(KilledServiceTest, AnUnlinkedRecipientHearsNothing) {
  // The cookie names the link to remove, so it has to be the &count given in SetUp.
  ASSERT_EQ(AIBinder_unlinkToDeath(sta->asBinder().get(), recipient.get(), &count), STATUS_OK);
  DeathCount witness;
  // The recipient is used again, so a count of 0 below comes from the unlinking and not from a
  // recipient that no longer works.
  ASSERT_EQ(AIBinder_linkToDeath(sta->asBinder().get(), recipient.get(), &witness), STATUS_OK);
  env->killService();
  // The witness's notification comes after the driver's, so by then the unlinked one would have
  // fired too.
  ASSERT_TRUE(eventually([&] { return witness.deaths.load() >= 1; }));
  EXPECT_EQ(count.deaths.load(), 0);
}

}  // namespace
}  // namespace mesk_e2e

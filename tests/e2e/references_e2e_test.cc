// Reference counts across processes: after 10,000 calls, many carrying binders, and after a
// client process dies holding references, what the driver and the processes hold is back at its
// baseline. The in-memory device shows its node, reference and buffer counts; over the kernel
// driver the client sees its own callbacks' reference counts and the service's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "patience.h"
#include "wire_values.h"

namespace mesk_e2e {
namespace {

constexpr int kCalls = 10000;

class ReferencesTest : public EndToEndTest {
 protected:
  // True once the device's counts equal `baseline`; always true where the driver shows none.
  // Every received buffer is back but the last reply of this thread, which goes back with its
  // next call.
  bool deviceBackTo(const std::optional<ABinderMemoryDeviceStats>& baseline) {
    if (!baseline) return true;
    return eventually([&] {
      ABinderMemoryDeviceStats now = *env->deviceStats();
      return now.nodes == baseline->nodes && now.refs == baseline->refs &&
             now.outstandingBuffers <= 1;
    });
  }

  std::string deviceCounts() {
    auto stats = env->deviceStats();
    if (!stats) return "(not visible on this driver)";
    return std::to_string(stats->nodes) + " nodes, " + std::to_string(stats->refs) + " refs, " +
           std::to_string(stats->outstandingBuffers) + " buffers";
  }

  // One call of the mix the loop cycles through: every method, binders in both directions.
  void callNumber(int i, const std::vector<std::shared_ptr<PowerCallback>>& powers) {
    int32_t number = 0;
    std::string text;
    supplicant::WifiGenerationStatus generation;
    std::vector<supplicant::MeskSignalPollResult> results;
    int32_t version = 0;
    switch (i % 8) {
      case 0:
        ASSERT_TRUE(sta->doIntCommand("sum", std::to_string(i), &number).isOk());
        ASSERT_EQ(number, i);
        break;
      case 1:
        ASSERT_TRUE(sta->doStringCommand("echo", "call " + std::to_string(i), &text).isOk());
        break;
      case 2:
        ASSERT_TRUE(sta->getWifiGenerationStatus(&generation).isOk());
        break;
      case 3:
        ASSERT_TRUE(sta->registerMeskCallback(powers[i % powers.size()]).isOk());
        break;
      case 4:
        ASSERT_TRUE(sta->registerCommonCallback(i % 16 == 4 ? nullptr : common).isOk());
        break;
      case 5:
        ASSERT_TRUE(sta->getMeskSignalPollResults(std::to_string(i % 4), &results).isOk());
        break;
      case 6:
        ASSERT_TRUE(p2p->registerMeskP2pIfaceCallback(p2pCallback).isOk());
        ASSERT_TRUE(sta->setP2pAllowedWhenInfraStaDisabled(i % 3 == 0).isOk());
        break;
      case 7:
        // A nested call through a fresh proxy in the service, which then lets go of it.
        ASSERT_TRUE(sta->doIntCommand("callback-version", "mesk", &version).isOk());
        ASSERT_EQ(version, 2);
        break;
    }
  }
};

TEST_F(ReferencesTest, CountsReturnToBaselineAfterTenThousandCalls) {
  std::vector<std::shared_ptr<PowerCallback>> powers;
  for (int i = 0; i < 5; ++i) powers.push_back(ndk::SharedRefBase::make<PowerCallback>());
  std::vector<ndk::SpAIBinder> localBinders;
  for (const auto& callback : powers) localBinders.push_back(callback->asBinder());
  localBinders.push_back(common->asBinder());
  localBinders.push_back(p2pCallback->asBinder());
  for (const auto& binder : localBinders) ASSERT_EQ(AIBinder_debugGetRefCount(binder.get()), 1);
  std::optional<ABinderMemoryDeviceStats> baseline = env->deviceStats();

  for (int i = 0; i < kCalls; ++i) {
    ASSERT_NO_FATAL_FAILURE(callNumber(i, powers)) << "call " << i;
  }
  ASSERT_TRUE(sta->registerMeskCallback(nullptr).isOk());
  ASSERT_TRUE(sta->registerCommonCallback(nullptr).isOk());
  ASSERT_TRUE(p2p->registerMeskP2pIfaceCallback(nullptr).isOk());
  ASSERT_TRUE(eventually([&] { return intCommand("callbacks-held") == 0; }));

  for (size_t i = 0; i < localBinders.size(); ++i) {
    EXPECT_TRUE(eventually([&] { return AIBinder_debugGetRefCount(localBinders[i].get()) == 1; }))
        << "local callback " << i << " still has "
        << AIBinder_debugGetRefCount(localBinders[i].get()) << " strong references";
  }
  EXPECT_TRUE(deviceBackTo(baseline)) << "now " << deviceCounts();
  EXPECT_EQ(intCommand("sum", "1 1"), 2) << "the service still answers";
}

TEST_F(ReferencesTest, WhatADeadClientHeldIsReleased) {
  std::optional<ABinderMemoryDeviceStats> baseline = env->deviceStats();
  ASSERT_EQ(env->runDyingClient(), 0) << "the second client could not register its callbacks";
  // The service hears of the client's death and lets go of its callbacks; the driver then holds
  // nothing for the dead process any more.
  EXPECT_TRUE(eventually([&] { return intCommand("callbacks-held") == 0; }));
  EXPECT_TRUE(deviceBackTo(baseline)) << "now " << deviceCounts();
  EXPECT_EQ(intCommand("sum", "2 3"), 5) << "the service still answers";
}

TEST_F(ReferencesTest, AKilledServiceReleasesTheClientsCallbacks) {
  registerAllCallbacks();
  ndk::SpAIBinder binders[] = {power->asBinder(), common->asBinder(), p2pCallback->asBinder()};
  for (const auto& binder : binders) EXPECT_GT(AIBinder_debugGetRefCount(binder.get()), 1);
  env->killService();
  for (const auto& binder : binders) {
    EXPECT_TRUE(eventually([&] { return AIBinder_debugGetRefCount(binder.get()) == 1; }))
        << AIBinder_debugGetRefCount(binder.get()) << " strong references";
  }
}

}  // namespace
}  // namespace mesk_e2e

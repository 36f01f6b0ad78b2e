/*
 * Gives each test its own environment, two remote proxies and three callback objects. SetUp makes
 * the environment first, because the service names used for the lookups come from it; the command
 * helpers then go through the station proxy. TearDown drops proxies and callbacks before the
 * environment, and a subclass with proxies of its own has to drop those before calling it.
 */
#include "e2e_fixture.h"

#include <android/binder_manager.h>

#include <climits>

#include "patience.h"

namespace mesk_e2e {

void EndToEndTest::SetUp() {
  // A skip returns from SetUp with the members still null. gtest runs TearDown all the same, where
  // resetting null pointers does nothing.
  if (std::string why = driverUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
  env = newEnvironment();
  ASSERT_EQ(env->start(), "");
  sta = supplicant::IMeskSupplicantStaIface::fromBinder(lookUp(env->names().sta));
  p2p = supplicant::IMeskSupplicantP2pIface::fromBinder(lookUp(env->names().p2p));
  ASSERT_NE(sta, nullptr);
  ASSERT_NE(p2p, nullptr);
  ASSERT_TRUE(sta->isRemote());
  ASSERT_TRUE(p2p->isRemote());
  power = ndk::SharedRefBase::make<PowerCallback>();
  common = ndk::SharedRefBase::make<CommonCallback>();
  p2pCallback = ndk::SharedRefBase::make<P2pCallback>();
}

void EndToEndTest::TearDown() {
  // The client lets go of everything before its environment goes.
  sta.reset();
  p2p.reset();
  power.reset();
  common.reset();
  p2pCallback.reset();
  env.reset();
}

void EndToEndTest::restart() {
  TearDown();
  SetUp();
}

ndk::SpAIBinder EndToEndTest::lookUp(const std::string& name) {
  return ndk::SpAIBinder(AServiceManager_checkService(name.c_str()));
}

int32_t EndToEndTest::intCommand(const std::string& command, const std::string& argument) {
  int32_t result = INT32_MIN;
  ndk::ScopedAStatus status = sta->doIntCommand(command, argument, &result);
  EXPECT_TRUE(status.isOk()) << command << " " << argument << ": " << status.getDescription();
  return status.isOk() ? result : INT32_MIN;
}

std::string EndToEndTest::stringCommand(const std::string& command, const std::string& argument) {
  std::string result;
  ndk::ScopedAStatus status = sta->doStringCommand(command, argument, &result);
  EXPECT_TRUE(status.isOk()) << command << " " << argument << ": " << status.getDescription();
  return result;
}

void EndToEndTest::registerAllCallbacks() {
  ASSERT_TRUE(sta->registerMeskCallback(power).isOk());
  ASSERT_TRUE(sta->registerCommonCallback(common).isOk());
  ASSERT_TRUE(p2p->registerMeskP2pIfaceCallback(p2pCallback).isOk());
  // A failed poll gives INT32_MIN, which is not 3, so the wait goes on, but the test already
  // counts as failed.
  ASSERT_TRUE(eventually([&] { return intCommand("callbacks-held") == 3; }));
}

}  // namespace mesk_e2e

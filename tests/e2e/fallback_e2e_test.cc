// The fallback to a default implementation: proxies whose remote, in another process, answers
// STATUS_UNKNOWN_TRANSACTION (-74) to everything. Two-way calls end in the registered default;
// a one-way call has no answer to fall back on, so the transport's acceptance is all the caller
// learns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "patience.h"
#include "test_service.h"
#include "unknown_binder.h"
#include "wire_values.h"

namespace mesk_e2e {
namespace {

using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantP2pIface;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantStaIface;
using supplicant::IMeskSupplicantStaIfaceCallback;

// These values differ from what the real service gives in the tests below (sum 3, version 2), so a
// result alone tells who answered.
constexpr int32_t kDefaultInt = 4242;
constexpr char kDefaultText[] = "from the default";
constexpr int32_t kDefaultVersion = 11;
constexpr char kDefaultHash[] = "default-hash";

// The client's own default of the station service: answers from here, and notes each call.
class StaDefault : public supplicant::IMeskSupplicantStaIfaceDefault {
 public:
  ndk::ScopedAStatus doIntCommand(const std::string& command, const std::string& argument,
                                  int32_t* result) override {
    // The note joins method and arguments with spaces: command "sum" with argument "1 2" is kept
    // as "doIntCommand sum 1 2".
    calls.push_back("doIntCommand " + command + " " + argument);
    *result = kDefaultInt;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus doStringCommand(const std::string& command, const std::string& argument,
                                     std::string* result) override {
    calls.push_back("doStringCommand " + command + " " + argument);
    *result = kDefaultText;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getWifiGenerationStatus(supplicant::WifiGenerationStatus* result) override {
    calls.push_back("getWifiGenerationStatus");
    *result = generationStatuses()[1];
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& callback) override {
    // The note records whether a callback object reached the default, so that a proxy which lost
    // the argument on the way to the fallback would show up in the list.
    calls.push_back(callback != nullptr ? "registerMeskCallback set" : "registerMeskCallback");
    // A refusal instead of ok, so that the test can tell the default's own status from the
    // transport error that led to it.
    return ndk::ScopedAStatus::fromServiceSpecificError(3);
  }
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& callback) override {
    calls.push_back(callback != nullptr ? "registerCommonCallback set" : "registerCommonCallback");
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string& argument, std::vector<supplicant::MeskSignalPollResult>* result) override {
    calls.push_back("getMeskSignalPollResults " + argument);
    *result = signalPollResults(2);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool allowed) override {
    calls.push_back(std::string("setP2pAllowedWhenInfraStaDisabled ") + (allowed ? "1" : "0"));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override {
    calls.push_back("getInterfaceVersion");
    *result = kDefaultVersion;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override {
    calls.push_back("getInterfaceHash");
    *result = kDefaultHash;
    return ndk::ScopedAStatus::ok();
  }

  // The notes in order of arrival. Tests compare the entire list, so an extra, missing or
  // reordered call fails them. There is no lock: the proxy calls the default directly, on the
  // thread that made the call.
  std::vector<std::string> calls;
};

// Notes the one-way registration as well, so that a test can show that it does not arrive here.
class P2pDefault : public supplicant::IMeskSupplicantP2pIfaceDefault {
 public:
  ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& /*callback*/) override {
    calls.push_back("registerMeskP2pIfaceCallback");
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override {
    calls.push_back("getInterfaceVersion");
    *result = kDefaultVersion;
    return ndk::ScopedAStatus::ok();
  }
  std::vector<std::string> calls;
};

// Installs a default for the test and puts back what was there before.
template <typename I>
class ScopedDefault {
 public:
  // The previous default is saved in the initializer list, which runs before the body installs the
  // new one. The other way round, the object would save and later restore its own default.
  explicit ScopedDefault(std::shared_ptr<I> impl) : mPrevious(I::getDefaultImpl()) {
    I::setDefaultImpl(impl);
  }
  // The default belongs to the interface class, not to one proxy, so one left behind would answer
  // in later tests and break the one that expects none. Assigning the slot directly also puts back
  // an empty previous default.
  ~ScopedDefault() { I::default_impl = mPrevious; }

 private:
  std::shared_ptr<I> mPrevious;
};

// Adds proxies of the two binders published under the "unknown" names. The proxies of the real
// services stay usable beside them, which lets one test compare both.
class FallbackTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function. Without this
    // check the lookups below would go on with an environment that may be null or not started.
    if (IsSkipped() || HasFatalFailure()) return;
    unknownSta = IMeskSupplicantStaIface::fromBinder(lookUp(env->names().staUnknown));
    unknownP2p = IMeskSupplicantP2pIface::fromBinder(lookUp(env->names().p2pUnknown));
    ASSERT_NE(unknownSta, nullptr);
    ASSERT_NE(unknownP2p, nullptr);
  }
  void TearDown() override {
    // These proxies belong to the environment that the base TearDown destroys, so they have to go
    // first.
    unknownSta.reset();
    unknownP2p.reset();
    EndToEndTest::TearDown();
  }

  std::shared_ptr<IMeskSupplicantStaIface> unknownSta;
  std::shared_ptr<IMeskSupplicantP2pIface> unknownP2p;
};

TEST_F(FallbackTest, WithoutADefaultTheCallerGetsUnknownTransaction) {
  // Guards the premise: with a default left installed by an earlier test, the calls below would
  // succeed and the test would say nothing about the bare error.
  ASSERT_EQ(IMeskSupplicantStaIface::getDefaultImpl(), nullptr);
  int32_t number = 5;
  ndk::ScopedAStatus status = unknownSta->doIntCommand("sum", "1", &number);
  EXPECT_EQ(status.getExceptionCode(), EX_TRANSACTION_FAILED);
  EXPECT_EQ(status.getStatus(), STATUS_UNKNOWN_TRANSACTION);
  // The result still holds the 5 it was given: a failed call leaves the caller's variable alone.
  EXPECT_EQ(number, 5);
  int32_t version = 0;
  // The version query takes the same path as an ordinary method: with no default, its transport
  // error reaches the caller too.
  EXPECT_EQ(unknownSta->getInterfaceVersion(&version).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(unknownP2p->getInterfaceVersion(&version).getStatus(), STATUS_UNKNOWN_TRANSACTION);
}

TEST_F(FallbackTest, EveryTwoWayStationCallEndsInTheClientsDefault) {
  auto fallback = ndk::SharedRefBase::make<StaDefault>();
  // Declared after the fallback and so destroyed before it, at the end of the test body. The
  // earlier default is therefore back before TearDown runs.
  ScopedDefault<IMeskSupplicantStaIface> installed(fallback);

  int32_t number = 0;
  ASSERT_TRUE(unknownSta->doIntCommand("sum", "1 2", &number).isOk());
  EXPECT_EQ(number, kDefaultInt);
  std::string text;
  ASSERT_TRUE(unknownSta->doStringCommand("echo", "hi", &text).isOk());
  EXPECT_EQ(text, kDefaultText);
  supplicant::WifiGenerationStatus generation;
  ASSERT_TRUE(unknownSta->getWifiGenerationStatus(&generation).isOk());
  EXPECT_EQ(generation, generationStatuses()[1]);
  // Service error 3 can come only from the default here, since the remote refuses with a transport
  // error. The fallback must return the default's status unchanged and not turn it into ok.
  ndk::ScopedAStatus refused = unknownSta->registerMeskCallback(power);
  EXPECT_EQ(refused.getServiceSpecificError(), 3) << "the default's own status comes back";
  EXPECT_TRUE(unknownSta->registerCommonCallback(common).isOk());
  std::vector<supplicant::MeskSignalPollResult> results;
  ASSERT_TRUE(unknownSta->getMeskSignalPollResults("9", &results).isOk());
  EXPECT_EQ(results, signalPollResults(2));
  int32_t version = 0;
  ASSERT_TRUE(unknownSta->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, kDefaultVersion);
  std::string hash;
  ASSERT_TRUE(unknownSta->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, kDefaultHash);

  // One note for each call above, in the same order: each call reached the default exactly once,
  // with its arguments intact.
  EXPECT_EQ(fallback->calls, (std::vector<std::string>{
                                 "doIntCommand sum 1 2",
                                 "doStringCommand echo hi",
                                 "getWifiGenerationStatus",
                                 "registerMeskCallback set",
                                 "registerCommonCallback set",
                                 "getMeskSignalPollResults 9",
                                 "getInterfaceVersion",
                                 "getInterfaceHash",
                             }));
}

TEST_F(FallbackTest, AnswersOfTheDefaultAreNotCached) {
  auto fallback = ndk::SharedRefBase::make<StaDefault>();
  ScopedDefault<IMeskSupplicantStaIface> installed(fallback);
  int32_t version = 0;
  std::string hash;
  // Two passes with two queries each must leave four notes. A proxy that kept the default's
  // version or hash after the first pass would leave only two, and would go on giving that answer
  // once the default was gone.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(unknownSta->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(unknownSta->getInterfaceHash(&hash).isOk());
  }
  EXPECT_EQ(fallback->calls, (std::vector<std::string>{"getInterfaceVersion", "getInterfaceHash",
                                                       "getInterfaceVersion", "getInterfaceHash"}));
}

TEST_F(FallbackTest, TheRealServiceIsNotSentToTheDefault) {
  auto fallback = ndk::SharedRefBase::make<StaDefault>();
  ScopedDefault<IMeskSupplicantStaIface> installed(fallback);
  // The installed default would give 4242 here. The sum 3 and the version 2 below come from the
  // service, and the empty list confirms that the default was not asked in addition.
  EXPECT_EQ(intCommand("sum", "1 2"), 3);
  int32_t version = 0;
  ASSERT_TRUE(sta->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 2);
  EXPECT_TRUE(fallback->calls.empty());
}

TEST_F(FallbackTest, OneWayCallsToAnUnknownRemoteAreAcceptedWithoutTheDefault) {
  auto staFallback = ndk::SharedRefBase::make<StaDefault>();
  auto p2pFallback = ndk::SharedRefBase::make<P2pDefault>();
  ScopedDefault<IMeskSupplicantStaIface> staInstalled(staFallback);
  ScopedDefault<IMeskSupplicantP2pIface> p2pInstalled(p2pFallback);
  // Ok means only that the driver took the transaction. The remote's refusal has no reply to
  // travel in, so the proxy sees no error and has no reason to turn to the default.
  EXPECT_TRUE(unknownSta->setP2pAllowedWhenInfraStaDisabled(true).isOk());
  EXPECT_TRUE(unknownP2p->registerMeskP2pIfaceCallback(p2pCallback).isOk());
  // A two-way call after them shows the remote is still there and answering with -74.
  int32_t version = 0;
  ASSERT_TRUE(unknownP2p->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, kDefaultVersion);
  EXPECT_TRUE(staFallback->calls.empty());
  // Only the two-way query is noted. A registration that had fallen back would stand before it, as
  // the default notes that call too.
  EXPECT_EQ(p2pFallback->calls, std::vector<std::string>{"getInterfaceVersion"});
}

// The callbacks' proxies live in the service process: there, a callback binder that knows no
// transaction sends the two-way meta calls to the service's own defaults.
TEST_F(FallbackTest, ServiceSideCallbackProxiesFallBackToTheServicesDefaults) {
  // Each binder is made with the descriptor of the interface it stands in for, because the service
  // asks an arriving callback for its descriptor.
  ndk::SpAIBinder unknownMesk =
      newUnknownTransactionBinder(IMeskSupplicantStaIfaceCallback::descriptor);
  ndk::SpAIBinder unknownCommon =
      newUnknownTransactionBinder(ICommonSupplicantStaIfaceCallback::descriptor);
  ndk::SpAIBinder unknownP2pCallback =
      newUnknownTransactionBinder(IMeskSupplicantP2pIfaceCallback::descriptor);
  // A proxy object over a local binder is how a client hands over a binder of the descriptor
  // that is not one of its stubs.
  ASSERT_TRUE(
      sta->registerMeskCallback(
             ndk::SharedRefBase::make<supplicant::BpMeskSupplicantStaIfaceCallback>(unknownMesk))
          .isOk());
  ASSERT_TRUE(sta->registerCommonCallback(
                     ndk::SharedRefBase::make<supplicant::BpCommonSupplicantStaIfaceCallback>(
                         unknownCommon))
                  .isOk());
  ASSERT_TRUE(p2p->registerMeskP2pIfaceCallback(
                     ndk::SharedRefBase::make<supplicant::BpMeskSupplicantP2pIfaceCallback>(
                         unknownP2pCallback))
                  .isOk());
  // The peer-to-peer registration is one-way and may still be under way when its call returns.
  // Asking for its version before the service holds it would test the wrong thing.
  ASSERT_TRUE(eventually([&] { return intCommand("callbacks-held") == 3; }));
  for (const char* which : {"mesk", "common", "p2p"}) {
    // The question crosses twice: the client asks the service, the service asks the callback back
    // in the client, and that binder refuses. The answer then comes from the default installed in
    // the service process, not from one of this process.
    EXPECT_EQ(intCommand("callback-version", which), kCallbackDefaultVersion) << which;
    EXPECT_EQ(stringCommand("callback-hash", which), kCallbackDefaultHash) << which;
  }
  // One-way events to them are accepted and go nowhere.
  EXPECT_EQ(intCommand("power", "1"), 1);
  // The answer is 1 although the binder refuses the event: the sender of a one-way call does not
  // learn of the refusal.
  EXPECT_EQ(intCommand("p2p-state", "1"), 1);
}

}  // namespace
}  // namespace mesk_e2e

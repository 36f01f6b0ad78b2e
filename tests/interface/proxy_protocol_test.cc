// The proxy's side of the transaction protocol: the meta-transactions and their caches on every
// interface, the steps of one call with each way it can fail, and the code and flags word of
// every method.
#include <binder_testing.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interface_families.h"
#include "scripted_remote.h"
#include "test_parcels.h"
#include "transaction_log.h"

namespace mesk_test {
namespace {

// The two highest codes of the range open to interface calls, far from the methods, which are
// numbered from 1 up.
constexpr transaction_code_t kGetInterfaceVersion = 0x00ffffff;
constexpr transaction_code_t kGetInterfaceHash = 0x00fffffe;
// Both flag words carry the vendor bit; they differ only in the lowest bit, which marks a call as
// one-way.
constexpr binder_flags_t kTwoWay = 0x10000000;
constexpr binder_flags_t kOneWay = 0x10000001;

// Passes the length in bytes, so the text needs no terminator.
void writeString(AParcel* parcel, const std::string& value) {
  AParcel_writeString(parcel, value.data(), static_cast<int32_t>(value.size()));
}

// One scripted answer to a meta-transaction and what the proxy makes of it.
struct MetaCase {
  const char* name;
  Script answer;
  // Whether the interface's default implementation is installed while the case runs.
  bool withDefault;
  bool ok;
  binder_status_t status;  // the transport status carried when not ok, 0 for an exception
  bool cached;             // whether a second call is answered without a transaction
};

// Runs once for each interface family; `F` names the interface, its proxy, its default and its
// implementation, so one test body covers them all.
template <typename F>
class MetaTransactionTest : public ::testing::Test {
 protected:
  using Interface = typename F::Interface;
  using Proxy = typename F::Proxy;

  // The default is a static of the interface, so it would otherwise reach the next test that uses
  // the same family.
  void TearDown() override { Interface::default_impl = nullptr; }

  // Runs `call` twice on a fresh proxy over a remote answering with `c.answer`.
  template <typename Value>
  void runCase(const MetaCase& c, Value expected,
               const std::function<ndk::ScopedAStatus(Proxy&, Value*)>& call, Value untouched) {
    SCOPED_TRACE(c.name);
    // Assigned directly in both branches, so that a case without a default also removes the one an
    // earlier case installed.
    Interface::default_impl =
        c.withDefault ? ndk::SharedRefBase::make<typename F::Default>() : nullptr;
    ScriptedRemote remote(Interface::descriptor, c.answer);
    // A new proxy for each case, because the caches live in the proxy and must start empty.
    auto proxy = ndk::SharedRefBase::make<Proxy>(remote.binder());
    for (int round = 0; round < 2; ++round) {
      // Reset in each round, so that an answer from the cache has to fill in the caller's value
      // just as a transaction does.
      Value value = untouched;
      ndk::ScopedAStatus status = call(*proxy, &value);
      EXPECT_EQ(status.isOk(), c.ok) << status.getDescription();
      if (c.ok) {
        EXPECT_EQ(value, expected);
      }
      // A failing case with STATUS_OK stands for an exception sent by the remote, which has no
      // transport status to compare.
      if (!c.ok && c.status != STATUS_OK) {
        EXPECT_EQ(status.getStatus(), c.status);
      }
    }
    // The remote records each transaction it gets, so one code after two rounds means that the
    // second answer came from the cache.
    EXPECT_EQ(remote.codes().size(), c.cached ? 1u : 2u);
  }
};
TYPED_TEST_SUITE(MetaTransactionTest, AllFamilies, FamilyName);

// The cache holds -1 while it is empty. A remote that really answers -1 is believed, but the value
// looks like an empty cache and is asked for again. An answer from the default is not kept either,
// so the remote is asked again next time.
TYPED_TEST(MetaTransactionTest, VersionIsAskedOnceAndKeptOnlyWhenTheRemoteAnswered) {
  auto answerVersion = [](int32_t version) {
    // Captures the version by value, because the script runs after the lambda that built it has
    // returned.
    return answerOk([version](AParcel* reply) { AParcel_writeInt32(reply, version); });
  };
  const MetaCase cases[] = {
      {"remote answers 7", answerVersion(7), false, true, STATUS_OK, true},
      {"remote answers -1, the empty mark", answerVersion(-1), false, true, STATUS_OK, false},
      {"remote does not know the code", answerTransport(STATUS_UNKNOWN_TRANSACTION), false, false,
       STATUS_UNKNOWN_TRANSACTION, false},
      {"the default answers instead", answerTransport(STATUS_UNKNOWN_TRANSACTION), true, true,
       STATUS_OK, false},
      {"remote fails with an exception", answerException(EX_ILLEGAL_STATE), false, false, STATUS_OK,
       false},
      {"reply ends after the header", answerOk(), false, false, STATUS_NOT_ENOUGH_DATA, false},
  };
  // Matched to `cases` by index. The default answers 0 in the fourth case; the zeros of the
  // failing cases are never compared.
  const int32_t expected[] = {7, -1, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    // `template` is required because `this` has a dependent type here. The value type is spelled
    // out so that the lambda can convert to the std::function parameter, from which nothing could
    // be deduced.
    this->template runCase<int32_t>(
        cases[i], expected[i],
        [](auto& proxy, int32_t* out) { return proxy.getInterfaceVersion(out); }, 99);
  }
}

// The same rules as for the version, with the string "-1" as the mark of an empty cache.
TYPED_TEST(MetaTransactionTest, HashIsAskedOnceAndKeptOnlyWhenTheRemoteAnswered) {
  auto answerHash = [](std::string hash) {
    // The script keeps its own copy of the hash, as it is called later, when the proxy transacts.
    return answerOk([hash](AParcel* reply) { writeString(reply, hash); });
  };
  const MetaCase cases[] = {
      {"remote answers a hash", answerHash("0123abcd"), false, true, STATUS_OK, true},
      {"remote answers \"-1\", the empty mark", answerHash("-1"), false, true, STATUS_OK, false},
      {"remote does not know the code", answerTransport(STATUS_UNKNOWN_TRANSACTION), false, false,
       STATUS_UNKNOWN_TRANSACTION, false},
      {"the default answers instead", answerTransport(STATUS_UNKNOWN_TRANSACTION), true, true,
       STATUS_OK, false},
      {"reply ends after the header", answerOk(), false, false, STATUS_NOT_ENOUGH_DATA, false},
  };
  const std::string expected[] = {"0123abcd", "-1", "", "", ""};
  for (size_t i = 0; i < std::size(cases); ++i) {
    this->template runCase<std::string>(
        cases[i], expected[i],
        [](auto& proxy, std::string* out) { return proxy.getInterfaceHash(out); }, "untouched");
  }
}

// A real stub on the other end instead of a script, so both sides of the meta-transactions have to
// agree on codes and reply layout.
TYPED_TEST(MetaTransactionTest, AStubAnswersThroughAProxyWithThePackageConstants) {
  auto implementation = ndk::SharedRefBase::make<typename TypeParam::Implementation>();
  auto proxy = ndk::SharedRefBase::make<typename TypeParam::Proxy>(implementation->asBinder());
  int32_t version = 0;
  std::string hash;
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 2);
  EXPECT_EQ(hash, "a51c0e9f27b8d4603e1f95ca07d2b8e4f16c3a59");
  // Looks into the proxy's caches: a remote answer must be stored as well as returned.
  EXPECT_EQ(proxy->cached_version.load(), 2);
  EXPECT_EQ(proxy->cached_hash, hash);
  // The stub answers meta-transactions itself; none of them is recorded as a call on the
  // implementation.
  EXPECT_TRUE(implementation->calls.empty());
}

TYPED_TEST(MetaTransactionTest, MetaTransactionsCarryTheirCodesAndTheVendorFlag) {
  auto implementation = ndk::SharedRefBase::make<typename TypeParam::Implementation>();
  auto proxy = ndk::SharedRefBase::make<typename TypeParam::Proxy>(implementation->asBinder());
  int32_t version = 0;
  std::string hash;
  // The log is shared by the whole process, so it is emptied just before the two calls that are
  // counted.
  clearSentTransactions();
  proxy->getInterfaceVersion(&version);
  proxy->getInterfaceHash(&hash);
  const std::vector<SentTransaction> sent = sentTransactions();
  // Exactly two entries, in call order; the indexing below depends on this count.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, kGetInterfaceVersion);
  EXPECT_EQ(sent[0].flags, kTwoWay);
  EXPECT_EQ(sent[1].code, kGetInterfaceHash);
  EXPECT_EQ(sent[1].flags, kTwoWay);
}

// The steps of one call, on doIntCommand, the simplest method with arguments and a result.
class ProxyCallTest : public ::testing::Test {
 protected:
  // Faults are cleared here too, because a failed assertion can leave a case before it disarms its
  // own.
  void TearDown() override {
    ABinder_clearFaultsForTesting();
    supplicant::IMeskSupplicantStaIface::default_impl = nullptr;
  }
};

// One way for a call to go. The script decides what the remote replies, and the armed function
// breaks a step on the proxy's side.
struct CallCase {
  const char* name;
  Script answer;
  const char* failingFunction;  // armed to fail its first call with kFault, or null
  // Whether the request got as far as the remote.
  bool sent;
  // Expected: an ok status with the result, a transport status, or a service-specific error.
  bool ok;
  // STATUS_OK together with `ok` false means that there is no transport status to check, as with
  // an exception from the remote.
  binder_status_t status;
  // 0 when no service-specific error is expected.
  int32_t serviceError;
};

// None of the scripted replies leads to this status, so seeing it proves that it came from the
// armed function.
constexpr binder_status_t kFault = STATUS_NO_MEMORY;

// A call prepares the request, writes the arguments, transacts, reads the status header and then
// reads the result. The first step to fail decides the status, and the later ones are not run.
TEST_F(ProxyCallTest, EachStepThatFailsEndsTheCallWithItsStatus) {
  // Also used by the cases with an armed fault, so that nothing but the fault can make them fail.
  const Script answer42 = answerOk([](AParcel* reply) { AParcel_writeInt32(reply, 42); });
  const CallCase cases[] = {
      {"answered", answer42, nullptr, true, true, STATUS_OK, 0},
      {"request cannot be prepared", answer42, "AIBinder_prepareTransaction", false, false, kFault,
       0},
      {"an argument cannot be written", answer42, "AParcel_writeString", false, false, kFault, 0},
      {"transport fails", answerTransport(STATUS_PERMISSION_DENIED), nullptr, true, false,
       STATUS_PERMISSION_DENIED, 0},
      {"remote does not know the code", answerTransport(STATUS_UNKNOWN_TRANSACTION), nullptr, true,
       false, STATUS_UNKNOWN_TRANSACTION, 0},
      {"remote answers an error", answerException(EX_SERVICE_SPECIFIC, 5), nullptr, true, false,
       STATUS_OK, 5},
      {"reply has no status header", answerTransport(STATUS_OK), nullptr, true, false,
       STATUS_NOT_ENOUGH_DATA, 0},
      {"reply has no result", answerOk(), nullptr, true, false, STATUS_NOT_ENOUGH_DATA, 0},
      {"status header cannot be read", answer42, "AParcel_readStatusHeader", true, false, kFault,
       0},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRemote remote(supplicant::IMeskSupplicantStaIface::descriptor, c.answer);
    auto proxy = ndk::SharedRefBase::make<supplicant::BpMeskSupplicantStaIface>(remote.binder());
    if (c.failingFunction != nullptr) {
      // Armed only after the remote and the proxy exist, so that the count of 1 starts with the
      // call under test.
      ASSERT_TRUE(ABinder_failNthCallForTesting(c.failingFunction, 1, kFault));
    }
    // A value that no reply contains, which shows whether the caller's result was written.
    int32_t result = -7;
    ndk::ScopedAStatus status = proxy->doIntCommand("wlan0", "SIGNAL", &result);
    // Disarmed before the checks, so that a fault that never fired cannot hit anything they call.
    ABinder_clearFaultsForTesting();
    // A fault in preparing or writing ends the call before the transaction, so the remote sees
    // nothing.
    EXPECT_EQ(remote.codes().size(), c.sent ? 1u : 0u);
    EXPECT_EQ(status.isOk(), c.ok) << status.getDescription();
    if (c.ok) {
      EXPECT_EQ(result, 42);
    }
    if (!c.ok && c.status != STATUS_OK) {
      EXPECT_EQ(status.getStatus(), c.status);
    }
    if (c.serviceError != 0) {
      EXPECT_EQ(status.getExceptionCode(), EX_SERVICE_SPECIFIC);
      EXPECT_EQ(status.getServiceSpecificError(), c.serviceError);
    }
    // Only a complete reply may touch the caller's result.
    if (!c.ok && std::string(c.name) != "reply has no result") {
      EXPECT_EQ(result, -7);
    }
  }
}

// The first string is already in the request when the second fails; the half-filled request must
// be dropped, not sent.
TEST_F(ProxyCallTest, TheSecondArgumentFailingToBeWrittenSendsNothing) {
  ScriptedRemote remote(supplicant::IMeskSupplicantStaIface::descriptor, answerOk());
  auto proxy = ndk::SharedRefBase::make<supplicant::BpMeskSupplicantStaIface>(remote.binder());
  ASSERT_TRUE(ABinder_failNthCallForTesting("AParcel_writeString", 2, STATUS_BAD_VALUE));
  int32_t result = 0;
  EXPECT_EQ(proxy->doIntCommand("wlan0", "SIGNAL", &result).getStatus(), STATUS_BAD_VALUE);
  EXPECT_TRUE(remote.codes().empty());
}

TEST_F(ProxyCallTest, AnUnknownCodeGoesToTheDefaultWithTheCallersArguments) {
  class Answering : public supplicant::IMeskSupplicantStaIfaceDefault {
   public:
    ndk::ScopedAStatus doIntCommand(const std::string& first, const std::string& second,
                                    int32_t* result) override {
      seen = first + "/" + second;
      *result = 77;
      // An error and a result together. A remote's error reply ends the call before the result is
      // read, so getting both shows that the proxy passes on the caller's pointer and returns the
      // default's status unchanged.
      return ndk::ScopedAStatus::fromServiceSpecificError(3);
    }
    std::string seen;
  };
  auto fallback = ndk::SharedRefBase::make<Answering>();
  // Removed again by TearDown.
  supplicant::IMeskSupplicantStaIface::setDefaultImpl(fallback);
  ScriptedRemote remote(supplicant::IMeskSupplicantStaIface::descriptor,
                        answerTransport(STATUS_UNKNOWN_TRANSACTION));
  auto proxy = ndk::SharedRefBase::make<supplicant::BpMeskSupplicantStaIface>(remote.binder());
  int32_t result = 0;
  ndk::ScopedAStatus status = proxy->doIntCommand("wlan0", "SIGNAL", &result);
  EXPECT_EQ(status.getServiceSpecificError(), 3);
  EXPECT_EQ(result, 77);
  EXPECT_EQ(fallback->seen, "wlan0/SIGNAL");
}

// Every method of the package, sent through a proxy to a remote that answers ok.
struct MethodCase {
  const char* name;
  const char* descriptor;
  // Builds its own proxy from the binder, which lets methods of different interfaces share one
  // table.
  std::function<ndk::ScopedAStatus(const ndk::SpAIBinder&)> call;
  transaction_code_t code;
  binder_flags_t flags;
};

// Codes start again at 1 in each interface and count up through its methods. In the station
// interface only the seventh method is one-way; the callbacks and the peer-to-peer registration
// are one-way throughout.
TEST(ProxyMethodsTest, EveryMethodSendsItsCodeWithItsFlags) {
  using namespace supplicant;
  const MethodCase cases[] = {
      {"onCommonEvents", ICommonSupplicantStaIfaceCallback::descriptor,
       [](const ndk::SpAIBinder& b) {
         return ndk::SharedRefBase::make<BpCommonSupplicantStaIfaceCallback>(b)->onCommonEvents(
             1, "x");
       },
       1, kOneWay},
      {"registerMeskP2pIfaceCallback", IMeskSupplicantP2pIface::descriptor,
       [](const ndk::SpAIBinder& b) {
         return ndk::SharedRefBase::make<BpMeskSupplicantP2pIface>(b)->registerMeskP2pIfaceCallback(
             nullptr);
       },
       1, kOneWay},
      {"onP2pStateChanged", IMeskSupplicantP2pIfaceCallback::descriptor,
       [](const ndk::SpAIBinder& b) {
         return ndk::SharedRefBase::make<BpMeskSupplicantP2pIfaceCallback>(b)->onP2pStateChanged(
             {});
       },
       1, kOneWay},
      {"doIntCommand", IMeskSupplicantStaIface::descriptor,
       [](const ndk::SpAIBinder& b) {
         int32_t out;
         return ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(b)->doIntCommand("a", "b", &out);
       },
       1, kTwoWay},
      {"doStringCommand", IMeskSupplicantStaIface::descriptor,
       [](const ndk::SpAIBinder& b) {
         std::string out;
         return ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(b)->doStringCommand("a", "b",
                                                                                       &out);
       },
       2, kTwoWay},
      {"getWifiGenerationStatus", IMeskSupplicantStaIface::descriptor,
       [](const ndk::SpAIBinder& b) {
         WifiGenerationStatus out;
         return ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(b)->getWifiGenerationStatus(
             &out);
       },
       3, kTwoWay},
      {"registerMeskCallback", IMeskSupplicantStaIface::descriptor,
       [](const ndk::SpAIBinder& b) {
         return ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(b)->registerMeskCallback(
             nullptr);
       },
       4, kTwoWay},
      {"registerCommonCallback", IMeskSupplicantStaIface::descriptor,
       [](const ndk::SpAIBinder& b) {
         return ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(b)->registerCommonCallback(
             nullptr);
       },
       5, kTwoWay},
      {"getMeskSignalPollResults", IMeskSupplicantStaIface::descriptor,
       [](const ndk::SpAIBinder& b) {
         std::vector<MeskSignalPollResult> out;
         return ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(b)->getMeskSignalPollResults(
             "a", &out);
       },
       6, kTwoWay},
      {"setP2pAllowedWhenInfraStaDisabled", IMeskSupplicantStaIface::descriptor,
       [](const ndk::SpAIBinder& b) {
         return ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(b)
             ->setP2pAllowedWhenInfraStaDisabled(true);
       },
       7, kOneWay},
      {"onPowerValueDetected", IMeskSupplicantStaIfaceCallback::descriptor,
       [](const ndk::SpAIBinder& b) {
         return ndk::SharedRefBase::make<BpMeskSupplicantStaIfaceCallback>(b)->onPowerValueDetected(
             1);
       },
       1, kOneWay},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An answer to any method: an ok header, then room for any result read as zeros or empty.
    ScriptedRemote remote(c.descriptor, answerOk([](AParcel* reply) {
                            writeInts(reply, {1, 4, 0, 0});
                          }));
    // Emptied for each case, so that only the transaction of this one method is left to look at.
    clearSentTransactions();
    // The returned status is dropped on purpose of the check: code and flags are fixed before any
    // reply is read.
    c.call(remote.binder());
    const std::vector<SentTransaction> sent = sentTransactions();
    // A single entry also shows that the proxy does not ask for the version or hash before a
    // method call.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, c.code);
    EXPECT_EQ(sent[0].flags, c.flags);
  }
}

}  // namespace
}  // namespace mesk_test

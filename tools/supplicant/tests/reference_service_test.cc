// The reference supplicant called directly, without a transport: its commands, its state, what
// it does with callbacks that fail, and concurrent use.
#include "reference_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "reference_answers.h"

namespace mesk_tools {
namespace {

// Calls the reference services as plain objects in one process, so an event has reached its
// callback by the time the command that sent it returns. Most tests go through command(), which
// sends a string command to the station and hands back the answer. The station and peer-to-peer
// objects share one state: registrations on either show in the same STATE line, and one EVENT
// command reaches the callbacks of both. The recording callbacks keep what they received for
// comparison, and this one can also answer with a chosen status to play a dead or refusing client.
class RecordingMeskCallback : public supplicant::BnMeskSupplicantStaIfaceCallback {
 public:
  explicit RecordingMeskCallback(binder_status_t answer = STATUS_OK) : mAnswer(answer) {}
  ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) override {
    lastPowerValue = powerValue;
    ++calls;
    return ndk::ScopedAStatus::fromStatus(mAnswer);
  }
  // Atomic because in the concurrent test two threads send events and may be inside the same
  // callback at once.
  std::atomic<int> calls{0};
  std::atomic<int32_t> lastPowerValue{0};

 private:
  binder_status_t mAnswer;
};

class RecordingCommonCallback : public supplicant::BnCommonSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onCommonEvents(int32_t eventId, const std::string& eventData) override {
    lastId = eventId;
    lastData = eventData;
    return ndk::ScopedAStatus::ok();
  }
  // Plain fields are enough here: they are read on the thread that sent the event, after the
  // command has returned.
  int32_t lastId = 0;
  std::string lastData;
};

class RecordingP2pCallback : public supplicant::BnMeskSupplicantP2pIfaceCallback {
 public:
  ndk::ScopedAStatus onP2pStateChanged(
      const supplicant::MeskP2pIfaceStateChangeData& data) override {
    last = data;
    return ndk::ScopedAStatus::ok();
  }
  supplicant::MeskP2pIfaceStateChangeData last;
};

class ReferenceServiceTest : public ::testing::Test {
 protected:
  // For commands that should succeed: a failed status is recorded as a test failure. Tests that
  // expect an error call the service themselves to see the status.
  std::string command(const std::string& name, const std::string& argument = "") {
    std::string answer;
    ndk::ScopedAStatus status = services.sta->doStringCommand(name, argument, &answer);
    EXPECT_TRUE(status.isOk()) << status.getDescription();
    return answer;
  }

  // The test framework builds a new fixture object for each test, so policy and registrations
  // never carry over from one to the next.
  ReferenceServices services = makeReferenceServices();
};

TEST_F(ReferenceServiceTest, StateFollowsPolicyAndRegistrations) {
  EXPECT_EQ(command(kStateCommand),
            "p2pAllowed=false meskCallback=no commonCallback=no p2pCallback=no");
  ASSERT_TRUE(services.sta->setP2pAllowedWhenInfraStaDisabled(true).isOk());
  // The callback is a temporary, so the test holds no reference once the call is over; the slot
  // still has to read "yes" below.
  ASSERT_TRUE(
      services.sta->registerMeskCallback(ndk::SharedRefBase::make<RecordingMeskCallback>()).isOk());
  ASSERT_TRUE(
      services.p2p->registerMeskP2pIfaceCallback(ndk::SharedRefBase::make<RecordingP2pCallback>())
          .isOk());
  EXPECT_EQ(command(kStateCommand),
            "p2pAllowed=true meskCallback=yes commonCallback=no p2pCallback=yes");
  // Registering null is how a callback is removed; there is no separate call for it.
  ASSERT_TRUE(services.sta->registerMeskCallback(nullptr).isOk());
  ASSERT_TRUE(services.p2p->registerMeskP2pIfaceCallback(nullptr).isOk());
  ASSERT_TRUE(services.sta->setP2pAllowedWhenInfraStaDisabled(false).isOk());
  EXPECT_EQ(command(kStateCommand),
            "p2pAllowed=false meskCallback=no commonCallback=no p2pCallback=no");
}

TEST_F(ReferenceServiceTest, EventReachesEveryRegisteredCallback) {
  // With no callbacks registered the command still succeeds and names each kind with "none".
  EXPECT_EQ(command(kEventCommand, "x"),
            "onPowerValueDetected=none onCommonEvents=none onP2pStateChanged=none");
  auto mesk = ndk::SharedRefBase::make<RecordingMeskCallback>();
  auto common = ndk::SharedRefBase::make<RecordingCommonCallback>();
  auto p2p = ndk::SharedRefBase::make<RecordingP2pCallback>();
  ASSERT_TRUE(services.sta->registerMeskCallback(mesk).isOk());
  ASSERT_TRUE(services.sta->registerCommonCallback(common).isOk());
  ASSERT_TRUE(services.p2p->registerMeskP2pIfaceCallback(p2p).isOk());

  // Five bytes for four characters: é takes two, 0xc3 and 0xa9, which lets the checks below catch
  // a cut or converted string.
  const std::string argument = "caf\xc3\xa9";
  EXPECT_EQ(command(kEventCommand, argument),
            "onPowerValueDetected=sent onCommonEvents=sent onP2pStateChanged=sent");
  EXPECT_EQ(mesk->lastPowerValue.load(), powerValueFor(argument));
  EXPECT_EQ(common->lastId, commonEventIdFor(argument));
  EXPECT_EQ(common->lastData, argument);
  EXPECT_TRUE(sameRecord(p2p->last, p2pStateFor(argument)));
  // The record holds signed bytes, so 0xa9 (169) is stored as -87. Without the cast the comparison
  // would be -87 against 169 and fail.
  EXPECT_EQ(p2p->last.bytes.back(), static_cast<int8_t>(0xa9));
}

TEST_F(ReferenceServiceTest, CallbackOfADeadProcessIsDroppedOtherFailuresAreKept) {
  // The callback object is alive and only returns the status that binder gives for a dead peer, so
  // the drop has to come from the failed delivery.
  auto dead = ndk::SharedRefBase::make<RecordingMeskCallback>(STATUS_DEAD_OBJECT);
  ASSERT_TRUE(services.sta->registerMeskCallback(dead).isOk());
  std::string answer = command(kEventCommand, "a");
  EXPECT_EQ(answer.find("onPowerValueDetected=failed("), 0u) << answer;
  EXPECT_NE(command(kStateCommand).find("meskCallback=no"), std::string::npos);

  // This status comes from a peer that is alive but does not know the method, so it is no reason
  // to forget the callback.
  auto refusing = ndk::SharedRefBase::make<RecordingMeskCallback>(STATUS_UNKNOWN_TRANSACTION);
  ASSERT_TRUE(services.sta->registerMeskCallback(refusing).isOk());
  command(kEventCommand, "a");
  command(kEventCommand, "b");
  // Two calls after two events show that the first failure did not empty the slot.
  EXPECT_EQ(refusing->calls.load(), 2);
  EXPECT_NE(command(kStateCommand).find("meskCallback=yes"), std::string::npos);
}

TEST_F(ReferenceServiceTest, CallbackInfoAsksEachCallback) {
  ASSERT_TRUE(
      services.sta->registerCommonCallback(ndk::SharedRefBase::make<RecordingCommonCallback>())
          .isOk());
  const std::string hash = supplicant::ICommonSupplicantStaIfaceCallback::hash;
  // A filled slot answers with version and hash, here 2/ and the hash, and an empty one with
  // "none". The order is mesk, common, peer-to-peer, as in the STATE line.
  EXPECT_EQ(command(kCallbackInfoCommand),
            std::string(supplicant::IMeskSupplicantStaIfaceCallback::descriptor) + "=none " +
                supplicant::ICommonSupplicantStaIfaceCallback::descriptor + "=2/" + hash + " " +
                supplicant::IMeskSupplicantP2pIfaceCallback::descriptor + "=none");
}

// An argument for the FAIL command and the service-specific code it should produce.
struct FailCase {
  const char* argument;
  int32_t code;
};

// WithParamInterface adds the parameter without a second test base class; TestWithParam would
// bring in its own next to the fixture's.
class FailCommandTest : public ReferenceServiceTest,
                        public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailCommandTest, BothCommandsFailWithTheCodeAndLeaveTheOutputAlone) {
  // 12345 and "untouched" are markers: a failing command that wrote to its output parameter would
  // overwrite them.
  int32_t number = 12345;
  ndk::ScopedAStatus status =
      services.sta->doIntCommand(kFailCommand, GetParam().argument, &number);
  EXPECT_EQ(status.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(status.getServiceSpecificError(), GetParam().code);
  EXPECT_EQ(number, 12345);
  std::string text = "untouched";
  status = services.sta->doStringCommand(kFailCommand, GetParam().argument, &text);
  EXPECT_EQ(status.getServiceSpecificError(), GetParam().code);
  EXPECT_EQ(text, "untouched");
}

// The argument becomes the code only if all of it is a number that fits in 32 bits. 2147483647 is
// the largest that does; 2147483648 is one too many and gives 1. So do the empty string, a word,
// and "7x", which must not be read as 7.
INSTANTIATE_TEST_SUITE_P(Codes, FailCommandTest,
                         ::testing::Values(FailCase{"7", 7}, FailCase{"-3", -3},
                                           FailCase{"2147483647", INT32_MAX},
                                           FailCase{"2147483648", 1}, FailCase{"", 1},
                                           FailCase{"7x", 1}, FailCase{"seven", 1}));

TEST_F(ReferenceServiceTest, AnswersStaySmallWhateverTheArgument) {
  const std::string huge(100000, 'z');
  std::vector<supplicant::MeskSignalPollResult> results;
  ASSERT_TRUE(services.sta->getMeskSignalPollResults(huge, &results).isOk());
  EXPECT_EQ(results.size(), kMaxSignalPollResults);
  // The same vector is passed again while it still holds the earlier results, so an empty argument
  // has to clear it and not merely add nothing.
  ASSERT_TRUE(services.sta->getMeskSignalPollResults("", &results).isOk());
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(p2pStateFor(huge).bytes.size(), kMaxEventBytes);
  EXPECT_EQ(commonEventDataFor(huge).size(), kMaxEventBytes);
}

// Registrations replace each other while events go out: under the thread sanitizer this shows
// any access to the callbacks outside the lock.
TEST_F(ReferenceServiceTest, ConcurrentRegistrationsAndEvents) {
  std::vector<std::thread> threads;
  // Threads 0 and 2 change registrations and policy while threads 1 and 3 send events and read the
  // state. Answers are not compared, because whether a slot is filled at a given moment depends on
  // timing.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) {
        if (t % 2 == 0) {
          services.sta->registerMeskCallback(
              i % 3 == 0 ? nullptr : ndk::SharedRefBase::make<RecordingMeskCallback>());
          services.sta->setP2pAllowedWhenInfraStaDisabled(i % 2 == 0);
        } else {
          std::string answer;
          services.sta->doStringCommand(kEventCommand, "e", &answer);
          services.sta->doStringCommand(kStateCommand, "", &answer);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The registering threads end with i = 199, and 199 % 3 is 1, so each leaves a callback behind.
  // It has to be removed before the state can be predicted.
  ASSERT_TRUE(services.sta->registerMeskCallback(nullptr).isOk());
  EXPECT_NE(command(kStateCommand).find("meskCallback=no"), std::string::npos);
}

}  // namespace
}  // namespace mesk_tools

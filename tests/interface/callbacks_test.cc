// The two station event callbacks: their one-way events from a proxy to a real stub, and the
// proxy's fallback when the receiver does not know the event.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scripted_remote.h"
#include "test_implementations.h"

namespace mesk_test {
namespace {

using supplicant::BpCommonSupplicantStaIfaceCallback;
using supplicant::BpMeskSupplicantStaIfaceCallback;
using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantStaIfaceCallback;

// These tests send events through a proxy to two kinds of receiver. One is a real local callback,
// whose binder the proxy wraps, so that the recorded fields show what arrived after the trip
// through the parcel. The other is a scripted remote that answers every transaction as unknown,
// which makes the proxy turn to the interface's process-wide default. That default is static state
// shared by the whole test program, so a test that sets it must empty it again before it ends.
TEST(StaCallbackTest, PowerValuesArriveUnchangedWhateverTheReceiverAnswers) {
  auto receiver = ndk::SharedRefBase::make<StaCallback>();
  auto proxy = ndk::SharedRefBase::make<BpMeskSupplicantStaIfaceCallback>(receiver->asBinder());
  // The receiver fails every event with service error 8, yet the proxy reports success: a one-way
  // call brings no status back.
  receiver->serviceError = 8;
  for (int32_t value : {-1, 0, INT32_MAX, INT32_MIN}) {
    EXPECT_TRUE(proxy->onPowerValueDetected(value).isOk()) << value;
  }
  EXPECT_EQ(receiver->powerValues, (std::vector<int32_t>{-1, 0, INT32_MAX, INT32_MIN}));
}

TEST(CommonCallbackTest, EventsArriveUnchangedWhateverTheReceiverAnswers) {
  auto receiver = ndk::SharedRefBase::make<CommonCallback>();
  auto proxy = ndk::SharedRefBase::make<BpCommonSupplicantStaIfaceCallback>(receiver->asBinder());
  receiver->serviceError = 8;
  // The texts cover an empty string, plain ASCII and six bytes outside ASCII; the ids include a
  // negative one and the largest.
  const std::pair<int32_t, std::string> events[] = {
      {-5, ""}, {0, "CTRL-EVENT-CONNECTED"}, {INT32_MAX, "\xe6\x97\xa5\xe6\x9c\xac"}};
  for (const auto& [id, text] : events) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(proxy->onCommonEvents(id, text).isOk());
    EXPECT_EQ(receiver->eventId, id);
    EXPECT_EQ(receiver->eventData, text);
  }
}

// With a receiver that does not know the event: the default's answer, or -74 without one.
template <typename Interface, typename Proxy, typename Receiver, typename Send>
void expectFallback(Send send, const std::function<void(const Receiver&)>& expectSeen) {
  ScriptedRemote remote(Interface::descriptor, answerTransport(STATUS_UNKNOWN_TRANSACTION));
  auto proxy = ndk::SharedRefBase::make<Proxy>(remote.binder());
  // This must run before a default is set, since only then does the transport's own status reach
  // the caller.
  EXPECT_EQ(send(*proxy).getStatus(), STATUS_UNKNOWN_TRANSACTION);

  auto fallback = ndk::SharedRefBase::make<Receiver>();
  // An error of 6 cannot come from the scripted transport, so seeing it proves that the default
  // answered.
  fallback->serviceError = 6;
  Interface::setDefaultImpl(fallback);
  EXPECT_EQ(send(*proxy).getServiceSpecificError(), 6);
  expectSeen(*fallback);
  // Assigned directly because setDefaultImpl refuses an empty pointer. A default left here would
  // answer the first send of a later test for the same interface.
  Interface::default_impl = nullptr;
}

TEST(StaCallbackTest, AnUnknownEventGoesToTheDefault) {
  expectFallback<IMeskSupplicantStaIfaceCallback, BpMeskSupplicantStaIfaceCallback, StaCallback>(
      [](auto& proxy) { return proxy.onPowerValueDetected(-40); },
      [](const StaCallback& seen) { EXPECT_EQ(seen.powerValues, std::vector<int32_t>{-40}); });
}

TEST(CommonCallbackTest, AnUnknownEventGoesToTheDefault) {
  expectFallback<ICommonSupplicantStaIfaceCallback, BpCommonSupplicantStaIfaceCallback,
                 CommonCallback>([](auto& proxy) { return proxy.onCommonEvents(3, "text"); },
                                 [](const CommonCallback& seen) {
                                   EXPECT_EQ(seen.eventId, 3);
                                   EXPECT_EQ(seen.eventData, "text");
                                 });
}

TEST(CommonCallbackTest, ThePackagesDefaultDeclines) {
  ScriptedRemote remote(ICommonSupplicantStaIfaceCallback::descriptor,
                        answerTransport(STATUS_UNKNOWN_TRANSACTION));
  auto proxy = ndk::SharedRefBase::make<BpCommonSupplicantStaIfaceCallback>(remote.binder());
  // The package's own default class answers with the same status a proxy gives when no default is
  // set, so registering it changes nothing for the caller.
  ICommonSupplicantStaIfaceCallback::setDefaultImpl(
      ndk::SharedRefBase::make<supplicant::ICommonSupplicantStaIfaceCallbackDefault>());
  EXPECT_EQ(proxy->onCommonEvents(1, "x").getStatus(), STATUS_UNKNOWN_TRANSACTION);
  ICommonSupplicantStaIfaceCallback::default_impl = nullptr;
}

}  // namespace
}  // namespace mesk_test

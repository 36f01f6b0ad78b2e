// The peer-to-peer service and its event callback: one-way registration and state changes from a
// proxy to a real stub, and the proxies' fallback.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scripted_remote.h"
#include "test_implementations.h"

namespace mesk_test {
namespace {

using supplicant::BpMeskSupplicantP2pIface;
using supplicant::BpMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantP2pIface;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::MeskP2pIfaceStateChangeData;

// The service runs in the same process and the checks follow each one-way call without waiting, so
// they need the stub to have run by the time the proxy returns.
TEST(P2pIfaceTest, ARegisteredCallbackArrivesAsItselfOrAsNothing) {
  auto service = ndk::SharedRefBase::make<P2pIface>();
  auto proxy = ndk::SharedRefBase::make<BpMeskSupplicantP2pIface>(service->asBinder());
  auto callback = ndk::SharedRefBase::make<P2pCallback>();
  // A foreign client's binder of another interface, sent as if it were a callback.
  auto wrong = ndk::SharedRefBase::make<BpMeskSupplicantP2pIfaceCallback>(
      ndk::SharedRefBase::make<StaCallback>()->asBinder());
  service->serviceError = 2;  // never reaches the caller of a one-way call

  ASSERT_TRUE(proxy->registerMeskP2pIfaceCallback(callback).isOk());
  // Equal pointers mean that the binder was resolved back to the local object, not wrapped in a
  // new proxy.
  EXPECT_EQ(service->callback, callback);
  ASSERT_TRUE(proxy->registerMeskP2pIfaceCallback(nullptr).isOk());
  EXPECT_EQ(service->callback, nullptr);
  // Puts a live callback back, so that the null expected next can only come from the wrong binder
  // and not from the registration before it.
  service->callback = callback;
  ASSERT_TRUE(proxy->registerMeskP2pIfaceCallback(wrong).isOk());
  EXPECT_EQ(service->callback, nullptr);
  // The wrong binder is not turned away before the service: the method still runs, with null as
  // its argument.
  EXPECT_EQ(service->calls.size(), 3u);
}

// Derives a different value for each int32 from `base`: 1 gives 1, -1, INT32_MIN + 1 and INT32_MAX
// - 1, so swapped fields show up. `base` must not be negative, or the last two sums overflow.
MeskP2pIfaceStateChangeData stateChange(int32_t base, std::vector<int8_t> bytes) {
  MeskP2pIfaceStateChangeData data;
  data.value1 = base;
  data.value2 = -base;
  data.bytes = std::move(bytes);
  // Both ends of int8_t and the values around zero, where a lost sign would be seen.
  data.fixedBytes = {-128, -1, 0, 1, 2, 127};
  data.value3 = INT32_MIN + base;
  data.value4 = INT32_MAX - base;
  return data;
}

TEST(P2pCallbackTest, StateChangesArriveUnchanged) {
  auto receiver = ndk::SharedRefBase::make<P2pCallback>();
  auto proxy = ndk::SharedRefBase::make<BpMeskSupplicantP2pIfaceCallback>(receiver->asBinder());
  receiver->serviceError = 2;
  // 301 is one more than a multiple of 4, so the array needs three bytes of padding in the parcel.
  std::vector<int8_t> many(301);
  // The product wraps at 256; as 37 is odd, the first 256 elements take every int8_t value once.
  // Index 4 gives 148, stored as -108.
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int8_t>(i * 37);
  const MeskP2pIfaceStateChangeData sent[] = {MeskP2pIfaceStateChangeData(), stateChange(1, {}),
                                              stateChange(2, {-7}), stateChange(3, many)};
  for (const MeskP2pIfaceStateChangeData& data : sent) {
    EXPECT_TRUE(proxy->onP2pStateChanged(data).isOk());
  }
  // Stops here on a wrong count, since the loop below indexes `changes` by the position in `sent`.
  ASSERT_EQ(receiver->changes.size(), std::size(sent));
  for (size_t i = 0; i < std::size(sent); ++i) {
    EXPECT_EQ(fieldsOf(receiver->changes[i]), fieldsOf(sent[i])) << i;
  }
}

TEST(P2pIfaceTest, AnUnknownRegistrationGoesToTheDefault) {
  ScriptedRemote remote(IMeskSupplicantP2pIface::descriptor,
                        answerTransport(STATUS_UNKNOWN_TRANSACTION));
  auto proxy = ndk::SharedRefBase::make<BpMeskSupplicantP2pIface>(remote.binder());
  auto callback = ndk::SharedRefBase::make<P2pCallback>();
  EXPECT_EQ(proxy->registerMeskP2pIfaceCallback(callback).getStatus(), STATUS_UNKNOWN_TRANSACTION);

  auto answering = ndk::SharedRefBase::make<P2pIface>();
  // The same proxy is used throughout, so the default is looked up at each call and not when the
  // proxy is made.
  IMeskSupplicantP2pIface::setDefaultImpl(answering);
  EXPECT_TRUE(proxy->registerMeskP2pIfaceCallback(callback).isOk());
  EXPECT_EQ(answering->callback, callback);

  IMeskSupplicantP2pIface::setDefaultImpl(
      ndk::SharedRefBase::make<supplicant::IMeskSupplicantP2pIfaceDefault>());
  // The stock default answers with this status itself, so a caller sees the same result as with no
  // default at all.
  EXPECT_EQ(proxy->registerMeskP2pIfaceCallback(callback).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  // The default is static and outlives the test; left in place, it would answer for proxies in
  // later tests.
  IMeskSupplicantP2pIface::default_impl = nullptr;
}

TEST(P2pCallbackTest, AnUnknownStateChangeGoesToTheDefault) {
  ScriptedRemote remote(IMeskSupplicantP2pIfaceCallback::descriptor,
                        answerTransport(STATUS_UNKNOWN_TRANSACTION));
  auto proxy = ndk::SharedRefBase::make<BpMeskSupplicantP2pIfaceCallback>(remote.binder());
  const MeskP2pIfaceStateChangeData data = stateChange(5, {1, 2});
  EXPECT_EQ(proxy->onP2pStateChanged(data).getStatus(), STATUS_UNKNOWN_TRANSACTION);

  auto answering = ndk::SharedRefBase::make<P2pCallback>();
  IMeskSupplicantP2pIfaceCallback::setDefaultImpl(answering);
  EXPECT_TRUE(proxy->onP2pStateChanged(data).isOk());
  // The remote refused the transaction, so this one change was handed to the default directly by
  // the proxy.
  ASSERT_EQ(answering->changes.size(), 1u);
  EXPECT_EQ(fieldsOf(answering->changes[0]), fieldsOf(data));

  IMeskSupplicantP2pIfaceCallback::setDefaultImpl(
      ndk::SharedRefBase::make<supplicant::IMeskSupplicantP2pIfaceCallbackDefault>());
  EXPECT_EQ(proxy->onP2pStateChanged(data).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  IMeskSupplicantP2pIfaceCallback::default_impl = nullptr;
}

}  // namespace
}  // namespace mesk_test

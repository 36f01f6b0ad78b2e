// The station service: every method from a proxy through the platform to a real stub and back,
// and what the proxy makes of the replies a remote of another version may send.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scripted_remote.h"
#include "test_implementations.h"
#include "test_parcels.h"

namespace mesk_test {
namespace {

using supplicant::BpMeskSupplicantStaIface;
using supplicant::IMeskSupplicantStaIface;
using supplicant::MeskSignalPollResult;
using supplicant::WifiGenerationStatus;

// A proxy made with its public constructor over a real stub's binder.
class StaIfaceRoundTripTest : public ::testing::Test {
 protected:
  std::shared_ptr<StaIface> service = ndk::SharedRefBase::make<StaIface>();
  // The proxy is constructed directly because fromBinder normally hands back a local stub itself,
  // and the calls would then skip the parcels.
  std::shared_ptr<BpMeskSupplicantStaIface> proxy =
      ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(service->asBinder());
};

TEST_F(StaIfaceRoundTripTest, TextCommandsCarryTheirStringsAndAnswers) {
  // The non-ASCII text holds characters of two, three and four UTF-8 bytes; the last lies outside
  // the 16-bit range and needs a surrogate pair in a parcel's UTF-16 string.
  const std::string texts[] = {"", "SIGNAL_POLL", "h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x93\xb6",
                               std::string(300, 'x')};
  for (const std::string& text : texts) {
    // Varies the number with the text: the empty text gives -1, SIGNAL_POLL gives 10 and the long
    // one 299, so a negative value is covered too.
    service->intAnswer = static_cast<int32_t>(text.size()) - 1;
    service->stringAnswer = text + "!";
    int32_t number = 0;
    std::string answer;
    ASSERT_TRUE(proxy->doIntCommand(text, "wlan0", &number).isOk());
    EXPECT_EQ(number, service->intAnswer);
    // The arguments are in the opposite order to the int command's. Both commands store into
    // `first` and `second`, so the checks below see this call's values.
    ASSERT_TRUE(proxy->doStringCommand("wlan0", text, &answer).isOk());
    EXPECT_EQ(service->first, "wlan0");
    EXPECT_EQ(service->second, text);
    EXPECT_EQ(answer, text + "!");
  }
}

TEST_F(StaIfaceRoundTripTest, RecordsTravelBothAsOneAndAsAVector) {
  service->statusAnswer = {7, true, false};
  WifiGenerationStatus status;
  ASSERT_TRUE(proxy->getWifiGenerationStatus(&status).isOk());
  EXPECT_EQ(fieldsOf(status), std::make_tuple(7, true, false));

  // The last record runs up to exactly INT32_MAX in its fourteenth field, as base + 13 is the
  // highest value pollResult writes.
  service->pollAnswer = {pollResult(1), pollResult(-100), pollResult(INT32_MAX - 13)};
  std::vector<MeskSignalPollResult> results;
  ASSERT_TRUE(proxy->getMeskSignalPollResults("wlan0", &results).isOk());
  EXPECT_EQ(service->argument, "wlan0");
  EXPECT_EQ(fieldsOf(results), fieldsOf(service->pollAnswer));

  // `results` still holds three records here, so the empty answer has to shrink it.
  service->pollAnswer.clear();
  ASSERT_TRUE(proxy->getMeskSignalPollResults("", &results).isOk());
  EXPECT_TRUE(results.empty());
}

TEST_F(StaIfaceRoundTripTest, CallbacksArriveAsTheSameObjectsOrAsNothing) {
  auto mesk = ndk::SharedRefBase::make<StaCallback>();
  auto common = ndk::SharedRefBase::make<CommonCallback>();
  ASSERT_TRUE(proxy->registerMeskCallback(mesk).isOk());
  ASSERT_TRUE(proxy->registerCommonCallback(common).isOk());
  // Pointer equality holds because a local binder read back from a parcel resolves to the object
  // it was made from, not to a new proxy.
  EXPECT_EQ(service->meskCallback, mesk);
  EXPECT_EQ(service->commonCallback, common);

  ASSERT_TRUE(proxy->registerMeskCallback(nullptr).isOk());
  ASSERT_TRUE(proxy->registerCommonCallback(nullptr).isOk());
  EXPECT_EQ(service->meskCallback, nullptr);
  EXPECT_EQ(service->commonCallback, nullptr);

  // A foreign client's binder of the wrong interface arrives as nothing, without error.
  auto wrongMesk =
      ndk::SharedRefBase::make<supplicant::BpMeskSupplicantStaIfaceCallback>(common->asBinder());
  auto wrongCommon =
      ndk::SharedRefBase::make<supplicant::BpCommonSupplicantStaIfaceCallback>(mesk->asBinder());
  // Set again so that the null checks below cannot pass on what the earlier null registrations
  // left.
  service->meskCallback = mesk;
  service->commonCallback = common;
  ASSERT_TRUE(proxy->registerMeskCallback(wrongMesk).isOk());
  ASSERT_TRUE(proxy->registerCommonCallback(wrongCommon).isOk());
  EXPECT_EQ(service->meskCallback, nullptr);
  EXPECT_EQ(service->commonCallback, nullptr);
  EXPECT_EQ(service->calls.size(), 6u);
}

TEST_F(StaIfaceRoundTripTest, TheOneWayPolicySwitchReportsOnlyTheTransport) {
  for (bool allowed : {true, false}) {
    // With `allowed` true the implementation fails with 4, yet the one-way call is ok because no
    // reply carries that error back. True comes first since the field starts as false, so each
    // round has to change it.
    service->serviceError = allowed ? 4 : 0;
    EXPECT_TRUE(proxy->setP2pAllowedWhenInfraStaDisabled(allowed).isOk());
    EXPECT_EQ(service->allowed, allowed);
  }
}

TEST_F(StaIfaceRoundTripTest, AFailingImplementationLeavesEveryOutputUntouched) {
  // The implementation still fills its outputs before failing, with 0 and empty values. The
  // starting values below differ from those, so anything that leaked through would show.
  service->serviceError = 12;
  int32_t number = -3;
  std::string text = "before";
  WifiGenerationStatus status{9, true, true};
  std::vector<MeskSignalPollResult> results = {pollResult(5)};
  EXPECT_EQ(proxy->doIntCommand("a", "b", &number).getServiceSpecificError(), 12);
  EXPECT_EQ(proxy->doStringCommand("a", "b", &text).getServiceSpecificError(), 12);
  EXPECT_EQ(proxy->getWifiGenerationStatus(&status).getServiceSpecificError(), 12);
  EXPECT_EQ(proxy->getMeskSignalPollResults("a", &results).getServiceSpecificError(), 12);
  EXPECT_EQ(proxy->registerMeskCallback(nullptr).getServiceSpecificError(), 12);
  EXPECT_EQ(proxy->registerCommonCallback(nullptr).getServiceSpecificError(), 12);
  EXPECT_EQ(number, -3);
  EXPECT_EQ(text, "before");
  EXPECT_EQ(fieldsOf(status), std::make_tuple(9, true, true));
  EXPECT_EQ(fieldsOf(results), fieldsOf(std::vector<MeskSignalPollResult>{pollResult(5)}));
}

TEST_F(StaIfaceRoundTripTest, OutputsTheImplementationLeavesAloneArriveEmpty) {
  // The calls succeed here, so the values the dispatcher started with are sent and replace the
  // caller's: -3 becomes 0 and the one record disappears. A failed call, by contrast, writes
  // nothing back.
  service->setOutputs = false;
  int32_t number = -3;
  std::string text = "before";
  WifiGenerationStatus status{9, true, true};
  std::vector<MeskSignalPollResult> results = {pollResult(5)};
  ASSERT_TRUE(proxy->doIntCommand("a", "b", &number).isOk());
  ASSERT_TRUE(proxy->doStringCommand("a", "b", &text).isOk());
  ASSERT_TRUE(proxy->getWifiGenerationStatus(&status).isOk());
  ASSERT_TRUE(proxy->getMeskSignalPollResults("a", &results).isOk());
  EXPECT_EQ(number, 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(fieldsOf(status), std::make_tuple(0, false, false));
  EXPECT_TRUE(results.empty());
}

TEST(StaIfaceFallbackTest, EveryMethodGoesToTheDefaultWithItsOwnArguments) {
  auto fallback = ndk::SharedRefBase::make<StaIface>();
  fallback->intAnswer = 31;
  fallback->stringAnswer = "from the default";
  fallback->statusAnswer = {3, false, true};
  fallback->pollAnswer = {pollResult(40)};
  // Shared by the proxies of this interface rather than set on one, so it has to be cleared at the
  // end of the test.
  IMeskSupplicantStaIface::setDefaultImpl(fallback);
  ScriptedRemote remote(IMeskSupplicantStaIface::descriptor,
                        answerTransport(STATUS_UNKNOWN_TRANSACTION));
  auto proxy = ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(remote.binder());
  auto callback = ndk::SharedRefBase::make<StaCallback>();
  auto common = ndk::SharedRefBase::make<CommonCallback>();

  int32_t number = 0;
  std::string text;
  WifiGenerationStatus status;
  std::vector<MeskSignalPollResult> results;
  // The checks from here on use EXPECT: a failed ASSERT would leave the test before the default is
  // cleared.
  EXPECT_TRUE(proxy->doIntCommand("i1", "i2", &number).isOk());
  // Joined in order, so swapped arguments would give i2i1. Checked at once, as the next text
  // command overwrites both.
  EXPECT_EQ(fallback->first + fallback->second, "i1i2");
  EXPECT_TRUE(proxy->doStringCommand("s1", "s2", &text).isOk());
  EXPECT_EQ(fallback->first + fallback->second, "s1s2");
  EXPECT_TRUE(proxy->getWifiGenerationStatus(&status).isOk());
  EXPECT_TRUE(proxy->registerMeskCallback(callback).isOk());
  EXPECT_TRUE(proxy->registerCommonCallback(common).isOk());
  EXPECT_TRUE(proxy->getMeskSignalPollResults("poll", &results).isOk());
  EXPECT_TRUE(proxy->setP2pAllowedWhenInfraStaDisabled(true).isOk());

  EXPECT_EQ(number, 31);
  EXPECT_EQ(text, "from the default");
  EXPECT_EQ(fieldsOf(status), std::make_tuple(3, false, true));
  EXPECT_EQ(fieldsOf(results), fieldsOf(fallback->pollAnswer));
  EXPECT_EQ(fallback->meskCallback, callback);
  EXPECT_EQ(fallback->commonCallback, common);
  EXPECT_EQ(fallback->argument, "poll");
  EXPECT_TRUE(fallback->allowed);
  // Each method tried the remote once, in the order called, before turning to the default.
  EXPECT_EQ(remote.codes(), (std::vector<transaction_code_t>{1, 2, 3, 4, 5, 6, 7}));

  // The package's own default declines in turn.
  IMeskSupplicantStaIface::setDefaultImpl(
      ndk::SharedRefBase::make<supplicant::IMeskSupplicantStaIfaceDefault>());
  number = 5;
  EXPECT_EQ(proxy->doIntCommand("i1", "i2", &number).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(number, 5);
  IMeskSupplicantStaIface::default_impl = nullptr;
}

// Replies a remote may send: an ok header, then what the case writes.
class StaIfaceReplyTest : public ::testing::Test {
 protected:
  void answerWith(std::function<void(AParcel*)> result) { remote.setScript(answerOk(result)); }

  // Declared before the proxy and so destroyed after it, as ScriptedRemote requires.
  ScriptedRemote remote{IMeskSupplicantStaIface::descriptor};
  std::shared_ptr<BpMeskSupplicantStaIface> proxy =
      ndk::SharedRefBase::make<BpMeskSupplicantStaIface>(remote.binder());
};

TEST_F(StaIfaceReplyTest, TheGenerationStatusIsReadIntoTheCallersRecordInPlace) {
  struct Case {
    const char* name;
    std::initializer_list<int32_t> reply;
    binder_status_t status;
    std::tuple<int32_t, bool, bool> expected;
  };
  // Each reply is a marker, the record's size in bytes and its fields. The size counts itself: 4 +
  // 3 * 4 = 16 for the three fields. With 8 the read ends after `value`, so the caller's flags
  // stay true; with 20 the extra 77 is skipped; 3 is smaller than the size word itself and is
  // refused before a field is touched.
  const Case cases[] = {
      {"current record", {1, 16, 5, 1, 0}, STATUS_OK, {5, true, false}},
      {"marker 2 counts as present", {2, 16, 5, 0, 1}, STATUS_OK, {5, false, true}},
      {"marker 0 means none came", {0}, STATUS_UNEXPECTED_NULL, {9, true, true}},
      {"an older record with value alone", {1, 8, 5}, STATUS_OK, {5, true, true}},
      {"a newer record with one more field", {1, 20, 5, 0, 0, 77}, STATUS_OK, {5, false, false}},
      {"a size that cannot be right", {1, 3, 5, 0, 0}, STATUS_BAD_VALUE, {9, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script refers to `c`, so it is good for this round alone; the next round replaces it
    // before calling.
    answerWith([&](AParcel* reply) { writeInts(reply, c.reply); });
    WifiGenerationStatus status{9, true, true};
    EXPECT_EQ(proxy->getWifiGenerationStatus(&status).getStatus(), c.status);
    EXPECT_EQ(fieldsOf(status), c.expected);
  }
}

// Writes `count`, then each element as marker 1 and a frame of its first `fields` values.
void writePollElements(AParcel* reply, int32_t count, int32_t fields, int32_t base) {
  AParcel_writeInt32(reply, count);
  for (int32_t i = 0; i < count; ++i) {
    writeInts(reply, {1, 4 + 4 * fields});
    for (int32_t f = 0; f < fields; ++f) AParcel_writeInt32(reply, base + 100 * i + f);
  }
}

TEST_F(StaIfaceReplyTest, SignalPollResultsAreReadIntoTheCallersVectorInPlace) {
  // The caller's five records hold 1000 + 14 i + f in field f of record i.
  auto callers = [] {
    std::vector<MeskSignalPollResult> v;
    for (int32_t i = 0; i < 5; ++i) v.push_back(pollResult(1000 + 14 * i));
    return v;
  };
  // What the caller's vector must hold after a reply of `count` elements of three fields each.
  auto expectedAfter = [&](size_t count) {
    std::vector<MeskSignalPollResult> v = callers();
    // Shrinking drops the caller's last records, growing adds default ones. For a count of 2,
    // record 1 becomes 100, 101, 102 and keeps 1017 in value4, its old 1014 + 3.
    v.resize(count);
    for (size_t i = 0; i < count; ++i) {
      v[i].value1 = 100 * static_cast<int32_t>(i);
      v[i].value2 = 100 * static_cast<int32_t>(i) + 1;
      v[i].value3 = 100 * static_cast<int32_t>(i) + 2;
    }
    return v;
  };
  for (int32_t count : {2, 7, 0}) {
    SCOPED_TRACE(count);
    answerWith([count](AParcel* reply) { writePollElements(reply, count, 3, 0); });
    std::vector<MeskSignalPollResult> results = callers();
    ASSERT_TRUE(proxy->getMeskSignalPollResults("wlan0", &results).isOk());
    EXPECT_EQ(fieldsOf(results), fieldsOf(expectedAfter(count)));
  }
}

// Writes an element count, then one complete element of fields 0..13.
void writeCountAndOneElement(AParcel* reply, int32_t count) {
  // 60 is the size word plus fourteen fields of four bytes. `count` may promise more elements than
  // the one written.
  writeInts(reply, {count, 1, 60});
  for (int32_t f = 0; f < 14; ++f) AParcel_writeInt32(reply, f);
}

TEST_F(StaIfaceReplyTest, ABadSignalPollReplyFailsTheCall) {
  struct Case {
    const char* name;
    std::function<void(AParcel*)> reply;
    // STATUS_OK in this column means that the call must fail but its exact status is not checked.
    binder_status_t status;
    // The vector takes the counted size before its elements are read, so a count of 3 with one
    // element leaves three records.
    size_t sizeAfter;  // the caller's vector after the failed read
  };
  const Case cases[] = {
      {"a null vector", [](AParcel* r) { writeInts(r, {-1}); }, STATUS_OK, 1},
      {"an absent second element",
       [](AParcel* r) {
         writeCountAndOneElement(r, 2);
         writeInts(r, {0});
       },
       STATUS_UNEXPECTED_NULL, 2},
      {"fewer elements than counted", [](AParcel* r) { writeCountAndOneElement(r, 3); },
       STATUS_NOT_ENOUGH_DATA, 3},
      {"an element frame of size 0",
       [](AParcel* r) {
         writeInts(r, {1, 1, 0});
       },
       STATUS_BAD_VALUE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith(c.reply);
    std::vector<MeskSignalPollResult> results = {pollResult(500)};
    ndk::ScopedAStatus status = proxy->getMeskSignalPollResults("wlan0", &results);
    EXPECT_FALSE(status.isOk());
    if (c.status != STATUS_OK) {
      EXPECT_EQ(status.getStatus(), c.status);
    }
    ASSERT_EQ(results.size(), c.sizeAfter);
    // What was read before the failure stays read; a refused vector keeps its contents.
    EXPECT_EQ(results[0].value1, c.sizeAfter == 1 ? 500 : 0);
  }
}

}  // namespace
}  // namespace mesk_test

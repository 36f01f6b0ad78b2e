// The receiving side of the transaction protocol, driven by calling each class's dispatcher
// straight from the platform's record of classes: what it reads, when it calls the
// implementation, and what it leaves in the reply.
#include <android/binder_parcel_utils.h>
#include <binder_testing.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "interface_families.h"
#include "test_parcels.h"

namespace mesk_test {
namespace {

// A test here builds a request parcel by hand, passes it to a class's onTransact function without
// a proxy in between, and then looks at three things: the returned status, the bytes in the reply
// and the calls the implementation recorded. The typed tests check what holds for every class,
// using the fixture's implementation and dispatcher. The DispatcherMethodsTest cases walk tables
// of requests and make a fresh implementation for each entry. Failures of parcel functions are
// armed just before the dispatch they are meant for and have to be cleared afterwards.
constexpr transaction_code_t kGetInterfaceVersion = 0x00ffffff;
// The version code is the last one binder leaves to applications and the hash code lies one below
// it. Methods count up from 1, so the two ends do not meet.
constexpr transaction_code_t kGetInterfaceHash = 0x00fffffe;
// The status an armed parcel function fails with. Finding it as a dispatcher's result shows that
// the failure was passed on unchanged.
constexpr binder_status_t kFault = STATUS_NO_MEMORY;

struct Dispatched {
  // What the dispatcher itself returned, which is separate from the status header inside the
  // reply: a two-way method failing with service error 9 still gives STATUS_OK here.
  binder_status_t result;
  ndk::ScopedAParcel reply;  // positioned at its start
};

// Finds the function through the class attached to the binder, so the binder must be a non-null
// one that already has its class.
AIBinder_Class_onTransact dispatcherOf(const ndk::SpAIBinder& binder) {
  return AIBinder_Class_infoForTesting(AIBinder_getClass(binder.get())).onTransact;
}

// Runs `dispatcher` for `binder` on a request holding what `write` puts in.
Dispatched dispatch(
    AIBinder_Class_onTransact dispatcher, AIBinder* binder, transaction_code_t code,
    const std::function<void(AParcel*)>& write = [](AParcel*) {}) {
  ndk::ScopedAParcel request = parcelWith(write);
  // The reply starts out empty, so a data size of 0 afterwards means that the dispatcher wrote
  // nothing at all.
  ndk::ScopedAParcel reply(AParcel_create());
  binder_status_t result = dispatcher(binder, code, request.get(), reply.get());
  // Writing leaves the position at the end; without going back, headerOf would find nothing to
  // read.
  AParcel_setDataPosition(reply.get(), 0);
  return {result, std::move(reply)};
}

// Reads the status header at the start of `reply`.
ndk::ScopedAStatus headerOf(const Dispatched& d) {
  ndk::ScopedAStatus status;
  EXPECT_EQ(AParcel_readStatusHeader(d.reply.get(), status.getR()), STATUS_OK);
  return status;
}

// True when nothing follows what has been read so far. Call it after reading the header and every
// expected value, because it compares the current position with the size.
bool readsToTheEnd(const Dispatched& d) {
  return AParcel_getDataPosition(d.reply.get()) == AParcel_getDataSize(d.reply.get());
}

// Gives each test a new implementation, so its list of calls starts empty. The fixture keeps both
// the implementation and its binder, since the tests pass the binder as a raw pointer and inspect
// the implementation afterwards.
template <typename F>
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    implementation = ndk::SharedRefBase::make<typename F::Implementation>();
    binder = implementation->asBinder();
    dispatcher = dispatcherOf(binder);
    ASSERT_NE(dispatcher, nullptr);
  }
  // Runs even when an assertion ended the test early; an armed failure left behind would strike in
  // the next test.
  void TearDown() override { ABinder_clearFaultsForTesting(); }

  std::shared_ptr<typename F::Implementation> implementation;
  ndk::SpAIBinder binder;
  AIBinder_Class_onTransact dispatcher = nullptr;
};
TYPED_TEST_SUITE(DispatcherTest, AllFamilies, FamilyName);

TYPED_TEST(DispatcherTest, MetaTransactionsAnswerThePackageConstants) {
  Dispatched version = dispatch(this->dispatcher, this->binder.get(), kGetInterfaceVersion);
  ASSERT_EQ(version.result, STATUS_OK);
  EXPECT_TRUE(headerOf(version).isOk());
  // The value follows the status header, so headerOf has to be called first to move the position
  // past it.
  EXPECT_EQ(readInt(version.reply.get()), 2);
  EXPECT_TRUE(readsToTheEnd(version));

  Dispatched hash = dispatch(this->dispatcher, this->binder.get(), kGetInterfaceHash);
  ASSERT_EQ(hash.result, STATUS_OK);
  EXPECT_TRUE(headerOf(hash).isOk());
  std::string value;
  EXPECT_EQ(AParcel_readString(hash.reply.get(), &value, ndk::AParcel_stdStringAllocator),
            STATUS_OK);
  EXPECT_EQ(value, "a51c0e9f27b8d4603e1f95ca07d2b8e4f16c3a59");
  EXPECT_TRUE(readsToTheEnd(hash));
  // The dispatcher answers both codes without a method of the implementation being recorded.
  EXPECT_TRUE(this->implementation->calls.empty());
}

TYPED_TEST(DispatcherTest, UnknownCodesAreRefusedWithNothingWritten) {
  // The neighbours of every valid range: 0 lies below the first method, the count plus 1 just past
  // the last (8 for the station interface with its 7 methods), 0x00fffffd just below the hash code
  // and 0x01000000 just above the version code.
  const transaction_code_t codes[] = {0, TypeParam::kMethodCount + 1, 0x00fffffd, 0x01000000};
  for (transaction_code_t code : codes) {
    Dispatched d = dispatch(this->dispatcher, this->binder.get(), code);
    EXPECT_EQ(d.result, STATUS_UNKNOWN_TRANSACTION) << "code " << code;
    EXPECT_EQ(AParcel_getDataSize(d.reply.get()), 0) << "code " << code;
  }
  EXPECT_TRUE(this->implementation->calls.empty());
}

TYPED_TEST(DispatcherTest, ABinderWithoutAnImplementationServesOnlyTheMetaTransactions) {
  // Code 1 is a valid method in every family, so the refusal is due to the missing binder and not
  // to the code.
  Dispatched method = dispatch(this->dispatcher, nullptr, 1);
  EXPECT_EQ(method.result, STATUS_DEAD_OBJECT);
  EXPECT_EQ(AParcel_getDataSize(method.reply.get()), 0);
  // An unknown code is still reported as unknown without an implementation, so the check of the
  // code takes precedence over the dead object.
  EXPECT_EQ(dispatch(this->dispatcher, nullptr, TypeParam::kMethodCount + 1).result,
            STATUS_UNKNOWN_TRANSACTION);
  Dispatched version = dispatch(this->dispatcher, nullptr, kGetInterfaceVersion);
  EXPECT_EQ(version.result, STATUS_OK);
  EXPECT_TRUE(headerOf(version).isOk());
  EXPECT_EQ(readInt(version.reply.get()), 2);
}

TYPED_TEST(DispatcherTest, AStatusHeaderThatCannotBeWrittenIsTheAnswer) {
  ASSERT_TRUE(ABinder_failNthCallForTesting("AParcel_writeStatusHeader", 1, kFault));
  EXPECT_EQ(dispatch(this->dispatcher, this->binder.get(), kGetInterfaceVersion).result, kFault);
  // Armed a second time because each arming names a single call, the first one, and the version
  // request has already met it.
  ASSERT_TRUE(ABinder_failNthCallForTesting("AParcel_writeStatusHeader", 1, kFault));
  EXPECT_EQ(dispatch(this->dispatcher, this->binder.get(), kGetInterfaceHash).result, kFault);
}

// One method's request as a test writes it.
struct Request {
  // In the one-way and two-way tables this must be exactly the name the implementation records, as
  // the tests compare the two. In the other tables it is free text for the failure trace.
  const char* name;
  const char* descriptor;
  transaction_code_t code;
  // May be null for a request without data, but only where the entry goes through dispatchRequest,
  // which puts an empty writer in its place.
  std::function<void(AParcel*)> write;
};

// The length is counted in bytes without the terminator. The value must not be null; entries that
// need a null string write it themselves with length -1.
void writeString(AParcel* parcel, const char* value) {
  AParcel_writeString(parcel, value, static_cast<int32_t>(std::strlen(value)));
}

// Makes a new implementation for the interface named by the descriptor and stores its binder in
// the second argument. Returning it as a Recorder lets one loop set the error and read the calls
// for any interface. A descriptor that matches none of the four comparisons gets a StaCallback.
std::shared_ptr<Recorder> implementationFor(const char* descriptor, ndk::SpAIBinder* binder) {
  using namespace supplicant;
  // The binder is taken while the concrete type is still known, before the pointer is narrowed to
  // Recorder.
  auto make = [binder](auto implementation) -> std::shared_ptr<Recorder> {
    *binder = implementation->asBinder();
    return implementation;
  };
  // Held as a string so that the comparisons below go by content and not by address.
  const std::string name = descriptor;
  if (name == ICommonSupplicantStaIfaceCallback::descriptor) {
    return make(ndk::SharedRefBase::make<CommonCallback>());
  }
  if (name == IMeskSupplicantP2pIface::descriptor) {
    return make(ndk::SharedRefBase::make<P2pIface>());
  }
  if (name == IMeskSupplicantP2pIfaceCallback::descriptor) {
    return make(ndk::SharedRefBase::make<P2pCallback>());
  }
  if (name == IMeskSupplicantStaIface::descriptor) {
    return make(ndk::SharedRefBase::make<StaIface>());
  }
  return make(ndk::SharedRefBase::make<StaCallback>());
}

using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantP2pIface;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantStaIface;
using supplicant::IMeskSupplicantStaIfaceCallback;

void writeNullBinder(AParcel* p) { AParcel_writeStrongBinder(p, nullptr); }
// A state-change record as a value whose fixedBytes carries `fixedCount` bytes.
void writeStateChangeWithFixedBytes(AParcel* p, int32_t fixedCount) {
  // Seven bytes are available, so fixedCount must not exceed 7; the tests use 5, which is refused,
  // and 6, which is accepted.
  const int8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
  AParcel_writeInt32(p, 1);
  // Marks where the record's size goes. The 0 written next only holds the place, because the size
  // is not known until the fields are in.
  const int32_t start = AParcel_getDataPosition(p);
  writeInts(p, {0, 11, 12});
  AParcel_writeByteArray(p, nullptr, 0);
  AParcel_writeByteArray(p, bytes, fixedCount);
  writeInts(p, {13, 14});
  const int32_t end = AParcel_getDataPosition(p);
  AParcel_setDataPosition(p, start);
  // The size counts its own four bytes. For six fixed bytes it is 36: 12 for three ints, 4 for the
  // empty array's length, 4 plus 8 for the padded fixed bytes, and 8 for the last two ints. Five
  // bytes pad to 8 as well, so both records have the same size and differ only in the count.
  AParcel_writeInt32(p, end - start);
  // Returns to the end, as anything written next would otherwise overwrite the first fields.
  AParcel_setDataPosition(p, end);
}

// The leading 1 marks the record as present; the record then writes its own size and default
// values.
void writeStateChange(AParcel* p) {
  AParcel_writeInt32(p, 1);
  supplicant::MeskP2pIfaceStateChangeData().writeToParcel(p);
}

// One readable request per two-way method, in code order. Other tests pick entries by index (1, 2,
// 3 and 5), so inserting or moving one changes what they check.
const Request kTwoWayRequests[] = {
    {"doIntCommand", IMeskSupplicantStaIface::descriptor, 1,
     [](AParcel* p) { writeString(p, "a"), writeString(p, "b"); }},
    {"doStringCommand", IMeskSupplicantStaIface::descriptor, 2,
     [](AParcel* p) { writeString(p, "a"), writeString(p, "b"); }},
    {"getWifiGenerationStatus", IMeskSupplicantStaIface::descriptor, 3, [](AParcel*) {}},
    {"registerMeskCallback", IMeskSupplicantStaIface::descriptor, 4, writeNullBinder},
    {"registerCommonCallback", IMeskSupplicantStaIface::descriptor, 5, writeNullBinder},
    {"getMeskSignalPollResults", IMeskSupplicantStaIface::descriptor, 6,
     [](AParcel* p) { writeString(p, "a"); }},
};

// One readable request per one-way method, from all five interfaces. Entry 1 is also used by
// index, as the null callback case.
const Request kOneWayRequests[] = {
    {"onCommonEvents", ICommonSupplicantStaIfaceCallback::descriptor, 1,
     [](AParcel* p) { AParcel_writeInt32(p, 1), writeString(p, "e"); }},
    {"registerMeskP2pIfaceCallback", IMeskSupplicantP2pIface::descriptor, 1, writeNullBinder},
    {"onP2pStateChanged", IMeskSupplicantP2pIfaceCallback::descriptor, 1, writeStateChange},
    {"setP2pAllowedWhenInfraStaDisabled", IMeskSupplicantStaIface::descriptor, 7,
     [](AParcel* p) { AParcel_writeBool(p, true); }},
    {"onPowerValueDetected", IMeskSupplicantStaIfaceCallback::descriptor, 1,
     [](AParcel* p) { AParcel_writeInt32(p, 5); }},
};

// Requests that end too early or carry what no reader accepts.
const Request kUnreadableRequests[] = {
    {"onCommonEvents: nothing", ICommonSupplicantStaIfaceCallback::descriptor, 1, nullptr},
    {"onCommonEvents: a null text", ICommonSupplicantStaIfaceCallback::descriptor, 1,
     [](AParcel* p) { AParcel_writeInt32(p, 1), AParcel_writeString(p, nullptr, -1); }},
    {"registerMeskP2pIfaceCallback: nothing", IMeskSupplicantP2pIface::descriptor, 1, nullptr},
    {"registerMeskP2pIfaceCallback: an int where the binder goes",
     IMeskSupplicantP2pIface::descriptor, 1,
     [](AParcel* p) {
       // These 24 bytes make sure there is data to read, so the request is refused for what it
       // holds and not for being empty.
       writeInts(p, {0, 0, 0, 0, 0, 0});
     }},
    {"onP2pStateChanged: nothing", IMeskSupplicantP2pIfaceCallback::descriptor, 1, nullptr},
    {"onP2pStateChanged: marker 0", IMeskSupplicantP2pIfaceCallback::descriptor, 1,
     [](AParcel* p) { writeInts(p, {0}); }},
    {"onP2pStateChanged: five fixed bytes", IMeskSupplicantP2pIfaceCallback::descriptor, 1,
     [](AParcel* p) { writeStateChangeWithFixedBytes(p, 5); }},
    {"doIntCommand: one string", IMeskSupplicantStaIface::descriptor, 1,
     [](AParcel* p) { writeString(p, "a"); }},
    {"doStringCommand: nothing", IMeskSupplicantStaIface::descriptor, 2, nullptr},
    {"registerMeskCallback: nothing", IMeskSupplicantStaIface::descriptor, 4, nullptr},
    {"registerCommonCallback: nothing", IMeskSupplicantStaIface::descriptor, 5, nullptr},
    {"getMeskSignalPollResults: a null string", IMeskSupplicantStaIface::descriptor, 6,
     [](AParcel* p) { AParcel_writeString(p, nullptr, -1); }},
    {"setP2pAllowedWhenInfraStaDisabled: nothing", IMeskSupplicantStaIface::descriptor, 7, nullptr},
    {"onPowerValueDetected: nothing", IMeskSupplicantStaIfaceCallback::descriptor, 1, nullptr},
};

Dispatched dispatchRequest(const Request& r, const ndk::SpAIBinder& binder) {
  // Calling an empty std::function would throw, so a null writer is replaced by one that writes
  // nothing.
  return dispatch(
      dispatcherOf(binder), binder.get(), r.code, r.write ? r.write : [](AParcel*) {});
}

TEST(DispatcherMethodsTest, AnUnreadableRequestIsRefusedBeforeTheImplementation) {
  for (const Request& r : kUnreadableRequests) {
    SCOPED_TRACE(r.name);
    ndk::SpAIBinder binder;
    std::shared_ptr<Recorder> implementation = implementationFor(r.descriptor, &binder);
    Dispatched d = dispatchRequest(r, binder);
    // Only a failure is required, not a certain status, since the entries break in different ways:
    // data that ends early, null strings, a zero marker and a wrong count.
    EXPECT_NE(d.result, STATUS_OK);
    EXPECT_EQ(AParcel_getDataSize(d.reply.get()), 0);
    EXPECT_TRUE(implementation->calls.empty());
  }
}

TEST(DispatcherMethodsTest, ANullCallbackOrAMarkerOfTwoStillReachTheImplementation) {
  // Together with the marker 0 among the unreadable requests, the entries show that any of the
  // tried non-zero markers (1, 2 and -1) counts as present.
  const Request accepted[] = {
      kTwoWayRequests[3],
      {"onP2pStateChanged: six fixed bytes", IMeskSupplicantP2pIfaceCallback::descriptor, 1,
       [](AParcel* p) { writeStateChangeWithFixedBytes(p, 6); }},
      kOneWayRequests[1],
      {"onP2pStateChanged: marker 2", IMeskSupplicantP2pIfaceCallback::descriptor, 1,
       [](AParcel* p) {
         AParcel_writeInt32(p, 2);
         supplicant::MeskP2pIfaceStateChangeData().writeToParcel(p);
       }},
      {"onP2pStateChanged: marker -1", IMeskSupplicantP2pIfaceCallback::descriptor, 1,
       [](AParcel* p) {
         AParcel_writeInt32(p, -1);
         supplicant::MeskP2pIfaceStateChangeData().writeToParcel(p);
       }},
  };
  for (const Request& r : accepted) {
    SCOPED_TRACE(r.name);
    ndk::SpAIBinder binder;
    std::shared_ptr<Recorder> implementation = implementationFor(r.descriptor, &binder);
    EXPECT_EQ(dispatchRequest(r, binder).result, STATUS_OK);
    EXPECT_EQ(implementation->calls.size(), 1u);
  }
}

TEST(DispatcherMethodsTest, ATwoWayMethodThatFailsRepliesWithTheStatusHeaderAlone) {
  for (const Request& r : kTwoWayRequests) {
    SCOPED_TRACE(r.name);
    ndk::SpAIBinder binder;
    std::shared_ptr<Recorder> implementation = implementationFor(r.descriptor, &binder);
    implementation->serviceError = 9;
    Dispatched d = dispatchRequest(r, binder);
    // The transaction itself went well, so the dispatcher returns OK and the method's error
    // travels in the reply's header.
    EXPECT_EQ(d.result, STATUS_OK);
    ndk::ScopedAStatus header = headerOf(d);
    EXPECT_EQ(header.getServiceSpecificError(), 9);
    // Nothing follows the header, even for methods that return a value; a failed call must not
    // leave a result behind.
    EXPECT_TRUE(readsToTheEnd(d));
    EXPECT_EQ(implementation->calls, std::vector<std::string>{r.name});
  }
}

TEST(DispatcherMethodsTest, AOneWayMethodWritesNoReplyWhateverItsStatus) {
  for (const Request& r : kOneWayRequests) {
    // Both outcomes are tried because a two-way method would write a header for either; here the
    // reply has to stay empty each time.
    for (int32_t serviceError : {0, 9}) {
      SCOPED_TRACE(std::string(r.name) + (serviceError ? " failing" : " succeeding"));
      ndk::SpAIBinder binder;
      std::shared_ptr<Recorder> implementation = implementationFor(r.descriptor, &binder);
      implementation->serviceError = serviceError;
      Dispatched d = dispatchRequest(r, binder);
      EXPECT_EQ(d.result, STATUS_OK);
      EXPECT_EQ(AParcel_getDataSize(d.reply.get()), 0);
      EXPECT_EQ(implementation->calls, std::vector<std::string>{r.name});
    }
  }
}

TEST(DispatcherMethodsTest, AResultThatCannotBeWrittenIsTheAnswer) {
  struct FailingWrite {
    const Request& request;
    const char* function;
  };
  // Each entry pairs a method with the parcel function that writes its kind of result: a string,
  // an int and an array of parcelables.
  const FailingWrite cases[] = {
      {kTwoWayRequests[1], "AParcel_writeString"},
      {kTwoWayRequests[2], "AParcel_writeInt32"},
      {kTwoWayRequests[5], "AParcel_writeParcelableArray"},
  };
  for (const FailingWrite& c : cases) {
    SCOPED_TRACE(c.request.name);
    ndk::SpAIBinder binder;
    std::shared_ptr<Recorder> implementation = implementationFor(c.request.descriptor, &binder);
    // The request is written before the failure is armed. The arguments of doStringCommand go
    // through AParcel_writeString too and would otherwise use up the failure, which is why
    // dispatch() is not used here.
    ndk::ScopedAParcel request = parcelWith(c.request.write);
    ndk::ScopedAParcel reply(AParcel_create());
    ASSERT_TRUE(ABinder_failNthCallForTesting(c.function, 1, kFault));
    EXPECT_EQ(dispatcherOf(binder)(binder.get(), c.request.code, request.get(), reply.get()),
              kFault);
    // Clears what is armed before the next entry writes its own request; these plain tests have no
    // fixture to do it.
    ABinder_clearFaultsForTesting();
  }
}

}  // namespace
}  // namespace mesk_test

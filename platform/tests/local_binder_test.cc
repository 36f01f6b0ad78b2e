// Local binders: classes, references, user data, class association and
// in-process transactions through the C API.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_stability.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "binder_testing.h"

namespace {

// What the test class's callbacks saw.
struct Served {
  // Both counters are plain totals for one Served object, which a test hands to AIBinder_new as
  // its argument. They stay readable after the binder is destroyed, because the object belongs to
  // the fixture and not to the binder.
  int created = 0;
  int destroyed = 0;
  std::vector<transaction_code_t> codes;
  std::thread::id thread;
  int32_t argument = 0;
  std::string dumped;
};

// Returns its argument as the user data, so AIBinder_getUserData later gives back the very Served
// the test passed in. Nothing is allocated here, which is why onDestroy has nothing to free.
void* onCreate(void* args) {
  auto* served = static_cast<Served*>(args);
  ++served->created;
  return served;
}
void onDestroy(void* userData) { ++static_cast<Served*>(userData)->destroyed; }

// Echoes the first int32 argument + 1 into the reply.
binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  auto* served = static_cast<Served*>(AIBinder_getUserData(binder));
  served->codes.push_back(code);
  served->thread = std::this_thread::get_id();
  // The code is recorded before this refusal, so a call with 99 still shows up in codes, while
  // argument keeps the value of the call before.
  if (code == 99) return STATUS_UNKNOWN_TRANSACTION;
  // Reads at the current position without skipping a header. This relies on the library having
  // already consumed the interface token when it calls here; otherwise the first token word would
  // be taken for the argument.
  binder_status_t status = AParcel_readInt32(in, &served->argument);
  if (status != STATUS_OK) return status;
  return AParcel_writeInt32(out, served->argument + 1);
}

// Puts a semicolon after each argument, so "-a" and "b" are recorded as "-a;b;". A write to fd
// that is short of the six bytes is reported as an error.
binder_status_t onDump(AIBinder* binder, int fd, const char** args, uint32_t count) {
  auto* served = static_cast<Served*>(AIBinder_getUserData(binder));
  for (uint32_t i = 0; i < count; ++i) served->dumped += std::string(args[i]) + ";";
  return write(fd, "dumped", 6) == 6 ? STATUS_OK : STATUS_UNKNOWN_ERROR;
}

constexpr const char* kDescriptor = "test.ILocal";

// Defined once, on the first call, and shared by the tests in this process. Class association goes
// by the class object and not by the descriptor, so a fresh class on each call would not match
// binders made earlier.
AIBinder_Class* testClass() {
  static AIBinder_Class* clazz = [] {
    AIBinder_Class* c = AIBinder_Class_define(kDescriptor, onCreate, onDestroy, onTransact);
    AIBinder_Class_setOnDump(c, onDump);
    // Static because the array is handed over by pointer and would otherwise end with the lambda.
    // Entry 0 belongs to transaction code 1, so codes 0 and 3 have no name.
    static const char* names[] = {"first", "second"};
    AIBinder_Class_setTransactionCodeToFunctionNameMap(c, names, 2);
    return c;
  }();
  return clazz;
}

// A second class with the same descriptor: a binder of one is not of the other.
AIBinder_Class* twinClass() {
  static AIBinder_Class* clazz =
      AIBinder_Class_define(kDescriptor, onCreate, onDestroy, onTransact);
  return clazz;
}

class LocalBinderTest : public ::testing::Test {
 protected:
  // Armed faults outlive the test that set them, so one that never fired would otherwise hit a
  // call in the next test.
  void TearDown() override { ABinder_clearFaultsForTesting(); }

  // One call with an int32 argument; the reply's int32 in *result.
  binder_status_t call(AIBinder* binder, transaction_code_t code, int32_t argument,
                       binder_flags_t flags, int32_t* result) {
    AParcel* in = nullptr;
    binder_status_t status = AIBinder_prepareTransaction(binder, &in);
    // An injected prepare failure leaves here, before anything is written or sent.
    if (status != STATUS_OK) return status;
    EXPECT_EQ(AParcel_writeInt32(in, argument), STATUS_OK);
    AParcel* out = nullptr;
    status = AIBinder_transact(binder, code, &in, &out, flags);
    // Holds for refused and failed transactions as well as successful ones, so there is no
    // AParcel_delete for the request on any path.
    EXPECT_EQ(in, nullptr) << "the request is consumed";
    // The reply is read only when the caller wants it. One-way calls and calls expected to fail
    // pass a null result.
    if (status == STATUS_OK && result != nullptr) {
      EXPECT_EQ(AParcel_readInt32(out, result), STATUS_OK);
    }
    AParcel_delete(out);
    return status;
  }

  // onTransact and onDestroy write into this object, so a test has to drop its last strong
  // reference to a binder before the fixture goes away.
  Served served;
};

TEST_F(LocalBinderTest, ClassDefinitionAndNameMap) {
  AIBinder_Class* clazz = testClass();
  ASSERT_NE(clazz, nullptr);
  EXPECT_STREQ(AIBinder_Class_getDescriptor(clazz), kDescriptor);
  EXPECT_STREQ(AIBinder_Class_getFunctionName(clazz, 1), "first");
  EXPECT_STREQ(AIBinder_Class_getFunctionName(clazz, 2), "second");
  EXPECT_EQ(AIBinder_Class_getFunctionName(clazz, 0), nullptr);
  EXPECT_EQ(AIBinder_Class_getFunctionName(clazz, 3), nullptr);

  // A class needs a descriptor and an onTransact callback; leaving out either one gives null
  // instead of a class.
  EXPECT_EQ(AIBinder_Class_define(nullptr, onCreate, onDestroy, onTransact), nullptr);
  EXPECT_EQ(AIBinder_Class_define("x", onCreate, onDestroy, nullptr), nullptr);

  // The list of classes covers the whole process and depends on which tests ran before, so the
  // checks compare with this starting count and not with a fixed number. It also must not be zero,
  // or count - 1 below would wrap around.
  size_t count = AIBinder_Class_definedCountForTesting();
  ASSERT_GE(count, 1u);
  AIBinder_ClassInfoForTesting info =
      AIBinder_Class_infoForTesting(AIBinder_Class_definedAtForTesting(count - 1));
  EXPECT_NE(info.descriptor, nullptr);
  AIBinder_Class* defined =
      AIBinder_Class_define("test.IRecorded", onCreate, onDestroy, onTransact);
  EXPECT_EQ(AIBinder_Class_definedCountForTesting(), count + 1);
  // Indexes start at zero, so the old count is the index of the class just added.
  EXPECT_EQ(AIBinder_Class_definedAtForTesting(count), defined);
  EXPECT_EQ(AIBinder_Class_infoForTesting(defined).onTransact, &onTransact);
}

TEST_F(LocalBinderTest, LifecycleRunsCreateOnceAndDestroyWithLastStrongReference) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  ASSERT_NE(binder, nullptr);
  EXPECT_EQ(served.created, 1);
  EXPECT_EQ(AIBinder_getUserData(binder), &served);
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 1);
  EXPECT_FALSE(AIBinder_isRemote(binder));
  EXPECT_TRUE(AIBinder_isAlive(binder));
  EXPECT_EQ(AIBinder_getClass(binder), testClass());

  AIBinder_incStrong(binder);
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 2);
  // The strong count goes 1 at creation, 2 after incStrong, 1 after the first decStrong, 2 after
  // the promote and then 1 and 0. The weak reference adds nothing to it, and onDestroy runs only
  // at the final step.
  AIBinder_Weak* weak = AIBinder_Weak_new(binder);
  AIBinder_decStrong(binder);
  EXPECT_EQ(served.destroyed, 0);

  AIBinder* promoted = AIBinder_Weak_promote(weak);
  EXPECT_EQ(promoted, binder);
  // A successful promote takes a strong reference of its own, which has to be given back
  // separately from the one AIBinder_new returned.
  AIBinder_decStrong(promoted);
  AIBinder_decStrong(binder);
  EXPECT_EQ(served.destroyed, 1);
  EXPECT_EQ(AIBinder_Weak_promote(weak), nullptr) << "promote after the last strong reference";
  AIBinder_Weak_delete(weak);

  // The reference functions accept null and do nothing, while the count query answers -1, which
  // can't be mistaken for a real count.
  AIBinder_incStrong(nullptr);
  AIBinder_decStrong(nullptr);
  AIBinder_Weak_delete(nullptr);
  EXPECT_EQ(AIBinder_debugGetRefCount(nullptr), -1);
}

TEST_F(LocalBinderTest, AssociatesOnlyWithItsOwnClass) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  EXPECT_TRUE(AIBinder_associateClass(binder, testClass()));
  EXPECT_FALSE(AIBinder_associateClass(binder, twinClass())) << "same descriptor, other class";
  EXPECT_FALSE(AIBinder_associateClass(nullptr, testClass()));
  EXPECT_FALSE(AIBinder_associateClass(binder, nullptr));
  // The refused association with the twin class must leave the original class in place.
  EXPECT_EQ(AIBinder_getClass(binder), testClass());
  AIBinder_decStrong(binder);
}

TEST_F(LocalBinderTest, RequestStartsWithTheInterfaceToken) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(binder, &in), STATUS_OK);
  // Preparing leaves the position behind the token, ready for arguments, so it has to be rewound
  // before the token can be read.
  AParcel_setDataPosition(in, 0);
  std::vector<int32_t> header(3);
  for (int32_t& word : header) ASSERT_EQ(AParcel_readInt32(in, &word), STATUS_OK);
  EXPECT_EQ(header, (std::vector<int32_t>{static_cast<int32_t>(0x80000000u), -1, 0x53595354}));
  std::string descriptor;
  ASSERT_EQ(AParcel_readString(in, &descriptor, ndk::AParcel_stdStringAllocator), STATUS_OK);
  EXPECT_EQ(descriptor, kDescriptor);
  // The token is all there is in a fresh request, so the first argument a caller writes lands
  // directly behind the descriptor.
  EXPECT_EQ(AParcel_getDataPosition(in), AParcel_getDataSize(in));
  // This request is never sent, so it still belongs to the test.
  AParcel_delete(in);
  AIBinder_decStrong(binder);
}

TEST_F(LocalBinderTest, TwoWayAndOneWayCalls) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  int32_t result = 0;
  EXPECT_EQ(call(binder, 1, 41, 0, &result), STATUS_OK);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(served.argument, 41) << "the callback reads just after the token";

  EXPECT_EQ(call(binder, 2, 7, FLAG_ONEWAY | FLAG_PRIVATE_VENDOR, nullptr), STATUS_OK);
  EXPECT_EQ(served.thread, std::this_thread::get_id()) << "one-way runs in the caller's thread";
  // The value is already there when the call returns, so an in-process one-way call has finished
  // by then and not merely been queued.
  EXPECT_EQ(served.argument, 7);

  EXPECT_EQ(call(binder, 99, 0, 0, nullptr), STATUS_UNKNOWN_TRANSACTION);
  AIBinder_decStrong(binder);
}

TEST_F(LocalBinderTest, RefusedTransactionsDoNotReachTheClass) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  struct Case {
    binder_flags_t flags;
    binder_status_t expected;
  } cases[] = {{0x02, STATUS_BAD_VALUE}, {0x40, STATUS_BAD_VALUE}, {0x80000000u, STATUS_BAD_VALUE}};
  for (const Case& c : cases) {
    // Each case sets a single flag bit that is not accepted. The helper also checks that the
    // request is consumed although the call is refused.
    EXPECT_EQ(call(binder, 1, 0, c.flags, nullptr), c.expected) << std::hex << c.flags;
  }
  // A request whose token names another interface.
  AParcel* in = AParcel_create();
  // Builds by hand the same three header words that RequestStartsWithTheInterfaceToken expects, so
  // that only the descriptor differs. The 11 is the length of "test.IOther".
  AParcel_writeInt32(in, static_cast<int32_t>(0x80000000u));
  AParcel_writeInt32(in, -1);
  AParcel_writeInt32(in, 0x53595354);
  AParcel_writeString(in, "test.IOther", 11);
  AParcel_writeInt32(in, 5);
  AParcel* out = nullptr;
  EXPECT_EQ(AIBinder_transact(binder, 1, &in, &out, 0), STATUS_BAD_TYPE);
  // A request without any token.
  in = AParcel_create();
  AParcel_writeInt32(in, 5);
  // Here the argument 5 stands where the first header word should be. The parcel is new because
  // the previous transact consumed the other one.
  EXPECT_EQ(AIBinder_transact(binder, 1, &in, &out, 0), STATUS_BAD_TYPE);
  // Covers all five refusals above: three for flags and two for the token.
  EXPECT_TRUE(served.codes.empty());

  EXPECT_EQ(AIBinder_transact(nullptr, 1, &in, &out, 0), STATUS_UNEXPECTED_NULL);
  AParcel* nothing = nullptr;
  EXPECT_EQ(AIBinder_prepareTransaction(nullptr, &nothing), STATUS_UNEXPECTED_NULL);
  AIBinder_decStrong(binder);
}

TEST_F(LocalBinderTest, SpecialTransactions) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  EXPECT_EQ(AIBinder_ping(binder), STATUS_OK);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char* args[] = {"-a", "b"};
  EXPECT_EQ(AIBinder_dump(binder, fds[1], args, 2), STATUS_OK);
  close(fds[1]);
  // The buffer is zeroed and larger than the six bytes expected, so the text is terminated for the
  // string comparison below.
  char text[16] = {};
  EXPECT_EQ(read(fds[0], text, sizeof(text)), 6);
  close(fds[0]);
  EXPECT_STREQ(text, "dumped");
  EXPECT_EQ(served.dumped, "-a;b;");

  // INTERFACE answers the descriptor; a special code nobody knows is refused.
  for (auto [code, expected] : {std::pair<transaction_code_t, binder_status_t>{0x5f4e5446, 0},
                                {0x5f585858, STATUS_UNKNOWN_TRANSACTION}}) {
    // The request carries no token, yet the answer is not STATUS_BAD_TYPE as it is for an ordinary
    // code: special codes are handled without that check.
    AParcel* in = AParcel_create();
    AParcel* out = nullptr;
    EXPECT_EQ(AIBinder_transact(binder, code, &in, &out, 0), expected);
    if (expected == STATUS_OK) {
      std::string descriptor;
      EXPECT_EQ(AParcel_readString(out, &descriptor, ndk::AParcel_stdStringAllocator), STATUS_OK);
      EXPECT_EQ(descriptor, kDescriptor);
    }
    AParcel_delete(out);
  }
  EXPECT_TRUE(served.codes.empty()) << "special transactions never reach onTransact";
  AIBinder_decStrong(binder);
}

TEST_F(LocalBinderTest, ParcelHoldsItsBindersAndGivesTheSameObjectBack) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  // Marked before the binder is written, because the stability is stored in the parcel next to the
  // object and is read back from there below.
  AIBinder_markVintfStability(binder);
  EXPECT_EQ(AIBinder_getStabilityForTesting(binder), 0x3f);
  AParcel* parcel = AParcel_create();
  ASSERT_EQ(AParcel_writeStrongBinder(parcel, binder), STATUS_OK);
  ASSERT_EQ(AParcel_writeStrongBinder(parcel, nullptr), STATUS_OK);
  // A null binder takes as much room as a real one: 24 bytes of object and 4 of stability each, 56
  // in all.
  EXPECT_EQ(AParcel_getDataSize(parcel), 2 * 28);
  AIBinder_decStrong(binder);
  EXPECT_EQ(served.destroyed, 0) << "the parcel keeps the binder alive";

  // The stability word follows the 24-byte object.
  AParcel_setDataPosition(parcel, 24);
  int32_t stability = 0;
  AParcel_readInt32(parcel, &stability);
  EXPECT_EQ(stability, 0x3f);

  AParcel_setDataPosition(parcel, 0);
  AIBinder* read = nullptr;
  ASSERT_EQ(AParcel_readStrongBinder(parcel, &read), STATUS_OK);
  EXPECT_EQ(read, binder);
  // Starts as a non-null value so that the check below proves the read stored null, and did not
  // just leave the variable alone.
  AIBinder* null = reinterpret_cast<AIBinder*>(1);
  ASSERT_EQ(AParcel_readStrongBinder(parcel, &null), STATUS_OK);
  EXPECT_EQ(null, nullptr);
  AParcel_delete(parcel);
  // The read took its own strong reference, so the binder outlives the parcel and is destroyed
  // only by the decStrong that follows.
  EXPECT_EQ(served.destroyed, 0);
  AIBinder_decStrong(read);
  EXPECT_EQ(served.destroyed, 1);
}

// A weak reference keeps the memory of a binder whose last strong reference
// went; writing it must not revive it, or the parcel would destroy it twice.
TEST_F(LocalBinderTest, BinderWithoutStrongReferencesIsNotWritten) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  // Taken before the strong reference is dropped; without it the raw pointer used in the rest of
  // the test would refer to freed memory.
  AIBinder_Weak* weak = AIBinder_Weak_new(binder);
  AIBinder_decStrong(binder);
  ASSERT_EQ(served.destroyed, 1);

  AParcel* parcel = AParcel_create();
  EXPECT_EQ(AParcel_writeStrongBinder(parcel, binder), STATUS_DEAD_OBJECT);
  EXPECT_EQ(AParcel_getDataSize(parcel), 0) << "nothing written";
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 0);
  AParcel_delete(parcel);
  // Still one: deleting the parcel released no reference, since the refused write had not taken
  // any.
  EXPECT_EQ(served.destroyed, 1);
  EXPECT_EQ(AIBinder_Weak_promote(weak), nullptr);
  AIBinder_Weak_delete(weak);
}

TEST_F(LocalBinderTest, ForgedBinderObjectIsRefused) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  AParcel* genuine = AParcel_create();
  ASSERT_EQ(AParcel_writeStrongBinder(genuine, binder), STATUS_OK);
  // The same bytes copied without the object list are only bytes.
  std::vector<uint8_t> bytes(AParcel_getDataSize(genuine));
  AParcel* copy = AParcel_create();
  // Copies the 28 bytes as seven 32-bit words. The source position is set for every word, while
  // the copy moves on by itself with each write.
  for (size_t i = 0; i < bytes.size(); i += 4) {
    int32_t word = 0;
    AParcel_setDataPosition(genuine, static_cast<int32_t>(i));
    AParcel_readInt32(genuine, &word);
    AParcel_writeInt32(copy, word);
  }
  AParcel_setDataPosition(copy, 0);
  AIBinder* read = nullptr;
  EXPECT_EQ(AParcel_readStrongBinder(copy, &read), STATUS_BAD_TYPE);
  // The refused read hands out no pointer, even though the copied bytes are those of a live
  // binder.
  EXPECT_EQ(read, nullptr);
  AParcel_delete(copy);
  AParcel_delete(genuine);
  AIBinder_decStrong(binder);
}

TEST_F(LocalBinderTest, FaultInjectionFailsTheNthCall) {
  AIBinder* binder = AIBinder_new(testClass(), &served);
  ASSERT_TRUE(ABinder_failNthCallForTesting("AIBinder_transact", 2, STATUS_DEAD_OBJECT));
  EXPECT_EQ(call(binder, 1, 1, 0, nullptr), STATUS_OK);
  EXPECT_EQ(call(binder, 1, 1, 0, nullptr), STATUS_DEAD_OBJECT);
  EXPECT_EQ(call(binder, 1, 1, 0, nullptr), STATUS_OK) << "a fault fires once";
  // Three calls were made but only the first and the third reached onTransact; the injected
  // failure stops the second before the class sees it.
  EXPECT_EQ(served.codes.size(), 2u);

  // Counting starts when the fault is armed: prepare has already run three times in this test, and
  // 1 still means the very next call.
  ASSERT_TRUE(ABinder_failNthCallForTesting("AIBinder_prepareTransaction", 1, STATUS_NO_MEMORY));
  EXPECT_EQ(call(binder, 1, 1, 0, nullptr), STATUS_NO_MEMORY);
  ASSERT_TRUE(ABinder_failNthCallForTesting("AIBinder_Class_define", 1, STATUS_NO_MEMORY));
  // A function that returns a pointer has no status to report, so the injected fault shows as
  // null.
  EXPECT_EQ(AIBinder_Class_define("test.IFault", onCreate, onDestroy, onTransact), nullptr);
  // An unknown function name is refused when arming, so a misspelt name fails the test at once and
  // does not leave a fault that never fires.
  EXPECT_FALSE(ABinder_failNthCallForTesting("AIBinder_noSuchFunction", 1, STATUS_NO_MEMORY));
  AIBinder_decStrong(binder);
}

}  // namespace

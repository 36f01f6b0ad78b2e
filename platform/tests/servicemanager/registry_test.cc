// The service registry through its protocol and the platform's
// AServiceManager_* functions, from processes of other uids on an in-memory
// device: a table of single requests, then the rules that take several.
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <android/binder_stability.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "registry_fixture.h"

namespace registry_test {
namespace {

// What follows the name in a request.
enum class Arg {
  // Nothing follows the name. With a code that expects a callback, reading it then runs out of
  // data, which RegisterCallbackMissing relies on.
  kNone,
  kService,  // a local binder; add then writes allowIsolated and the dump priority
  // A properly written null, which the registry can read and refuses with EX_NULL_POINTER, unlike
  // the forged one, which fails while being read.
  kNullBinder,
  kForgedBinder,    // bytes that look like a binder object but are not one
  kCallback,        // a local android.os.IServiceCallback
  kOtherInterface,  // a local binder of another interface, as a callback
};

struct RequestCase {
  // Names the test, so it must be unique in the table and made of letters, digits or underscores.
  const char* label;
  transaction_code_t code;
  const char* name;  // null: a null string
  Arg arg;
  // The status of the call itself. When it is not STATUS_OK there is no exception to compare, and
  // the EX_NONE in such a row is a mere filler.
  binder_status_t transport;
  // What the reply's status header carries when the transport is ok. A refused name comes back
  // here, not as a transport error.
  binder_exception_t exception;
  const char* logged;      // a part of the registry's log line; null: it logs nothing
  bool truncated = false;  // addService without allowIsolated and the dump priority
};

// Makes GoogleTest name the case by its label where it would otherwise dump the struct's bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.label; }

void* noCreate(void* args) { return args; }
void noDestroy(void*) {}
// Answers any call with success and does nothing, so a notification sent to such a binder has no
// effect on the test.
binder_status_t ignoreAll(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}

// The class is static because it is defined once and shared by the callbacks made here. Its
// descriptor is what tells this binder from the one of kOtherInterface.
ndk::SpAIBinder newCallback() {
  static const AIBinder_Class* clazz =
      AIBinder_Class_define(protocol::kCallbackDescriptor, noCreate, noDestroy, ignoreAll);
  return ndk::SpAIBinder(AIBinder_new(clazz, nullptr));
}

// Writes seven int32 words, 28 bytes, as plain data. AParcel_writeStrongBinder would also record
// where the object lies; without that record the read is expected to fail with STATUS_BAD_TYPE
// instead of taking the words for a binder.
void writeForgedBinder(AParcel* in) {
  // A BINDER_TYPE_BINDER object with a pointer, at an offset the parcel does not list.
  for (int32_t word : {0x73622a85, 0x100, 0x10, 0, 0x10, 0, 0}) AParcel_writeInt32(in, word);
}

// Both strings have static lifetime because the table below keeps only their c_str() pointers.
// With the limit of 127 bytes that the log line states, this name is 127 bytes long and accepted,
// the next 128 and refused.
const std::string kLongestName(protocol::kMaxNameLength, 'n');
const std::string kTooLongName(protocol::kMaxNameLength + 1, 'n');

class RegistryRequestTest : public RegistryTest, public ::testing::WithParamInterface<RequestCase> {
 protected:
  // Writes what follows the name. The binders it makes are added to keep, so they live on after
  // this function returns and are still there while the request is sent. A case that ends in break
  // goes on to the tail of addService, one that returns does not.
  void writeArg(AParcel* in, const RequestCase& c, std::vector<ndk::SpAIBinder>* keep) {
    switch (c.arg) {
      case Arg::kNone:
        return;
      case Arg::kService:
        // The reference is stored before the binder is written, so the pointer taken from
        // keep->back() has an owner throughout.
        keep->push_back(newService());
        AParcel_writeStrongBinder(in, keep->back().get());
        break;
      case Arg::kNullBinder:
        AParcel_writeStrongBinder(in, nullptr);
        break;
      case Arg::kForgedBinder:
        writeForgedBinder(in);
        break;
      case Arg::kCallback:
        keep->push_back(newCallback());
        AParcel_writeStrongBinder(in, keep->back().get());
        // Returns because a callback is the last argument of its requests; nothing may follow it.
        return;
      case Arg::kOtherInterface:
        keep->push_back(newService("test.INotACallback"));
        AParcel_writeStrongBinder(in, keep->back().get());
        return;
    }
    // Only addService has these two values. AddTruncated leaves them out and so gets
    // STATUS_NOT_ENOUGH_DATA, while RegisterNullCallback comes here by break but has another code
    // and writes nothing more.
    if (c.code == protocol::kAddService && !c.truncated) {
      AParcel_writeBool(in, false);
      AParcel_writeInt32(in, protocol::kDumpPriorityDefault);
    }
  }
};

// Runs one row: notes the listing and the device's references, sends the request from mOwner, then
// compares answer, log and state. What may have changed depends on whether the row was accepted
// and on its code.
TEST_P(RegistryRequestTest, AnswersAndChangesOnlyWhatItAccepts) {
  const RequestCase& c = GetParam();
  const std::vector<std::string> namesBefore = listServices();
  const size_t refsBefore = deviceRefs();
  // Lives to the end of the test, so the local binders outlast the request. The references counted
  // at the end must drop because the registry let go, not because the sender's binder went away.
  std::vector<ndk::SpAIBinder> keep;

  // Wraps the request alone, so the listings before and after cannot add to the log that is
  // compared.
  testing::internal::CaptureStderr();
  // Sent from mOwner, the first process that SetUp makes, which is why the table expects pid 100
  // in its log line.
  RawAnswer answer = sendRaw(mOwner, c.code, [&](AParcel* in) {
    writeString(in, c.name);
    writeArg(in, c, &keep);
  });
  std::string logged = testing::internal::GetCapturedStderr();

  EXPECT_EQ(answer.transport, c.transport);
  // sendRaw leaves the exception at EX_NONE when the transport fails, so comparing it then would
  // say nothing about the registry.
  if (c.transport == STATUS_OK) {
    EXPECT_EQ(answer.exception, c.exception);
  }
  if (c.logged != nullptr) {
    EXPECT_NE(logged.find("servicemanager: "), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
  } else {
    // An empty log is required, not just the absence of some text: ordinary requests must leave
    // the log quiet.
    EXPECT_EQ(logged, "");
  }
  bool accepted = c.transport == STATUS_OK && c.exception == EX_NONE;
  // An accepted add is the one outcome that changes the listing, so it is confirmed from another
  // process and the test ends before the comparison with the old names.
  if (accepted && c.code == protocol::kAddService) {
    EXPECT_EQ(checkAs(mClient, c.name).get() != nullptr, true);
    return;
  }
  // Holds for refused requests and for accepted ones other than addService: registering a callback
  // for a name does not make the name appear.
  EXPECT_EQ(listServices(), namesBefore);
  // An accepted callback registration is left out of this check because the registry then rightly
  // keeps a reference to the callback.
  if (!accepted) {
    // Whatever the request carried is let go of: the registry kept nothing.
    EXPECT_TRUE(eventually([&] { return deviceRefs() == refsBefore; }))
        << deviceRefs() << " references, " << refsBefore << " before";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RegistryRequestTest,
    ::testing::Values(
        // addService: names as a device checks them.
        RequestCase{"AddLongestName", protocol::kAddService, kLongestName.c_str(), Arg::kService,
                    STATUS_OK, EX_NONE, nullptr},
        RequestCase{"AddEveryNameByte", protocol::kAddService,
                    "vendor.mesk-wifi_2/IFace/default-0.Z", Arg::kService, STATUS_OK, EX_NONE,
                    nullptr},
        RequestCase{"AddNullName", protocol::kAddService, nullptr, Arg::kService, STATUS_OK,
                    EX_ILLEGAL_ARGUMENT, "addService(null) from pid 100"},
        RequestCase{"AddEmptyName", protocol::kAddService, "", Arg::kService, STATUS_OK,
                    EX_ILLEGAL_ARGUMENT, "the name is empty"},
        RequestCase{"AddTooLongName", protocol::kAddService, kTooLongName.c_str(), Arg::kService,
                    STATUS_OK, EX_ILLEGAL_ARGUMENT, "longer than 127 bytes"},
        RequestCase{"AddNameWithSpace", protocol::kAddService, "wifi sta", Arg::kService, STATUS_OK,
                    EX_ILLEGAL_ARGUMENT, "outside [A-Za-z0-9._/-]"},
        RequestCase{"AddNameWithAt", protocol::kAddService, "wifi.sta@2", Arg::kService, STATUS_OK,
                    EX_ILLEGAL_ARGUMENT, "outside [A-Za-z0-9._/-]"},
        RequestCase{"AddNameWithControlByte", protocol::kAddService, "wifi\tsta", Arg::kService,
                    STATUS_OK, EX_ILLEGAL_ARGUMENT, "outside [A-Za-z0-9._/-]"},
        RequestCase{"AddNameNotAscii", protocol::kAddService, "wifi.caf\xc3\xa9", Arg::kService,
                    STATUS_OK, EX_ILLEGAL_ARGUMENT, "outside [A-Za-z0-9._/-]"},
        RequestCase{"AddManager", protocol::kAddService, "manager", Arg::kService, STATUS_OK,
                    EX_SECURITY, "the service manager's own name"},
        RequestCase{"AddNullBinder", protocol::kAddService, "null.service", Arg::kNullBinder,
                    STATUS_OK, EX_NULL_POINTER, "the service binder is null"},
        RequestCase{"AddForgedBinder", protocol::kAddService, "forged.service", Arg::kForgedBinder,
                    STATUS_BAD_TYPE, EX_NONE, "the binder could not be read"},
        RequestCase{"AddTruncated", protocol::kAddService, "truncated", Arg::kService,
                    STATUS_NOT_ENOUGH_DATA, EX_NONE, "allowIsolated could not be read",
                    /*truncated=*/true},
        // getService and checkService answer at once, null for a name nobody holds.
        RequestCase{"GetAbsent", protocol::kGetService, "absent.service", Arg::kNone, STATUS_OK,
                    EX_NONE, nullptr},
        RequestCase{"CheckAbsent", protocol::kCheckService, "absent.service", Arg::kNone, STATUS_OK,
                    EX_NONE, nullptr},
        RequestCase{"GetInvalidName", protocol::kGetService, "a b", Arg::kNone, STATUS_OK,
                    EX_ILLEGAL_ARGUMENT, "getService(\"a b\")"},
        RequestCase{"CheckNullName", protocol::kCheckService, nullptr, Arg::kNone, STATUS_OK,
                    EX_ILLEGAL_ARGUMENT, "the name is null"},
        // registerForNotifications and unregisterForNotifications.
        RequestCase{"RegisterCallback", protocol::kRegisterForNotifications, "later.service",
                    Arg::kCallback, STATUS_OK, EX_NONE, nullptr},
        RequestCase{"RegisterNullName", protocol::kRegisterForNotifications, nullptr,
                    Arg::kCallback, STATUS_OK, EX_ILLEGAL_ARGUMENT, "the name is null"},
        RequestCase{"RegisterEmptyName", protocol::kRegisterForNotifications, "", Arg::kCallback,
                    STATUS_OK, EX_ILLEGAL_ARGUMENT, "the name is empty"},
        RequestCase{"RegisterInvalidName", protocol::kRegisterForNotifications, "a*b",
                    Arg::kCallback, STATUS_OK, EX_ILLEGAL_ARGUMENT, "outside [A-Za-z0-9._/-]"},
        RequestCase{"RegisterNullCallback", protocol::kRegisterForNotifications, "a.service",
                    Arg::kNullBinder, STATUS_OK, EX_NULL_POINTER, "the callback is null"},
        RequestCase{"RegisterCallbackNotABinder", protocol::kRegisterForNotifications, "a.service",
                    Arg::kForgedBinder, STATUS_BAD_TYPE, EX_NONE, "the callback could not be read"},
        RequestCase{"RegisterCallbackMissing", protocol::kRegisterForNotifications, "a.service",
                    Arg::kNone, STATUS_NOT_ENOUGH_DATA, EX_NONE, "the callback could not be read"},
        // Not asked what it is (see ACallbackWhoseProcessNeverAnswersHoldsNothing): its own
        // process refuses the one-way onRegistration calls by their interface token.
        RequestCase{"RegisterOtherInterface", protocol::kRegisterForNotifications, "a.service",
                    Arg::kOtherInterface, STATUS_OK, EX_NONE, nullptr},
        RequestCase{"UnregisterUnknownPair", protocol::kUnregisterForNotifications, "a.service",
                    Arg::kCallback, STATUS_OK, EX_ILLEGAL_STATE, "is not registered"},
        RequestCase{"UnregisterNullCallback", protocol::kUnregisterForNotifications, "a.service",
                    Arg::kNullBinder, STATUS_OK, EX_NULL_POINTER, "the callback is null"},
        RequestCase{"UnregisterInvalidName", protocol::kUnregisterForNotifications, "",
                    Arg::kCallback, STATUS_OK, EX_ILLEGAL_ARGUMENT, "the name is empty"},
        // isDeclared and getDeclaredInstances, without a manifest.
        RequestCase{"IsDeclared", protocol::kIsDeclared, "a.IFoo/default", Arg::kNone, STATUS_OK,
                    EX_NONE, nullptr},
        RequestCase{"IsDeclaredNull", protocol::kIsDeclared, nullptr, Arg::kNone, STATUS_OK,
                    EX_ILLEGAL_ARGUMENT, "isDeclared(null)"},
        RequestCase{"DeclaredInstances", protocol::kGetDeclaredInstances, "a.IFoo", Arg::kNone,
                    STATUS_OK, EX_NONE, nullptr},
        RequestCase{"DeclaredInstancesEmpty", protocol::kGetDeclaredInstances, "", Arg::kNone,
                    STATUS_OK, EX_ILLEGAL_ARGUMENT, "getDeclaredInstances(\"\")"},
        // A code past the protocol's.
        RequestCase{"UnknownCode", protocol::kGetDeclaredInstances + 1, "x", Arg::kNone,
                    STATUS_UNKNOWN_TRANSACTION, EX_NONE, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, GivesARegisteredServiceToEveryProcess) {
  ndk::SpAIBinder service = newService();
  ASSERT_EQ(addAs(mOwner, service, "wifi.sta"), EX_NONE);

  // Its own process gets the very object back; others a proxy that reaches it.
  EXPECT_EQ(checkAs(mOwner, "wifi.sta").get(), service.get());
  // The earlier check ran in mOwner and got the local object. This one binds the thread to
  // mClient, where it stays for the getService and waitForService calls below.
  ndk::SpAIBinder checked = checkAs(mClient, "wifi.sta");
  ASSERT_NE(checked.get(), nullptr);
  EXPECT_TRUE(AIBinder_isRemote(checked.get()));
  EXPECT_EQ(AIBinder_ping(checked.get()), STATUS_OK);
  ndk::SpAIBinder got(AServiceManager_getService("wifi.sta"));
  // A process has one proxy for a remote object while a reference to it is held, so equal pointers
  // show that all three calls reached the same service.
  EXPECT_EQ(got.get(), checked.get());
  ndk::SpAIBinder waited(AServiceManager_waitForService("wifi.sta"));
  EXPECT_EQ(waited.get(), checked.get());

  // Checked with a similar name that nobody registered: a look-up needs the whole name, and an
  // absent one gives null.
  EXPECT_EQ(checkAs(mClient, "wifi.p2p").get(), nullptr);
}

// Adds and looks up from the registry's own process. There the very object comes back, while
// another process still gets a working proxy to it.
TEST_F(RegistryTest, ServesItsOwnProcessWithoutTheDriver) {
  ndk::SpAIBinder service = newService();
  ASSERT_EQ(addAs(mManager, service, "local.service"), EX_NONE);
  EXPECT_EQ(checkAs(mManager, "local.service").get(), service.get());
  ndk::SpAIBinder remote = checkAs(mClient, "local.service");
  ASSERT_NE(remote.get(), nullptr);
  EXPECT_EQ(AIBinder_ping(remote.get()), STATUS_OK);
}

TEST_F(RegistryTest, AnswersManagerWithItselfAndLetsNobodyTakeIt) {
  ndk::SpAIBinder registry = checkAs(mClient, "manager");
  ASSERT_NE(registry.get(), nullptr);
  // Accepted only when the remote descriptor is the registry's, so this shows what the name stands
  // for and not merely that something answered.
  EXPECT_TRUE(AIBinder_associateClass(registry.get(), registryClass()));
  EXPECT_EQ(checkAs(mManager, "manager").get() != nullptr, true);

  // Not even the registry's own uid, nor its own process, may publish under it.
  for (ABinderMemoryProcess* process : {mOwner, enterNewProcess(kManagerUid), mManager}) {
    // Each process is refused with EX_SECURITY whatever its uid: mOwner's 10001 or the registry's
    // own 1000, from another process or from within.
    EXPECT_EQ(addAs(process, newService(), "manager"), EX_SECURITY);
  }
  // The first proxy is still held, so getting the same pointer shows that none of the three
  // attempts replaced what the name gives.
  EXPECT_EQ(checkAs(mClient, "manager").get(), registry.get());
}

TEST_F(RegistryTest, ListsNamesInOrderByDumpPriority) {
  ndk::SpAIBinder service = newService();
  // Added out of order on purpose, so the sorted listing below cannot come from the order of
  // registration. One binder may hold several names.
  for (const char* name : {"b.service", "z.service", "a.service"}) {
    ASSERT_EQ(addAs(mOwner, service, name), EX_NONE) << name;
  }
  ndk::SpAIBinder critical = newService();
  // Written by hand because AServiceManager_addService takes only a binder and a name and leaves
  // no room for a dump priority.
  RawAnswer added = sendRaw(mOwner, protocol::kAddService, [&](AParcel* in) {
    writeString(in, "critical.service");
    AParcel_writeStrongBinder(in, critical.get());
    AParcel_writeBool(in, false);
    AParcel_writeInt32(in, protocol::kDumpPriorityCritical);
  });
  // Without this the cases below would fail for a missing service and not for a wrong filter.
  ASSERT_EQ(added.exception, EX_NONE);

  struct Case {
    // A service is listed when its priority shares a bit with the mask: critical.service matches
    // the mask of critical and high, though it has only one of the two.
    int32_t mask;
    std::vector<std::string> names;
  };
  // The registry lists itself as a service of the default priority.
  const Case cases[] = {
      {protocol::kDumpPriorityAll,
       {"a.service", "b.service", "critical.service", "manager", "z.service"}},
      {protocol::kDumpPriorityDefault, {"a.service", "b.service", "manager", "z.service"}},
      {protocol::kDumpPriorityCritical | protocol::kDumpPriorityHigh, {"critical.service"}},
      {protocol::kDumpPriorityNormal, {}},
  };
  // The comparison covers order as well as content, and the mask for normal priority must give an
  // empty list, not an error.
  for (const Case& c : cases) EXPECT_EQ(listServices(c.mask), c.names) << "mask " << c.mask;
}

// One attempt to take over a name whose service is still alive. Only the uid of the replacing
// process differs between the cases.
struct ReplaceCase {
  const char* label;
  uid_t replacerUid;
  binder_exception_t expected;
  // Needed in both cases: replacing a live service is logged even when it is allowed.
  const char* logged;  // a part of the registry's line
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.label; }

class ReplaceServiceTest : public RegistryTest,
                           public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceServiceTest, ReplacesALiveNameOnlyForTheSameUid) {
  const ReplaceCase& c = GetParam();
  ndk::SpAIBinder first = newService();
  ASSERT_EQ(addAs(mOwner, first, "wifi.sta"), EX_NONE);
  // A process of its own even for the same uid, so what is compared is the uid and not the process
  // that made the first registration.
  ABinderMemoryProcess* replacer = enterNewProcess(c.replacerUid);
  ndk::SpAIBinder second = newService();

  // Started after the first add and after the new process, so only the attempt to replace is
  // captured.
  testing::internal::CaptureStderr();
  EXPECT_EQ(addAs(replacer, second, "wifi.sta"), c.expected);
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;

  // The two look-ups that follow use it in opposite senses: exactly one of the two binders may
  // hold the name afterwards.
  bool replaced = c.expected == EX_NONE;
  // Each process knows its own binder when it gets it back.
  EXPECT_EQ(checkAs(replacer, "wifi.sta").get() == second.get(), replaced);
  // The owner gets its own object back only if the name still leads to it. After a replacement it
  // gets a proxy to the other process's binder.
  EXPECT_EQ(checkAs(mOwner, "wifi.sta").get() == first.get(), !replaced);
}

// The owner is pid 100, the replacer the next process made: pid 102.
INSTANTIATE_TEST_SUITE_P(
    Uids, ReplaceServiceTest,
    ::testing::Values(ReplaceCase{"SameUid", kOwnerUid, EX_NONE,
                                  "servicemanager: \"wifi.sta\" of uid 10001: pid 102 replaces "
                                  "the live service of pid 100\n"},
                      ReplaceCase{"OtherUid", kOtherUid, EX_SECURITY,
                                  "permission denied: \"wifi.sta\" is registered by a process "
                                  "of uid 10001"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, ReplacingADeadServiceLogsNothing) {
  // A separate process of the owner's uid, so that it can be killed while mOwner and mClient stay
  // usable.
  ABinderMemoryProcess* doomed = enterNewProcess(kOwnerUid);
  ASSERT_EQ(addAs(doomed, newService(), "wifi.sta"), EX_NONE);
  ABinderMemoryProcess_kill(doomed);
  // Once the registry has heard of the death.
  ASSERT_TRUE(eventually([&] { return checkAs(mClient, "wifi.sta").get() == nullptr; }));
  // Starts only after the death has been noticed, so what is compared is the log of the new add
  // alone.
  testing::internal::CaptureStderr();
  // From another uid, which a live service would have kept out with EX_SECURITY. Here the add is
  // allowed and, unlike the replacement of a live service, not worth a log line.
  EXPECT_EQ(addAs(mClient, newService(), "wifi.sta"), EX_NONE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(RegistryTest, DropsAServiceWhoseProcessDied) {
  ABinderMemoryProcess* doomed = enterNewProcess(kOwnerUid);
  ASSERT_EQ(addAs(doomed, newService(), "doomed.service"), EX_NONE);
  // Shows that a death removes only the names of the process that died: this one, of the same uid,
  // must still be listed afterwards.
  ASSERT_EQ(addAs(mOwner, newService(), "surviving.service"), EX_NONE);
  // Makes sure that the name could be found before the kill, or the null awaited later would prove
  // nothing.
  ASSERT_NE(checkAs(mClient, "doomed.service").get(), nullptr);

  ABinderMemoryProcess_kill(doomed);

  // The registry hears of a death in its own time, so the look-up is repeated until the name is
  // gone.
  EXPECT_TRUE(eventually([&] { return checkAs(mClient, "doomed.service").get() == nullptr; }));
  EXPECT_EQ(listServices(), (std::vector<std::string>{"manager", "surviving.service"}));
  // The name is free again, for any uid.
  ndk::SpAIBinder successor = newService();
  EXPECT_EQ(addAs(mClient, successor, "doomed.service"), EX_NONE);
  // The client is now the owner, so its look-up gives back its own object, not a proxy to the dead
  // one.
  EXPECT_EQ(checkAs(mClient, "doomed.service").get(), successor.get());
}

// One uid may hold so many names and no more, so that a listing always fits
// in a reply; replacing one's own name takes no new one.
TEST_F(RegistryTest, HoldsAtMost1024NamesPerUid) {
  // One binder serves for all the names, so the limit reached below is on names and not on
  // binders.
  ndk::SpAIBinder service = newService();
  enter(mOwner);
  // Takes limited.0 to limited.1023, which is 1024 names and exactly the limit, so each of these
  // adds must still succeed.
  for (int i = 0; i < 1024; ++i) {
    std::string name = "limited." + std::to_string(i);
    ASSERT_EQ(AServiceManager_addService(service.get(), name.c_str()), EX_NONE) << name;
  }
  testing::internal::CaptureStderr();
  // The 1025th name of this uid, refused with an exception while the names already held stay.
  EXPECT_EQ(AServiceManager_addService(service.get(), "limited.1024"), EX_ILLEGAL_STATE);
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("uid 10001 holds 1024 names already"), std::string::npos) << logged;

  // limited.7 is held already, so a new binder under it succeeds although the uid is at its limit.
  EXPECT_EQ(AServiceManager_addService(newService().get(), "limited.7"), EX_NONE);
  // Another uid has an allowance of its own, so one full uid does not keep others out.
  EXPECT_EQ(addAs(mClient, service, "other.uid"), EX_NONE);
  EXPECT_EQ(listServices().size(), 1024u + 2u);  // and "manager"
}

class NameLimitTest : public RegistryTest {
 protected:
  // Called from SetUp, when the derived object is complete, so the pointer leads to an initialised
  // mOptions. Being non-null, it makes SetUp build the environment without the embedded service
  // manager and start a registry with these options.
  const ABinderServiceManagerOptions* registryOptions() const override { return &mOptions; }
  // The first two fields, null here, are the manifest's text and the name used for it in errors.
  ABinderServiceManagerOptions mOptions{nullptr, nullptr, /*maxNamesPerUid=*/2};
};

// The first two names come from two processes of uid 10001, which fills the limit of 2 per uid.
// The third is refused to that uid and accepted from mClient, whose uid is 10002.
TEST_F(NameLimitTest, TakesItsLimitFromTheOptions) {
  ABinderMemoryProcess* doomed = enterNewProcess(kOwnerUid);
  ASSERT_EQ(addAs(doomed, newService(), "first"), EX_NONE);
  ASSERT_EQ(addAs(mOwner, newService(), "second"), EX_NONE);
  EXPECT_EQ(addAs(mOwner, newService(), "third"), EX_ILLEGAL_STATE);
  EXPECT_EQ(addAs(mClient, newService(), "third"), EX_NONE);
  // A name whose service died counts no more.
  ABinderMemoryProcess_kill(doomed);
  // Repeats the add itself until the registry has noticed the death. A refused attempt takes no
  // name, so retrying does not use up the allowance it is waiting for.
  EXPECT_TRUE(eventually([&] { return addAs(mOwner, newService(), "third.again") == EX_NONE; }));
}

// Needs no device or fixture, because a bad manifest is refused when the registry is made, before
// anything serves it.
TEST(ServiceManagerOptionsTest, RefusesAManifestWithABadLine) {
  ABinderServiceManagerOptions options{"a.IFoo/default\n  # fine\nbad name\n", "m.txt", 0};
  // Filled beforehand so that the comparison shows the whole text was replaced.
  char error[128] = "unchanged";
  EXPECT_EQ(ABinderServiceManager_new(&options, error, sizeof(error)), nullptr);
  EXPECT_STREQ(error,
               "m.txt:3: \"bad name\" is not a service name: the name has a byte outside "
               "[A-Za-z0-9._/-]");
  // Cut to the room given.
  char small[6] = "";
  EXPECT_EQ(ABinderServiceManager_new(&options, small, sizeof(small)), nullptr);
  // Six bytes hold five characters and the terminating null, so only the file name at the start of
  // the message remains.
  EXPECT_STREQ(small, "m.txt");
}

TEST_F(RegistryTest, StartsOneServiceManagerPerDevice) {
  testing::internal::CaptureStderr();
  // SetUp has already started the embedded service manager, so a second one must be refused
  // without disturbing the first.
  EXPECT_EQ(ABinderMemoryDevice_startServiceManager(mDevice), nullptr);
  EXPECT_EQ(ABinderMemoryDevice_startServiceManager(nullptr), nullptr);
  std::string logged = testing::internal::GetCapturedStderr();
  // One capture spans both calls, so the two reasons are looked for in the same text.
  EXPECT_NE(logged.find("the device has a context manager already"), std::string::npos) << logged;
  EXPECT_NE(logged.find("the device is null"), std::string::npos) << logged;
  // The first one still serves.
  EXPECT_EQ(addAs(mOwner, newService(), "still.served"), EX_NONE);
}

TEST_F(RegistryTest, WaitForServiceGivesUpOnARefusedName) {
  enter(mClient);
  // waitForService may otherwise wait without end, so a name that can never be registered has to
  // end the call. A hang here means that the refusal was taken for an absent service.
  EXPECT_EQ(AServiceManager_waitForService(""), nullptr);
  EXPECT_EQ(AServiceManager_getService(nullptr), nullptr);
}

// Without a registry every call ends at once, saying why.
class NoRegistryTest : public ::testing::Test {
 protected:
  // Expects the caller to have bound the thread already, or unbound it; each test sets up a
  // different way of having no registry. It then makes one call of each kind and checks both its
  // failure and its complaint.
  void expectNoServiceManager() {
    ndk::SpAIBinder service = newService();
    struct Call {
      const char* label;
      // True when the call failed in the way that its function reports failure: a status, null or
      // false.
      std::function<bool()> failed;
    };
    // The lambda for add borrows the service above, which outlives the table. The waiting calls
    // are in the list because they must return at once here.
    const Call calls[] = {
        {"add", [&] { return AServiceManager_addService(service.get(), "x") == STATUS_NO_INIT; }},
        {"check", [] { return AServiceManager_checkService("x") == nullptr; }},
        {"get", [] { return AServiceManager_getService("x") == nullptr; }},
        {"wait", [] { return AServiceManager_waitForService("x") == nullptr; }},
        {"declared", [] { return !AServiceManager_isDeclared("x"); }},
        {"notify",
         [] {
           return AServiceManager_registerForServiceNotifications(
                      "x", [](const char*, AIBinder*, void*) {}, nullptr) == nullptr;
         }},
    };
    for (const Call& call : calls) {
      // Captured separately for each call, so a missing complaint is put down to the right
      // function and one call's message cannot stand in for another's.
      testing::internal::CaptureStderr();
      EXPECT_TRUE(call.failed()) << call.label;
      std::string complaint = testing::internal::GetCapturedStderr();
      EXPECT_NE(complaint.find("no service manager is running"), std::string::npos)
          << call.label << ": " << complaint;
    }
  }
};

TEST_F(NoRegistryTest, InMemoryDeviceWithoutContextManager) {
  // A local, because this suite has no SetUp and each test needs a different environment. It must
  // stay alive while the bound thread makes its calls.
  binder_host::MemoryEnvironment environment(binder_host::MemoryEnvironment::ServiceManager::kNone);
  binder_host::MemoryEnvironment::bind(environment.startProcess(100, kOwnerUid));
  expectNoServiceManager();
}

// Differs from the test before in that this process has already talked to a registry, so what it
// remembers of that one must not hide the loss.
TEST_F(NoRegistryTest, ServiceManagerKilled) {
  binder_host::MemoryEnvironment environment;
  binder_host::MemoryEnvironment::bind(environment.startProcess(100, kOwnerUid));
  // Shows that the registry was serving and that the client had reached it before the kill.
  ASSERT_EQ(AServiceManager_addService(newService().get(), "before"), EX_NONE);
  environment.kill(environment.serviceManager());
  expectNoServiceManager();
}

TEST_F(NoRegistryTest, NoDriverAtAll) {
  const char* device = std::getenv("BINDER_DEVICE");
  // An unset or empty BINDER_DEVICE means /dev/binder. If the path exists the test is skipped,
  // since the calls might then reach a real service manager.
  if (access(device != nullptr && device[0] != '\0' ? device : "/dev/binder", F_OK) == 0) {
    GTEST_SKIP() << "this machine has a binder driver";
  }
  // Unbinds the thread from any in-memory process, so that the calls below look for a driver and
  // find none.
  ABinderMemoryProcess_bindThread(nullptr);
  expectNoServiceManager();
}

}  // namespace
}  // namespace registry_test

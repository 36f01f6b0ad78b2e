// The service registry hosted in an in-memory binder process and used through
// the platform's AServiceManager_* functions from processes of other uids.
#include "service_registry.h"

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_private.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace servicemanager {
namespace {

using namespace std::chrono_literals;

// The owner's and the other uid differ so that tests can tell a rule about uids from one about
// processes.
constexpr uid_t kRegistryUid = 1000;
constexpr uid_t kOwnerUid = 10001;
constexpr uid_t kOtherUid = 10002;
constexpr uint32_t kRegistryThreads = 4;

// Services of the tests answer every call, so that a proxy can be pinged.
void* onCreate(void* args) { return args; }
void onDestroy(void* /*userData*/) {}
binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}

// The class is defined once, on the first call, and shared by the services of all tests. Each
// binder is created with null arguments, which onCreate hands back as its user data, so onDestroy
// has nothing to free.
ndk::SpAIBinder newService() {
  static const AIBinder_Class* clazz =
      AIBinder_Class_define("test.IRegisteredService", onCreate, onDestroy, onTransact);
  // The wrapper takes over the reference that AIBinder_new returns, so no test releases it by
  // hand.
  return ndk::SpAIBinder(AIBinder_new(clazz, nullptr));
}

// Death notifications and thread-pool work arrive in their own time; this
// waits for their effect, giving up after long enough to mean "never".
bool eventually(const std::function<bool()>& condition) {
  // 2000 rounds of 5 ms make about 10 seconds, plus the time the condition itself takes. A
  // condition that holds early returns without waiting out the rest.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // The loop ends on a sleep, so one more look catches a change made during it.
  return condition();
}

// An in-memory binder device whose processes the test thread acts for in turn.
class InMemoryDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDevice = ABinderMemoryDevice_create();
    ASSERT_NE(mDevice, nullptr);
  }

  // The order matters: the thread first stops acting for any process, then the processes go, and
  // the device they were created on goes last. A process that a test has already killed is killed
  // a second time here.
  void TearDown() override {
    ABinderMemoryProcess_bindThread(nullptr);
    for (ABinderMemoryProcess* process : mProcesses) {
      ABinderMemoryProcess_kill(process);
      ABinderMemoryProcess_delete(process);
    }
    ABinderMemoryDevice_delete(mDevice);
  }

  // A new process serving its binders on a thread pool; the calling thread
  // acts for it from now on.
  ABinderMemoryProcess* enterNewProcess(uid_t uid) {
    // Creation is checked with EXPECT because the ASSERT macros return without a value and so fit
    // only void functions.
    ABinderMemoryProcess* process = ABinderMemoryProcess_create(mDevice, mNextPid++, uid);
    EXPECT_NE(process, nullptr);
    mProcesses.push_back(process);
    enter(process);
    // This call names no process; it works for the one the thread is bound to, so it has to follow
    // enter().
    ABinderProcess_startThreadPool();
    return process;
  }

  // The binding belongs to the calling thread and lasts until the next one, so a call made after
  // this, directly or through a helper, still acts for the same process.
  void enter(ABinderMemoryProcess* process) { ABinderMemoryProcess_bindThread(process); }

  ABinderMemoryDevice* mDevice = nullptr;
  std::vector<ABinderMemoryProcess*> mProcesses;
  // Counts up so that each process gets a pid of its own: in ServiceRegistryTest the registry is
  // 100, the owner 101 and the client 102.
  pid_t mNextPid = 100;
};

// The registry in a process of its own, and an owner and a client process.
class ServiceRegistryTest : public InMemoryDeviceTest {
 protected:
  // The registry has to be hosted before the other processes look for it. Its process is made
  // without enterNewProcess, which would start a thread pool; hostServiceRegistry is given the
  // number of threads instead. When this returns, the test thread acts for the client, the process
  // entered last.
  void SetUp() override {
    InMemoryDeviceTest::SetUp();
    mRegistryProcess = ABinderMemoryProcess_create(mDevice, mNextPid++, kRegistryUid);
    mProcesses.push_back(mRegistryProcess);
    enter(mRegistryProcess);
    // The virtual getServiceWait() is asked here and not in a constructor, where the override of a
    // derived fixture would not be called yet.
    mRegistry = newServiceRegistry(getServiceWait());
    ASSERT_EQ(hostServiceRegistry(mRegistry, kRegistryThreads), STATUS_OK);
    mOwner = enterNewProcess(kOwnerUid);
    mClient = enterNewProcess(kOtherUid);
  }

  void TearDown() override {
    // Members are destroyed only after TearDown, so without this the last reference would be
    // released when the registry's process and the device are already gone.
    mRegistry = nullptr;
    InMemoryDeviceTest::TearDown();
  }

  // Derived fixtures override this to choose how long the registry lets a getService request wait
  // for an absent name.
  virtual std::chrono::milliseconds getServiceWait() const { return kDefaultGetServiceWait; }

  // Leaves the thread acting for the given process, which later calls in a test may build on.
  binder_exception_t addAs(ABinderMemoryProcess* process, const ndk::SpAIBinder& service,
                           const char* name) {
    enter(process);
    return AServiceManager_addService(service.get(), name);
  }

  // Gives null for a name that is not registered; otherwise the returned wrapper owns the
  // reference. The thread stays in the given process.
  ndk::SpAIBinder checkAs(ABinderMemoryProcess* process, const char* name) {
    enter(process);
    return ndk::SpAIBinder(AServiceManager_checkService(name));
  }

  // Requests no AServiceManager_* function makes, sent to the registry binder
  // from its own process.
  binder_status_t sendRaw(transaction_code_t code, const std::function<void(AParcel*)>& write,
                          ndk::ScopedAParcel* reply) {
    // mRegistry is a binder object of this process, so it can be called directly only from here.
    // The thread remains bound to the registry's process afterwards, and a test that goes on must
    // enter another one if it needs to.
    enter(mRegistryProcess);
    AParcel* request = nullptr;
    binder_status_t status = AIBinder_prepareTransaction(mRegistry.get(), &request);
    if (status != STATUS_OK) return status;
    write(request);
    // The transaction takes over the request parcel whatever its result, so it is not deleted
    // here. The flags are 0 for a call that waits for its reply, which the caller's wrapper then
    // owns.
    return AIBinder_transact(mRegistry.get(), code, &request, reply->getR(), 0);
  }

  // Asks for the names whose dump priority matches the mask. The reply holds a status header and
  // then a string array, and they must be read in that order. A failed transaction fails the test
  // and gives an empty list.
  std::vector<std::string> listServices(int32_t mask) {
    ndk::ScopedAParcel reply;
    binder_status_t status = sendRaw(
        kListServicesTransaction, [&](AParcel* in) { AParcel_writeInt32(in, mask); }, &reply);
    EXPECT_EQ(status, STATUS_OK);
    if (status != STATUS_OK) return {};
    ndk::ScopedAStatus header;
    EXPECT_EQ(AParcel_readStatusHeader(reply.get(), header.getR()), STATUS_OK);
    EXPECT_TRUE(header.isOk()) << header.getDescription();
    std::vector<std::string> names;
    // The first callback sizes the vector once the array's length is known; the second is then
    // called for each string, to provide the buffer it is copied into.
    EXPECT_EQ(AParcel_readStringArray(
                  reply.get(), &names,
                  [](void* data, int32_t length) {
                    static_cast<std::vector<std::string>*>(data)->resize(
                        length > 0 ? static_cast<size_t>(length) : 0);
                    // A null array has length -1; returning false makes the read fail, where an
                    // empty array is accepted with length 0.
                    return length >= 0;
                  },
                  [](void* data, size_t index, int32_t length, char** buffer) {
                    std::string& name = (*static_cast<std::vector<std::string>*>(data))[index];
                    // The length counts the terminating null byte: "wifi.sta" has 8 characters and
                    // arrives with length 9. The buffer needs room for it, and the loop below
                    // takes it off again.
                    name.resize(length > 0 ? static_cast<size_t>(length) : 0);
                    *buffer = &name[0];
                    return length > 0;
                  }),
              STATUS_OK);
    for (std::string& name : names) name.pop_back();  // the terminator
    return names;
  }

  // AServiceManager_addService has no parameter for the dump priority, so the request is written
  // by hand: name, binder, allowIsolated, priority, in the order the registry reads them. A failed
  // transaction and an unreadable header both come back as EX_TRANSACTION_FAILED.
  binder_exception_t addRaw(const char* name, const ndk::SpAIBinder& service,
                            int32_t dumpPriority) {
    ndk::ScopedAParcel reply;
    binder_status_t status = sendRaw(
        kAddServiceTransaction,
        [&](AParcel* in) {
          AParcel_writeString(in, name, static_cast<int32_t>(std::strlen(name)));
          AParcel_writeStrongBinder(in, service.get());
          AParcel_writeBool(in, false);
          AParcel_writeInt32(in, dumpPriority);
        },
        &reply);
    if (status != STATUS_OK) return EX_TRANSACTION_FAILED;
    ndk::ScopedAStatus header;
    if (AParcel_readStatusHeader(reply.get(), header.getR()) != STATUS_OK) {
      return EX_TRANSACTION_FAILED;
    }
    return header.getExceptionCode();
  }

  ndk::SpAIBinder mRegistry;
  ABinderMemoryProcess* mRegistryProcess = nullptr;
  ABinderMemoryProcess* mOwner = nullptr;
  ABinderMemoryProcess* mClient = nullptr;
};

TEST_F(ServiceRegistryTest, GivesARegisteredServiceToEveryProcess) {
  ndk::SpAIBinder service = newService();
  ASSERT_EQ(addAs(mOwner, service, "wifi.sta"), EX_NONE);

  // Its own process gets the very object back; others a proxy that reaches it.
  EXPECT_EQ(checkAs(mOwner, "wifi.sta").get(), service.get());
  ndk::SpAIBinder checked = checkAs(mClient, "wifi.sta");
  ASSERT_NE(checked.get(), nullptr);
  EXPECT_TRUE(AIBinder_isRemote(checked.get()));
  EXPECT_EQ(AIBinder_ping(checked.get()), STATUS_OK);
  // The thread still acts for the client, so all three ways of looking the name up must lead to
  // the same proxy object.
  ndk::SpAIBinder got(AServiceManager_getService("wifi.sta"));
  EXPECT_EQ(got.get(), checked.get());
  ndk::SpAIBinder waited(AServiceManager_waitForService("wifi.sta"));
  EXPECT_EQ(waited.get(), checked.get());

  EXPECT_EQ(checkAs(mClient, "wifi.p2p").get(), nullptr);
}

// A service that lives in the registry's own process is found there as the object itself, while
// another process still gets a proxy that it can ping.
TEST_F(ServiceRegistryTest, ServesItsOwnProcessWithoutTheDriver) {
  ndk::SpAIBinder service = newService();
  ASSERT_EQ(addAs(mRegistryProcess, service, "local.service"), EX_NONE);
  EXPECT_EQ(checkAs(mRegistryProcess, "local.service").get(), service.get());
  ndk::SpAIBinder remote = checkAs(mClient, "local.service");
  ASSERT_NE(remote.get(), nullptr);
  EXPECT_EQ(AIBinder_ping(remote.get()), STATUS_OK);
}

TEST_F(ServiceRegistryTest, ListsNamesInOrderByDumpPriority) {
  ndk::SpAIBinder service = newService();
  // Added out of alphabetical order on purpose, so that a list in order of registration would not
  // match.
  for (const char* name : {"b.service", "c.service", "a.service"}) {
    ASSERT_EQ(addAs(mOwner, service, name), EX_NONE) << name;
  }
  ASSERT_EQ(addRaw("critical.service", newService(), kDumpPriorityCritical), EX_NONE);

  struct Case {
    int32_t mask;
    std::vector<std::string> names;
  };
  // Services added through the platform function count as default priority, which the normal mask
  // does not cover: the last row expects no names although four are registered.
  const Case cases[] = {
      {kDumpPriorityAll, {"a.service", "b.service", "c.service", "critical.service"}},
      {kDumpPriorityDefault, {"a.service", "b.service", "c.service"}},
      {kDumpPriorityCritical | kDumpPriorityHigh, {"critical.service"}},
      {kDumpPriorityNormal, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(listServices(c.mask), c.names) << "mask " << c.mask;
}

// The expected exception and whether the new binder took the name are stated separately, since a
// refusal must also leave the old service in place.
struct ReplaceCase {
  const char* label;
  uid_t replacerUid;
  binder_exception_t expected;
  bool replaced;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.label; }

class ReplaceServiceTest : public ServiceRegistryTest,
                           public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceServiceTest, ReplacesALiveNameOnlyForTheSameUid) {
  const ReplaceCase& c = GetParam();
  ndk::SpAIBinder first = newService();
  ASSERT_EQ(addAs(mOwner, first, "wifi.sta"), EX_NONE);
  // Even the row with the owner's uid uses a new process, which shows that the uid decides and not
  // the process.
  ABinderMemoryProcess* replacer = enterNewProcess(c.replacerUid);
  ndk::SpAIBinder second = newService();

  // Only one capture of standard error can be active, so it is opened just around the add whose
  // complaint is wanted.
  testing::internal::CaptureStderr();
  EXPECT_EQ(addAs(replacer, second, "wifi.sta"), c.expected);
  std::string complaint = testing::internal::GetCapturedStderr();
  if (c.expected == EX_SECURITY) {
    EXPECT_NE(complaint.find("permission denied"), std::string::npos) << complaint;
  }

  // Each process knows its own binder when it gets it back.
  EXPECT_EQ(checkAs(replacer, "wifi.sta").get() == second.get(), c.replaced);
  // An object's address is comparable only in the process that owns it. With OtherUid, the
  // replacer gets a proxy that differs from second, while the owner still gets first.
  EXPECT_EQ(checkAs(mOwner, "wifi.sta").get() == first.get(), !c.replaced);
}

INSTANTIATE_TEST_SUITE_P(Uids, ReplaceServiceTest,
                         ::testing::Values(ReplaceCase{"SameUid", kOwnerUid, EX_NONE, true},
                                           ReplaceCase{"OtherUid", kOtherUid, EX_SECURITY, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServiceRegistryTest, DropsAServiceWhoseProcessDied) {
  ABinderMemoryProcess* doomed = enterNewProcess(kOwnerUid);
  ASSERT_EQ(addAs(doomed, newService(), "doomed.service"), EX_NONE);
  ASSERT_EQ(addAs(mOwner, newService(), "surviving.service"), EX_NONE);
  // Shows that the name was there before the kill, so that its absence later can be put down to
  // the death.
  ASSERT_NE(checkAs(mClient, "doomed.service").get(), nullptr);

  ABinderMemoryProcess_kill(doomed);

  EXPECT_TRUE(eventually([&] { return checkAs(mClient, "doomed.service").get() == nullptr; }));
  EXPECT_EQ(listServices(kDumpPriorityAll), std::vector<std::string>{"surviving.service"});
  // The name is free again, for any uid.
  ndk::SpAIBinder successor = newService();
  // The client runs under 10002 and the dead owner ran under 10001. While the owner lived this add
  // would be refused with EX_SECURITY, as ReplaceServiceTest checks.
  EXPECT_EQ(addAs(mClient, successor, "doomed.service"), EX_NONE);
  EXPECT_EQ(checkAs(mClient, "doomed.service").get(), successor.get());
}

TEST_F(ServiceRegistryTest, RefusesANullBinder) {
  enter(mOwner);
  EXPECT_EQ(AServiceManager_addService(nullptr, "null.service"), EX_NULL_POINTER);
  EXPECT_EQ(checkAs(mClient, "null.service").get(), nullptr);
}

TEST_F(ServiceRegistryTest, LeavesAnUnreadableRequestWithoutEffect) {
  ndk::SpAIBinder service = newService();
  ndk::ScopedAParcel reply;
  // A name and a binder, but neither allowIsolated nor the dump priority.
  binder_status_t status = sendRaw(
      kAddServiceTransaction,
      [&](AParcel* in) {
        // 9 is the length of "truncated", without its terminator.
        AParcel_writeString(in, "truncated", 9);
        AParcel_writeStrongBinder(in, service.get());
      },
      &reply);
  EXPECT_EQ(status, STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(checkAs(mClient, "truncated").get(), nullptr);

  ndk::ScopedAParcel unknownReply;
  // Uses the code just after the list request as an unknown one, so a new request given that
  // number would need this test changed.
  EXPECT_EQ(sendRaw(
                kListServicesTransaction + 1, [](AParcel*) {}, &unknownReply),
            STATUS_UNKNOWN_TRANSACTION);
}

struct NameCase {
  const char* label;
  const char* name;  // null: a null string
  binder_exception_t expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ServiceNameTest : public ServiceRegistryTest,
                        public ::testing::WithParamInterface<NameCase> {};

// The rows below keep only pointers from c_str(), so these strings live at namespace scope, where
// they last as long as the tests. One is exactly at the limit, the other one character over it.
const std::string kLongestName(kMaxServiceNameLength, 'n');
const std::string kTooLongName(kMaxServiceNameLength + 1, 'n');

TEST_P(ServiceNameTest, AcceptsOnlyShortPrintableNames) {
  const NameCase& c = GetParam();
  ndk::SpAIBinder service = newService();
  EXPECT_EQ(addAs(mOwner, service, c.name), c.expected);
  bool accepted = c.expected == EX_NONE;
  // service is not null, so for a refused name the lookup has to give something else for the two
  // to differ, null included.
  EXPECT_EQ(checkAs(mOwner, c.name).get() == service.get(), accepted);
  // Each test starts with a registry of its own, so an accepted name is the only one listed.
  EXPECT_EQ(listServices(kDumpPriorityAll).size(), accepted ? 1u : 0u);
}

// The refused bytes lie on both sides of printable ASCII: a tab is 0x09, below the space at 0x20,
// and Delete is 0x7f, just above '~' at 0x7e. The last row ends in a letter that UTF-8 writes as
// two bytes, both above 0x7f.
INSTANTIATE_TEST_SUITE_P(
    Names, ServiceNameTest,
    ::testing::Values(NameCase{"Longest", kLongestName.c_str(), EX_NONE},
                      NameCase{"Punctuated", "vendor.mesk.wifi-sta/default@2", EX_NONE},
                      NameCase{"Empty", "", EX_ILLEGAL_ARGUMENT},
                      NameCase{"Null", nullptr, EX_ILLEGAL_ARGUMENT},
                      NameCase{"TooLong", kTooLongName.c_str(), EX_ILLEGAL_ARGUMENT},
                      NameCase{"ControlByte", "wifi\tsta", EX_ILLEGAL_ARGUMENT},
                      NameCase{"Delete", "wifi\x7fsta", EX_ILLEGAL_ARGUMENT},
                      NameCase{"NotAscii", "wifi.caf\xc3\xa9", EX_ILLEGAL_ARGUMENT}),
    [](const auto& info) { return std::string(info.param.label); });

// A registry whose getService would wait far longer than any test runs: a
// waiter that returns did so because the name appeared.
class WaitingRegistryTest : public ServiceRegistryTest {
 protected:
  std::chrono::milliseconds getServiceWait() const override { return 24h; }
};

TEST_F(WaitingRegistryTest, GetServiceWakesWhenTheNameIsAdded) {
  AIBinder* got = nullptr;
  // Bindings are per thread, so the waiter enters the client itself while the test thread moves
  // between other processes.
  std::thread waiter([&] {
    enter(mClient);
    got = AServiceManager_getService("late.service");
  });
  // The name may be added only once the registry counts the waiter. Added earlier, it would be
  // found at once and the wake-up would not be tested.
  ASSERT_TRUE(eventually([&] { return waitingGetServiceCountForTesting(mRegistry.get()) == 1; }));

  // The registry answers others while one request waits.
  EXPECT_EQ(checkAs(mOwner, "late.service").get(), nullptr);
  ndk::SpAIBinder service = newService();
  EXPECT_EQ(addAs(mOwner, service, "late.service"), EX_NONE);
  // Also makes it correct to read got below: the waiter's write to it happens before join()
  // returns.
  waiter.join();

  ndk::SpAIBinder received(got);
  ASSERT_NE(received.get(), nullptr);
  EXPECT_EQ(AIBinder_ping(received.get()), STATUS_OK);
  // An answered request must no longer be counted as waiting.
  EXPECT_EQ(waitingGetServiceCountForTesting(mRegistry.get()), 0u);
}

class ShortWaitRegistryTest : public ServiceRegistryTest {
 protected:
  // Short enough for the test to sit through the whole wait.
  std::chrono::milliseconds getServiceWait() const override { return 10ms; }
};

TEST_F(ShortWaitRegistryTest, GetServiceGivesUpOnAnAbsentName) {
  enter(mClient);
  EXPECT_EQ(AServiceManager_getService("absent.service"), nullptr);
  // A request that timed out has to be taken off the count just like one that was answered.
  EXPECT_EQ(waitingGetServiceCountForTesting(mRegistry.get()), 0u);
}

TEST_F(ServiceRegistryTest, WaitForServiceGivesUpOnARefusedName) {
  enter(mClient);
  // waitForService normally blocks until the name appears. An empty name can never be registered,
  // so it has to return null instead of waiting on.
  EXPECT_EQ(AServiceManager_waitForService(""), nullptr);
}

// A device has one context manager, and SetUp has already made the registry that one, so a second
// host is turned away even from a process of its own.
TEST_F(ServiceRegistryTest, SecondContextManagerIsRefused) {
  enterNewProcess(kOtherUid);
  ndk::SpAIBinder rival = newServiceRegistry();
  EXPECT_EQ(hostServiceRegistry(rival, 1), STATUS_ALREADY_EXISTS);
}

// Without a registry every call ends at once, saying why.
class NoRegistryTest : public InMemoryDeviceTest {
 protected:
  void expectNoServiceManager() {
    ndk::SpAIBinder service = newService();
    struct Call {
      const char* label;
      std::function<bool()> failed;
    };
    // Adding reports STATUS_NO_INIT in its result; the three lookups can return only null, so
    // their reason shows just in the message on standard error.
    const Call calls[] = {
        {"add", [&] { return AServiceManager_addService(service.get(), "x") == STATUS_NO_INIT; }},
        {"check", [] { return AServiceManager_checkService("x") == nullptr; }},
        {"get", [] { return AServiceManager_getService("x") == nullptr; }},
        {"wait", [] { return AServiceManager_waitForService("x") == nullptr; }},
    };
    for (const Call& call : calls) {
      // Captured anew for each call, so that a message from an earlier one cannot satisfy the
      // check.
      testing::internal::CaptureStderr();
      EXPECT_TRUE(call.failed()) << call.label;
      std::string complaint = testing::internal::GetCapturedStderr();
      EXPECT_NE(complaint.find("no service manager is running"), std::string::npos)
          << call.label << ": " << complaint;
    }
  }
};

TEST_F(NoRegistryTest, InMemoryDeviceWithoutContextManager) {
  enterNewProcess(kOwnerUid);
  expectNoServiceManager();
}

TEST_F(NoRegistryTest, NoDriverAtAll) {
  const char* device = std::getenv("BINDER_DEVICE");
  // An empty BINDER_DEVICE counts as unset. The test is skipped if the device exists, since a
  // service manager might then answer.
  if (access(device != nullptr && device[0] != '\0' ? device : "/dev/binder", F_OK) == 0) {
    GTEST_SKIP() << "this machine has a binder driver";
  }
  // With no process bound, the calls are not made on behalf of the fixture's in-memory device.
  ABinderMemoryProcess_bindThread(nullptr);
  expectNoServiceManager();
}

}  // namespace
}  // namespace servicemanager

// Notifications of registrations and the waiting built on them, seen from
// clients on an in-memory device: AServiceManager_registerForServiceNotifications,
// AServiceManager_getService and AServiceManager_waitForService.
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "registry_fixture.h"

namespace registry_test {
namespace {

// What a registration's callback was given, and on which thread.
class Notes {
 public:
  // Static, so that its address fits the C callback type. The cookie is the Notes handed over at
  // registration, which therefore has to outlive the registration.
  static void onRegister(const char* instance, AIBinder* registered, void* cookie) {
    static_cast<Notes*>(cookie)->note(instance, registered);
  }

  // Adds one entry to each of the four vectors under a single lock, so index i describes the same
  // call in all of them. Once count() has reached n, binder(), onBinderThread() and thread() can
  // be read for any index below n.
  void note(const char* instance, AIBinder* registered) {
    std::lock_guard<std::mutex> lock(mMutex);
    mNames.push_back(instance);
    // The SpAIBinder built on the next line adopts a reference instead of taking one. The callback
    // is only lent the binder, so without this its destructor would give back a reference that
    // Notes never held.
    AIBinder_incStrong(registered);
    mBinders.emplace_back(registered);
    // Must be asked here, during the callback: the answer depends on whether the current thread is
    // serving a transaction at this moment.
    mOnBinderThread.push_back(AIBinder_isHandlingTransaction());
    mThreads.push_back(std::this_thread::get_id());
  }

  size_t count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mNames.size();
  }
  // Returns a copy, so a test can index or compare the names without the lock while callbacks go
  // on adding to the original.
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mNames;
  }
  // The pointer is borrowed. It stays good as long as the Notes does, because entries are never
  // removed and each keeps a strong reference. An index not yet reached makes at() throw
  // std::out_of_range.
  AIBinder* binder(size_t i) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBinders.at(i).get();
  }
  bool onBinderThread(size_t i) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOnBinderThread.at(i);
  }
  std::thread::id thread(size_t i) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mThreads.at(i);
  }

 private:
  std::mutex mMutex;
  std::vector<std::string> mNames;
  std::vector<ndk::SpAIBinder> mBinders;
  std::vector<bool> mOnBinderThread;
  std::vector<std::thread::id> mThreads;
};

using Registration = std::unique_ptr<AServiceManager_NotificationRegistration,
                                     decltype(&AServiceManager_NotificationRegistration_delete)>;

// Registers for whichever process the calling thread is bound to, so call enter() first. A refused
// registration gives an empty pointer, for which unique_ptr does not run the deleter. Declare the
// Notes before the Registration: locals are destroyed in reverse order, so the registration is
// deleted while its cookie still exists.
Registration registerFor(const char* instance, Notes* notes) {
  return Registration(
      AServiceManager_registerForServiceNotifications(instance, Notes::onRegister, notes),
      AServiceManager_NotificationRegistration_delete);
}

// Adds only a suite name. RegistryTest::SetUp gives each test a device of its own, with mOwner as
// pid 100 and mClient as pid 101.
class NotificationTest : public RegistryTest {};

TEST_F(NotificationTest, TellsOfTheRegistrationInPlaceAndOfEveryLaterOne) {
  ndk::SpAIBinder first = newService();
  ASSERT_EQ(addAs(mOwner, first, "wifi.sta"), EX_NONE);

  Notes notes;
  // addAs left this thread bound to mOwner. The registration has to come from the client, or the
  // binder noted below would be local instead of a proxy.
  enter(mClient);
  Registration registration = registerFor("wifi.sta", &notes);
  ASSERT_NE(registration, nullptr);
  // The callback runs on another thread, so its arrival has to be waited for. The service was
  // added before the registration, so this first note tells of a name already held.
  ASSERT_TRUE(eventually([&] { return notes.count() == 1; }));
  EXPECT_EQ(notes.names()[0], "wifi.sta");
  EXPECT_TRUE(AIBinder_isRemote(notes.binder(0)));
  EXPECT_EQ(AIBinder_ping(notes.binder(0)), STATUS_OK);
  // On one of the client's binder threads, serving the registry's one-way call.
  EXPECT_TRUE(notes.onBinderThread(0));
  // The test thread made the registration but does not run the callback, so a callback may not
  // count on thread-local state of the registering thread.
  EXPECT_NE(notes.thread(0), std::this_thread::get_id());

  ndk::SpAIBinder second = newService();
  ASSERT_EQ(addAs(mOwner, second, "wifi.sta"), EX_NONE);
  // A different name, added between the registration and the check, must not be noted: of the two
  // adds here only wifi.sta may raise the count, from 1 to 2.
  ASSERT_EQ(addAs(mOwner, newService(), "wifi.p2p"), EX_NONE);
  ASSERT_TRUE(eventually([&] { return notes.count() == 2; }));
  // Notes still holds the first proxy, so its address cannot have been reused and different
  // pointers do mean different binders.
  EXPECT_NE(notes.binder(1), notes.binder(0));

  // Once deleted, nothing more arrives.
  registration.reset();
  // The addAs calls above left the thread bound to mOwner when the registration was deleted; the
  // registry is expected to get exactly one unregister request all the same.
  EXPECT_EQ(mRequests.of(protocol::kUnregisterForNotifications), 1);
  ASSERT_EQ(addAs(mOwner, newService(), "wifi.sta"), EX_NONE);
  EXPECT_EQ(notes.count(), 2u);
  EXPECT_EQ(notes.names(), (std::vector<std::string>{"wifi.sta", "wifi.sta"}));
}

// The opposite order to the test before: nobody holds the name when the client registers, so the
// one note can only come from the later add.
TEST_F(NotificationTest, TellsOfAFirstRegistrationLater) {
  Notes notes;
  enter(mClient);
  Registration registration = registerFor("late.service", &notes);
  ASSERT_NE(registration, nullptr);
  ndk::SpAIBinder service = newService();
  ASSERT_EQ(addAs(mOwner, service, "late.service"), EX_NONE);
  ASSERT_TRUE(eventually([&] { return notes.count() == 1; }));
  EXPECT_EQ(AIBinder_ping(notes.binder(0)), STATUS_OK);
}

TEST_F(NotificationTest, TellsOfTheRegistryItself) {
  Notes notes;
  enter(mClient);
  Registration registration = registerFor("manager", &notes);
  ASSERT_TRUE(eventually([&] { return notes.count() == 1; }));
  // A proxy takes a class only if the remote object's interface descriptor matches it, so success
  // shows that the binder handed over is the registry itself. No add was needed, as the registry
  // holds this name from the start.
  EXPECT_TRUE(AIBinder_associateClass(notes.binder(0), registryClass()));
}

// Registers and adds from the registry's own process, which delivers the note without a binder
// thread.
TEST_F(NotificationTest, RunsInTheRegistrysOwnProcessOnTheAddingThread) {
  Notes notes;
  enter(mManager);
  Registration registration = registerFor("local.service", &notes);
  ASSERT_NE(registration, nullptr);
  ASSERT_EQ(addAs(mManager, newService(), "local.service"), EX_NONE);
  // Checked without eventually(): the callback is expected to have run by the time addAs returns,
  // so any delay in delivery would fail here.
  EXPECT_EQ(notes.count(), 1u);
}

TEST_F(NotificationTest, CanBeDeletedFromItsOwnCallback) {
  struct SelfDeleting {
    AServiceManager_NotificationRegistration* registration = nullptr;
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
  } state;
  // Held until the registration pointer is stored. The callback takes the same mutex before it
  // reads that pointer, so it cannot see it null or half published.
  std::unique_lock<std::mutex> lock(state.mutex);
  enter(mClient);
  state.registration = AServiceManager_registerForServiceNotifications(
      "self.delete",
      [](const char*, AIBinder*, void* cookie) {
        auto* s = static_cast<SelfDeleting*>(cookie);
        std::lock_guard<std::mutex> guard(s->mutex);
        // Deletes the registration whose callback is running, with the mutex held. A delete that
        // waited for running callbacks to finish would wait for itself here, and the test would
        // time out.
        AServiceManager_NotificationRegistration_delete(s->registration);
        ++s->calls;
        // Notified under the mutex: the waiting test needs that mutex to return, so it cannot
        // leave and destroy state, which lives on its stack, while this call still uses it.
        s->done.notify_all();
      },
      &state);
  ASSERT_NE(state.registration, nullptr);
  // Let go before the add, since the callback has to take the mutex while the test thread may
  // still be inside addAs.
  lock.unlock();
  ASSERT_EQ(addAs(mOwner, newService(), "self.delete"), EX_NONE);
  lock.lock();
  // The predicate is tested before sleeping, so a callback that ran before the lock was taken
  // again is not missed. Ten seconds bounds the wait if it never comes.
  EXPECT_TRUE(state.done.wait_for(lock, std::chrono::seconds(10), [&] { return state.calls > 0; }));
  EXPECT_EQ(state.calls, 1);
}

TEST_F(NotificationTest, ForgetsACallbackWhoseProcessDied) {
  // Taken before the doomed process exists, so the later comparison covers whatever that process
  // and its registration added.
  const size_t refsBefore = deviceRefs();
  Notes notes;
  ABinderMemoryProcess* doomed = enterNewProcess(kOtherUid);
  // Kept as a raw pointer because the moment of deletion is part of the test: after the kill, and
  // with the thread bound to the dead process again.
  AServiceManager_NotificationRegistration* registration =
      AServiceManager_registerForServiceNotifications("watched.service", Notes::onRegister, &notes);
  ASSERT_NE(registration, nullptr);
  ABinderMemoryProcess_kill(doomed);
  // The registry let go of the dead process's callback: the device holds what it held before.
  EXPECT_TRUE(eventually([&] { return deviceRefs() == refsBefore; }))
      << deviceRefs() << " references, " << refsBefore << " before";
  // A registration of the name now goes nowhere, and the registry still serves.
  ASSERT_EQ(addAs(mOwner, newService(), "watched.service"), EX_NONE);
  EXPECT_NE(checkAs(mClient, "watched.service").get(), nullptr);
  // Deleting it once its process is dead is quiet and harmless.
  enter(doomed);
  AServiceManager_NotificationRegistration_delete(registration);
  EXPECT_EQ(notes.count(), 0u);
}

// A one-way registerForNotifications from `process`, its callback `callback`.
void registerOneWay(ABinderMemoryProcess* process, const char* name, AIBinder* callback) {
  // Binds the thread and leaves it bound. The ASSERT macros return from this function only, so a
  // caller goes on after a failure here.
  ABinderMemoryProcess_bindThread(process);
  ndk::SpAIBinder registry(AServiceManager_checkService(protocol::kRegistryName));
  ASSERT_NE(registry.get(), nullptr);
  // The proxy needs a class before AIBinder_prepareTransaction, which writes that class's
  // interface token at the head of the request.
  ASSERT_TRUE(AIBinder_associateClass(registry.get(), registryClass()));
  AParcel* request = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(registry.get(), &request), STATUS_OK);
  // Name first, then callback: the order in which the registry reads them.
  writeString(request, name);
  AParcel_writeStrongBinder(request, callback);
  AParcel* reply = nullptr;
  // For a one-way call STATUS_OK says only that the request was sent, not that the registry
  // accepted it. The call takes over the request parcel, so only the reply is left to delete.
  EXPECT_EQ(AIBinder_transact(registry.get(), protocol::kRegisterForNotifications, &request, &reply,
                              FLAG_ONEWAY),
            STATUS_OK);
  AParcel_delete(reply);
}

// A global, because the callback binders are made without user data and their handler has no other
// place to count. Atomic, because binder threads raise it while the test thread reads it.
std::atomic<int> gOneWayRegistrations{0};
binder_status_t countRegistration(AIBinder*, transaction_code_t code, const AParcel*, AParcel*) {
  if (code == protocol::kOnRegistration) ++gOneWayRegistrations;
  return STATUS_OK;
}

// The registry never asks a callback's process what it is: asking one that
// never answers would hold a registry thread, and behind a one-way request
// every one-way request that follows it.
TEST_F(NotificationTest, ACallbackWhoseProcessNeverAnswersHoldsNothing) {
  static const AIBinder_Class* clazz = AIBinder_Class_define(
      protocol::kCallbackDescriptor, internal::onCreate, internal::onDestroy, countRegistration);
  // The name is held before either callback is registered, so the registry has something to send
  // to each of them at once.
  ASSERT_EQ(addAs(mOwner, newService(), "present.service"), EX_NONE);
  // A process with no thread pool: nothing it is sent is ever read.
  ABinderMemoryProcess* silent = enterNewProcess(kOtherUid, /*startThreadPool=*/false);
  ndk::SpAIBinder unheard(AIBinder_new(clazz, nullptr));
  registerOneWay(silent, "present.service", unheard.get());

  // Set to zero before the second registration. The silent process runs no handler, so the single
  // count awaited below can only come from mClient's callback.
  gOneWayRegistrations = 0;
  ndk::SpAIBinder heard(AIBinder_new(clazz, nullptr));
  registerOneWay(mClient, "present.service", heard.get());
  // One-way calls to one binder are handled one after another, so this callback is reached only if
  // the registry has finished with the silent process's request. The two-way checkService after it
  // shows that ordinary requests are answered too.
  EXPECT_TRUE(eventually([] { return gOneWayRegistrations.load() == 1; }));
  EXPECT_NE(checkAs(mClient, "present.service").get(), nullptr);
}

struct BadRegistration {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* label;
  const char* instance;
  // False passes a null function pointer; the cookie is passed in both cases.
  bool withCallback;
  // A part of what must appear on stderr. It may be written by the client library or, for a name
  // the registry itself refuses, by the registry.
  const char* logged;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(const BadRegistration& c, std::ostream* os) { *os << c.label; }

class BadRegistrationTest : public RegistryTest,
                            public ::testing::WithParamInterface<BadRegistration> {};

TEST_P(BadRegistrationTest, RefusesAndChangesNothing) {
  const BadRegistration& c = GetParam();
  const size_t refsBefore = deviceRefs();
  Notes notes;
  enter(mClient);
  testing::internal::CaptureStderr();
  AServiceManager_NotificationRegistration* registration =
      AServiceManager_registerForServiceNotifications(
          c.instance, c.withCallback ? Notes::onRegister : nullptr, &notes);
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(registration, nullptr);
  EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
  // Awaited rather than compared once, because references taken for a refused request may be given
  // back a little later on another thread.
  EXPECT_TRUE(eventually([&] { return deviceRefs() == refsBefore; }));
  // What a caller would pass on after a refusal: deleting null must do nothing.
  AServiceManager_NotificationRegistration_delete(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BadRegistrationTest,
    ::testing::Values(
        BadRegistration{"NullInstance", nullptr, true,
                        "AServiceManager_registerForServiceNotifications: the instance is null"},
        BadRegistration{"NullCallback", "a.service", false,
                        "AServiceManager_registerForServiceNotifications: the callback is null"},
        BadRegistration{"EmptyInstance", "", true,
                        "AServiceManager_registerForServiceNotifications(\"\"): "
                        "Status(-3, EX_ILLEGAL_ARGUMENT): 'the name is empty'"},
        BadRegistration{"InvalidInstance", "a service", true,
                        "servicemanager: registerForNotifications(\"a service\") from pid 101"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(NotificationTest, SaysWhenNoThreadPoolCanReceiveThem) {
  Notes notes;
  enterNewProcess(kOtherUid, /*startThreadPool=*/false);
  testing::internal::CaptureStderr();
  Registration registration = registerFor("a.service", &notes);
  std::string logged = testing::internal::GetCapturedStderr();
  // The missing thread pool brings a warning, not a refusal, because a process may start its pool
  // after it registers.
  EXPECT_NE(registration, nullptr);
  EXPECT_NE(logged.find("start its thread pool (ABinderProcess_startThreadPool)"),
            std::string::npos)
      << logged;
}

// Many clients wait at once: the registry holds none of their requests, and
// each client waits for its notification instead of asking again.
TEST_F(NotificationTest, WaitForServiceWaitsInTheClientForANotification) {
  constexpr int kClients = 8;
  constexpr int kThreadsEach = 8;
  std::vector<ABinderMemoryProcess*> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(enterNewProcess(kOtherUid));
  // Drops what was counted so far, so the totals below are those of the waiters and of the test's
  // own calls.
  mRequests.reset();
  std::vector<std::thread> waiters;
  std::atomic<int> found{0};
  for (int i = 0; i < kClients * kThreadsEach; ++i) {
    // The index is captured by value, since the loop changes it while the thread starts. Waiter 10
    // acts for clients[10 % 8], which is clients[2].
    waiters.emplace_back([&, i] {
      // The binding belongs to a thread, so each waiter has to make its own; the test thread's
      // does not carry over.
      enter(clients[i % kClients]);
      ndk::SpAIBinder service(AServiceManager_waitForService("late.service"));
      if (service.get() != nullptr && AIBinder_ping(service.get()) == STATUS_OK) ++found;
    });
  }
  // Reaching 8 * 8 = 64 requests shows that threads of one process do not share a registration,
  // and that all of them are waiting before the name is added.
  EXPECT_TRUE(eventually([&] {
    return mRequests.of(protocol::kRegisterForNotifications) == kClients * kThreadsEach;
  }));
  // The registry still answers everyone else at once.
  EXPECT_EQ(checkAs(mOwner, "late.service").get(), nullptr);
  // EXPECT rather than ASSERT: returning before the joins would destroy joinable threads, which
  // ends the whole program.
  EXPECT_EQ(addAs(mOwner, newService(), "late.service"), EX_NONE);
  for (std::thread& waiter : waiters) waiter.join();

  EXPECT_EQ(found, kClients * kThreadsEach);
  // One look-up each (and the test's own), no getService, and no polling.
  EXPECT_EQ(mRequests.of(protocol::kCheckService), kClients * kThreadsEach + 1);
  EXPECT_EQ(mRequests.of(protocol::kGetService), 0);
  // Each waiter takes its registration back before it returns, so by the joins the registry holds
  // none of the 64.
  EXPECT_EQ(mRequests.of(protocol::kUnregisterForNotifications), kClients * kThreadsEach);
}

TEST_F(NotificationTest, GetServiceWaitsAboutASecondInTheClient) {
  enter(mClient);
  mRequests.reset();
  // Nobody adds the name, so the call runs through its whole wait and returns null, leaving no
  // reference to release.
  EXPECT_EQ(AServiceManager_getService("absent.service"), nullptr);
  // It looked once and waited for a notification, holding no registry thread.
  EXPECT_EQ(mRequests.of(protocol::kGetService), 0);
  EXPECT_EQ(mRequests.of(protocol::kCheckService), 1);
  EXPECT_EQ(mRequests.of(protocol::kRegisterForNotifications), 1);
  EXPECT_EQ(mRequests.of(protocol::kUnregisterForNotifications), 1);
}

TEST_F(NotificationTest, GetServiceGetsANameRegisteredWhileItWaits) {
  ndk::SpAIBinder got;
  std::thread waiter([&] {
    enter(mClient);
    // set() takes over the reference returned. The test thread reads got only after join(), so it
    // needs no lock.
    got.set(AServiceManager_getService("soon.service"));
  });
  // Seeing this request shows that the first look-up failed and the wait has begun, so the add
  // that follows has to end the wait rather than be found by the look-up.
  EXPECT_TRUE(eventually([&] { return mRequests.of(protocol::kRegisterForNotifications) == 1; }));
  EXPECT_EQ(addAs(mOwner, newService(), "soon.service"), EX_NONE);
  waiter.join();
  ASSERT_NE(got.get(), nullptr);
  EXPECT_EQ(AIBinder_ping(got.get()), STATUS_OK);
}

// Without a thread pool no notification can arrive: the wait looks the name
// up from time to time instead.
TEST_F(NotificationTest, WaitForServiceWithoutAThreadPoolLooksAgain) {
  ABinderMemoryProcess* poolless = enterNewProcess(kOtherUid, /*startThreadPool=*/false);
  mRequests.reset();
  ndk::SpAIBinder got;
  std::thread waiter([&] {
    enter(poolless);
    got.set(AServiceManager_waitForService("late.service"));
  });
  // A second look-up can only come from the wait going round again, so the name is added after
  // polling has been seen.
  EXPECT_TRUE(eventually([&] { return mRequests.of(protocol::kCheckService) >= 2; }));
  EXPECT_EQ(addAs(mOwner, newService(), "late.service"), EX_NONE);
  waiter.join();
  EXPECT_NE(got.get(), nullptr);
  // The client does not even ask for a notification it could not receive.
  EXPECT_EQ(mRequests.of(protocol::kRegisterForNotifications), 0);
}

TEST_F(NotificationTest, WaitForServiceEndsWhenTheRegistryDies) {
  // Starts as a real binder, so the null expected at the end shows that the call returned and its
  // result was stored.
  ndk::SpAIBinder got = newService();
  std::thread waiter([&] {
    enter(mClient);
    got.set(AServiceManager_waitForService("never.service"));
  });
  EXPECT_TRUE(eventually([&] { return mRequests.of(protocol::kRegisterForNotifications) == 1; }));
  // Capture begins before the kill and ends after the join, so the waiter's complaint falls inside
  // it whenever it is written.
  testing::internal::CaptureStderr();
  ABinderMemoryProcess_kill(mManager);
  waiter.join();
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got.get(), nullptr);
  // The registry saw the request, but may die before its answer reaches the
  // waiter, which then hears of no registry rather than of its death.
  const bool toldDeath = logged.find(
                             "AServiceManager_waitForService(\"never.service\"): the "
                             "service manager or this process died") != std::string::npos;
  const bool toldNone = logged.find(
                            "AServiceManager_waitForService(\"never.service\"): no "
                            "service manager is running") != std::string::npos;
  EXPECT_TRUE(toldDeath || toldNone) << logged;
}

// A context manager that knows the first four codes only, as older or
// third-party registries do: it refuses notifications.
class OldRegistryTest : public ::testing::Test {
 protected:
  static binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel*,
                                    AParcel* out) {
    auto* self = static_cast<OldRegistryTest*>(AIBinder_getUserData(binder));
    // Refusing the notification request with this status is what drives the client to look again.
    if (code != protocol::kCheckService) return STATUS_UNKNOWN_TRANSACTION;
    ++self->mChecks;
    AParcel_writeStatusHeader(out, ndk::ScopedAStatus::ok().get());
    // Null for the first three look-ups, the service from the fourth on. The name is not read, so
    // any name gets the same answer.
    return AParcel_writeStrongBinder(out, self->mChecks > 3 ? self->mService.get() : nullptr);
  }

  void SetUp() override {
    // The class's onCreate hands its argument through, so the fixture passed to AIBinder_new
    // becomes the user data that onTransact reads. onDestroy does nothing, as the binder does not
    // own the fixture.
    static const AIBinder_Class* clazz = AIBinder_Class_define(
        protocol::kDescriptor, [](void* args) { return args; }, [](void*) {}, onTransact);
    using binder_host::MemoryEnvironment;
    // Made without the embedded service manager, so that this test's own binder can take the
    // context manager's place.
    mEnvironment = std::make_unique<MemoryEnvironment>(MemoryEnvironment::ServiceManager::kNone);
    MemoryEnvironment::bind(mEnvironment->newProcess(kManagerPid, kManagerUid));
    // Made while the thread acts for the registry's process, before it is bound to the client at
    // the end of SetUp.
    mService = newService();
    ndk::SpAIBinder registry(AIBinder_new(clazz, this));
    ASSERT_EQ(ABinderProcess_becomeContextManager(registry.get()), STATUS_OK);
    ABinderProcess_startThreadPool();
    MemoryEnvironment::bind(mEnvironment->startProcess(100, kOwnerUid));
  }

  // mEnvironment is declared first and would be destroyed last, after the service and the counter
  // that onTransact uses, so it is dropped here by hand.
  void TearDown() override { mEnvironment.reset(); }

  std::unique_ptr<binder_host::MemoryEnvironment> mEnvironment;
  ndk::SpAIBinder mService;
  std::atomic<int> mChecks{0};
};

TEST_F(OldRegistryTest, WaitForServiceFallsBackToLookingAgain) {
  ndk::SpAIBinder got(AServiceManager_waitForService("late.service"));
  ASSERT_NE(got.get(), nullptr);
  EXPECT_EQ(AIBinder_ping(got.get()), STATUS_OK);
  // Three look-ups answered with null and a fourth with the service.
  EXPECT_EQ(mChecks, 4);
}

TEST_F(OldRegistryTest, RegistrationIsRefusedAndSaysWhy) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(AServiceManager_registerForServiceNotifications(
                "a.service", [](const char*, AIBinder*, void*) {}, nullptr),
            nullptr);
  std::string logged = testing::internal::GetCapturedStderr();
  // Here the refusal reaches the caller as null with a log line, whereas waitForService hides it
  // by looking again.
  EXPECT_NE(logged.find("the service manager failed the request"), std::string::npos) << logged;
}

}  // namespace
}  // namespace registry_test

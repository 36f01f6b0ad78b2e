// The service manager's notifications across processes: the registry (its own process) tells the
// client of registrations the service's process makes, and AServiceManager_waitForService waits on
// them, on both drivers.
#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "patience.h"

namespace mesk_e2e {
namespace {

// What a registration's callback was given, and whether it ran serving a transaction.
class Registrations {
 public:
  static void onRegister(const char* instance, AIBinder* registered, void* cookie) {
    auto* self = static_cast<Registrations*>(cookie);
    AIBinder_incStrong(registered);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mSeen.push_back(
        {instance, ndk::SpAIBinder(registered), AIBinder_isHandlingTransaction()});
  }

  struct Seen {
    std::string name;
    ndk::SpAIBinder binder;
    bool onBinderThread;
  };

  size_t count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSeen.size();
  }
  Seen at(size_t i) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSeen.at(i);
  }

 private:
  std::mutex mMutex;
  std::vector<Seen> mSeen;
};

using Registration = std::unique_ptr<AServiceManager_NotificationRegistration,
                                     decltype(&AServiceManager_NotificationRegistration_delete)>;

Registration registerFor(const std::string& name, Registrations* registrations) {
  return Registration(AServiceManager_registerForServiceNotifications(
                          name.c_str(), Registrations::onRegister, registrations),
                      AServiceManager_NotificationRegistration_delete);
}

class NotificationsTest : public EndToEndTest {};

TEST_F(NotificationsTest, ToldAtOnceOfAServiceInPlace) {
  Registrations registrations;
  Registration registration = registerFor(env->names().sta, &registrations);
  ASSERT_NE(registration, nullptr);
  ASSERT_TRUE(eventually([&] { return registrations.count() == 1; }));
  Registrations::Seen seen = registrations.at(0);
  EXPECT_EQ(seen.name, env->names().sta);
  // The same handle as the looked-up service, so the same proxy.
  EXPECT_EQ(seen.binder.get(), sta->asBinder().get());
  EXPECT_TRUE(seen.onBinderThread);
}

TEST_F(NotificationsTest, ToldOfALaterRegistrationByTheServiceProcess) {
  const std::string late = env->names().sta + ".late";
  Registrations registrations;
  Registration registration = registerFor(late, &registrations);
  ASSERT_NE(registration, nullptr);
  ndk::SpAIBinder waited;
  std::thread waiter([&] {
    env->enterClient();
    waited.set(AServiceManager_waitForService(late.c_str()));
    env->leaveClient();
  });

  EXPECT_EQ(intCommand("publish", late), EX_NONE);
  waiter.join();
  ASSERT_NE(waited.get(), nullptr);
  EXPECT_EQ(AIBinder_ping(waited.get()), STATUS_OK);
  ASSERT_TRUE(eventually([&] { return registrations.count() == 1; }));
  EXPECT_EQ(registrations.at(0).name, late);
  EXPECT_EQ(registrations.at(0).binder.get(), waited.get());
  EXPECT_EQ(registrations.count(), 1u);
}

TEST_F(NotificationsTest, NothingOnceTheRegistrationIsDeleted) {
  const std::string name = env->names().sta + ".unwatched";
  Registrations registrations;
  registerFor(name, &registrations).reset();
  EXPECT_EQ(intCommand("publish", name), EX_NONE);
  // Published and seen by another registration: a notification for the deleted one would have
  // been sent before this one's.
  Registrations later;
  Registration registration = registerFor(name, &later);
  ASSERT_TRUE(eventually([&] { return later.count() == 1; }));
  EXPECT_EQ(registrations.count(), 0u);
}

}  // namespace
}  // namespace mesk_e2e

// What every interface of the package does the same way: turning binders into interface objects
// and back, the process-wide default, the default implementation's and the stub's own answers,
// and the stub's binder.
#include <android/binder_ibinder.h>
#include <binder_testing.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interface_families.h"
#include "scripted_remote.h"
#include "test_parcels.h"

namespace mesk_test {
namespace {

// Each typed test runs once per interface and takes its interface, proxy, default and
// implementation types from the fixture. The tests move objects through binders and parcels and
// compare pointers, which tells a local implementation handed back as itself from a newly made
// proxy. The process-wide default is the one piece of interface state they share, and the fixture
// empties it after each test. Armed parcel failures are not covered by that, so the test that uses
// one clears it itself.
template <typename F>
class ObjectModelTest : public ::testing::Test {
 protected:
  using Interface = typename F::Interface;
  using Proxy = typename F::Proxy;
  using Default = typename F::Default;
  using Implementation = typename F::Implementation;
  using Other = typename F::Other;

  // Assigned directly, since setDefaultImpl does not accept an empty pointer.
  void TearDown() override { Interface::default_impl = nullptr; }

  // Writes `instance` with the interface's own conversion and reads it back from the start.
  std::shared_ptr<Interface> throughParcel(const std::shared_ptr<Interface>& instance) {
    ndk::ScopedAParcel parcel(AParcel_create());
    EXPECT_EQ(Interface::writeToParcel(parcel.get(), instance), STATUS_OK);
    AParcel_setDataPosition(parcel.get(), 0);
    // Starts with an object in it, so an empty result proves that the read replaced the pointer
    // and did not just leave it alone.
    std::shared_ptr<Interface> read = ndk::SharedRefBase::make<Default>();
    EXPECT_EQ(Interface::readFromParcel(parcel.get(), &read), STATUS_OK);
    return read;
  }
};
TYPED_TEST_SUITE(ObjectModelTest, AllFamilies, FamilyName);

TYPED_TEST(ObjectModelTest, FromBinderOfNothingOrOfAnotherInterfaceIsEmpty) {
  using Interface = typename TestFixture::Interface;
  EXPECT_EQ(Interface::fromBinder(ndk::SpAIBinder()), nullptr);
  // This binder has a class, but that of another interface, while the scripted remote below
  // differs by its descriptor.
  auto other = ndk::SharedRefBase::make<typename TestFixture::Other>();
  EXPECT_EQ(Interface::fromBinder(other->asBinder()), nullptr);
  ScriptedRemote foreign("vendor.mesk.hardware.wifi.supplicant.INotOfThisPackage");
  EXPECT_EQ(Interface::fromBinder(foreign.binder()), nullptr);
}

TYPED_TEST(ObjectModelTest, FromBinderOfItsOwnStubIsTheImplementationItself) {
  using Interface = typename TestFixture::Interface;
  auto implementation = ndk::SharedRefBase::make<typename TestFixture::Implementation>();
  // The same pointer comes back, so calls within the process reach the object directly, with no
  // proxy and no parcel.
  EXPECT_EQ(Interface::fromBinder(implementation->asBinder()), implementation);
}

TYPED_TEST(ObjectModelTest, FromBinderOfTheSameDescriptorElsewhereGivesANewProxyEachTime) {
  using Interface = typename TestFixture::Interface;
  // The remote carries the right descriptor without being the library's own stub, which is what
  // makes fromBinder build a proxy.
  ScriptedRemote remote(Interface::descriptor);
  std::shared_ptr<Interface> first = Interface::fromBinder(remote.binder());
  std::shared_ptr<Interface> second = Interface::fromBinder(remote.binder());
  ASSERT_NE(std::dynamic_pointer_cast<typename TestFixture::Proxy>(first), nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<typename TestFixture::Proxy>(second), nullptr);
  // Proxies are not shared between calls, so anything one of them caches is unknown to the other,
  // although both wrap the same binder.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->asBinder(), remote.binder());
  EXPECT_EQ(second->asBinder(), remote.binder());
}

TYPED_TEST(ObjectModelTest, ParcelRoundTripKeepsTheObjectOrItsAbsence) {
  auto implementation = ndk::SharedRefBase::make<typename TestFixture::Implementation>();
  EXPECT_EQ(this->throughParcel(implementation), implementation);
  EXPECT_EQ(this->throughParcel(nullptr), nullptr);
  // A default implementation has no binder of its own, so it travels as a null binder.
  EXPECT_EQ(this->throughParcel(ndk::SharedRefBase::make<typename TestFixture::Default>()),
            nullptr);
}

TYPED_TEST(ObjectModelTest, ReadingABinderOfAnotherInterfaceSucceedsWithAnEmptyPointer) {
  using Interface = typename TestFixture::Interface;
  auto other = ndk::SharedRefBase::make<typename TestFixture::Other>();
  ndk::ScopedAParcel parcel =
      parcelWith([&](AParcel* p) { AParcel_writeStrongBinder(p, other->asBinder().get()); });
  std::shared_ptr<Interface> read = ndk::SharedRefBase::make<typename TestFixture::Default>();
  // A caller cannot tell a wrong interface from a null binder by the status; it has to check the
  // pointer.
  EXPECT_EQ(Interface::readFromParcel(parcel.get(), &read), STATUS_OK);
  EXPECT_EQ(read, nullptr);
}

TYPED_TEST(ObjectModelTest, AFailedReadLeavesThePointerAlone) {
  using Interface = typename TestFixture::Interface;
  ndk::ScopedAParcel empty(AParcel_create());
  // Kept apart from the pointer that is read into, so that the two can be compared after the
  // failure.
  const std::shared_ptr<Interface> before =
      ndk::SharedRefBase::make<typename TestFixture::Default>();
  std::shared_ptr<Interface> read = before;
  EXPECT_NE(Interface::readFromParcel(empty.get(), &read), STATUS_OK);
  EXPECT_EQ(read, before);
}

TYPED_TEST(ObjectModelTest, AWriteFailureOfTheBinderIsReturned) {
  using Interface = typename TestFixture::Interface;
  ndk::ScopedAParcel parcel(AParcel_create());
  // Armed only after the parcel exists and aimed at the one call that writes the binder.
  ASSERT_TRUE(ABinder_failNthCallForTesting("AParcel_writeStrongBinder", 1, STATUS_NO_MEMORY));
  EXPECT_EQ(Interface::writeToParcel(
                parcel.get(), ndk::SharedRefBase::make<typename TestFixture::Implementation>()),
            STATUS_NO_MEMORY);
  // The fixture's TearDown resets only the default, so the failure has to be cleared here.
  ABinder_clearFaultsForTesting();
}

TYPED_TEST(ObjectModelTest, SetDefaultImplReplacesButRefusesAnEmptyPointer) {
  using Interface = typename TestFixture::Interface;
  std::shared_ptr<Interface> a = ndk::SharedRefBase::make<typename TestFixture::Default>();
  std::shared_ptr<Interface> b = ndk::SharedRefBase::make<typename TestFixture::Default>();
  // Holds only because every earlier test left the default empty.
  EXPECT_EQ(Interface::getDefaultImpl(), nullptr);
  EXPECT_TRUE(Interface::setDefaultImpl(a));
  EXPECT_EQ(Interface::getDefaultImpl(), a);
  EXPECT_TRUE(Interface::setDefaultImpl(b));
  // The refusal also leaves the current default in place, as the next line shows: b is still
  // there.
  EXPECT_FALSE(Interface::setDefaultImpl(nullptr));
  EXPECT_EQ(Interface::getDefaultImpl(), b);
  // The getter returns a reference to the static member itself and not a copy, so its caller sees
  // later changes.
  EXPECT_EQ(&Interface::getDefaultImpl(), &Interface::default_impl);
}

TYPED_TEST(ObjectModelTest, TheDefaultImplementationAnswersVersionZeroAndNoHash) {
  auto fallback = ndk::SharedRefBase::make<typename TestFixture::Default>();
  // Both start with other values, so the 0 and the empty string below must have been written by
  // the calls.
  int32_t version = 7;
  std::string hash = "something";
  EXPECT_TRUE(fallback->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(fallback->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 0);
  EXPECT_EQ(hash, "");
  EXPECT_EQ(fallback->asBinder().get(), nullptr);
  EXPECT_FALSE(fallback->isRemote());
}

TYPED_TEST(ObjectModelTest, TheStubAnswersThePackageVersionAndHash) {
  auto implementation = ndk::SharedRefBase::make<typename TestFixture::Implementation>();
  int32_t version = 0;
  std::string hash;
  EXPECT_TRUE(implementation->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(implementation->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 2);
  EXPECT_EQ(version, TestFixture::Interface::version);
  EXPECT_EQ(hash, "a51c0e9f27b8d4603e1f95ca07d2b8e4f16c3a59");
  EXPECT_FALSE(implementation->isRemote());
}

TYPED_TEST(ObjectModelTest, TheStubsBinderIsStableAndKeepsTheImplementationAlive) {
  auto implementation = ndk::SharedRefBase::make<typename TestFixture::Implementation>();
  // Watches the object's lifetime without prolonging it.
  std::weak_ptr<typename TestFixture::Implementation> watch = implementation;
  ndk::SpAIBinder binder = implementation->asBinder();
  ASSERT_NE(binder.get(), nullptr);
  EXPECT_EQ(implementation->asBinder(), binder);
  EXPECT_FALSE(AIBinder_isRemote(binder.get()));
  EXPECT_EQ(AIBinder_getStabilityForTesting(binder.get()), 0x3f);
  // From here on only the binder keeps the implementation alive, as it must when a remote process
  // holds the last reference.
  implementation.reset();
  EXPECT_FALSE(watch.expired());
  // Dropping the last binder reference releases the implementation too, so the two do not keep
  // each other alive in a cycle.
  binder = ndk::SpAIBinder();
  EXPECT_TRUE(watch.expired());
}

TYPED_TEST(ObjectModelTest, AStubWhoseBinderWentMakesANewOne) {
  auto implementation = ndk::SharedRefBase::make<typename TestFixture::Implementation>();
  ndk::SpAIBinder first = implementation->asBinder();
  // A weak reference makes it possible to see whether the first binder is really gone without
  // holding it.
  ndk::ScopedAIBinder_Weak firstWeak(AIBinder_Weak_new(first.get()));
  first = ndk::SpAIBinder();
  // Without this check the next asBinder() could simply return the old binder and the test would
  // prove nothing.
  ASSERT_EQ(firstWeak.promote().get(), nullptr);
  ndk::SpAIBinder second = implementation->asBinder();
  ASSERT_NE(second.get(), nullptr);
  // The new binder still leads back to the same implementation object.
  EXPECT_EQ(TestFixture::Interface::fromBinder(second), implementation);
}

TYPED_TEST(ObjectModelTest, TheProxyStartsWithEmptyCaches) {
  ScriptedRemote remote(TestFixture::Interface::descriptor);
  auto proxy = ndk::SharedRefBase::make<typename TestFixture::Proxy>(remote.binder());
  // A new proxy holds -1 and "-1" until it has an answer to store; neither can be mistaken for the
  // package's real version 2 or its hash.
  EXPECT_EQ(proxy->cached_version.load(), -1);
  EXPECT_EQ(proxy->cached_hash, "-1");
  EXPECT_FALSE(proxy->isRemote());  // the scripted remote lives in this process
}

TEST(ObjectModelDumpTest, DumpReachesTheImplementationThroughItsBinder) {
  class Dumped : public StaIface {
   public:
    // Returns a status other than OK, so that the caller can see it came from this override and
    // not from a default that does nothing.
    binder_status_t dump(int /*fd*/, const char** args, uint32_t count) override {
      seenCount = count;
      // The first argument is read only when the count allows it and is copied into a string, so
      // the check does not depend on the argument array.
      firstArg = count > 0 ? args[0] : "";
      return STATUS_INVALID_OPERATION;
    }
    uint32_t seenCount = 0;
    std::string firstArg;
  };
  auto implementation = ndk::SharedRefBase::make<Dumped>();
  const char* args[] = {"--verbose"};
  EXPECT_EQ(AIBinder_dump(implementation->asBinder().get(), 2, args, 1), STATUS_INVALID_OPERATION);
  EXPECT_EQ(implementation->seenCount, 1u);
  EXPECT_EQ(implementation->firstArg, "--verbose");
}

}  // namespace
}  // namespace mesk_test

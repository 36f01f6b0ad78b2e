// The ndk helper classes: shared ownership of interface objects, owning
// handles, the stub and proxy bases and the parcel read allocators.
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Each destruction is counted in an int owned by the test, so that int must outlive the object. A
// count of exactly one shows that sharing neither leaked nor deleted it twice.
class Thing : public ndk::SharedRefBase {
 public:
  explicit Thing(int* destroyed) : mDestroyed(destroyed) {}
  ~Thing() override { ++*mDestroyed; }

 private:
  int* mDestroyed;
};

TEST(SharedRefBaseTest, MakeGivesSharedOwnershipAndRefFindsIt) {
  int destroyed = 0;
  std::shared_ptr<Thing> thing = ndk::SharedRefBase::make<Thing>(&destroyed);
  std::shared_ptr<Thing> again = thing->ref<Thing>();
  EXPECT_EQ(thing, again);
  EXPECT_EQ(thing.use_count(), 2);
  thing.reset();
  again.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(SharedRefBaseDeathTest, MisuseEndsTheProcessWithItsMessage) {
  // The statement runs in a child process, so the abort ends only the child. No shared pointer
  // ever took hold of this object, which the base notices when it is destroyed.
  EXPECT_DEATH(
      {
        int destroyed = 0;
        delete new Thing(&destroyed);
      },
      "SharedRefBase: no ref created during lifetime");
  // Here the destructor is called by hand while `owner` still holds a reference, so the weak
  // pointer in the base can still be locked. The expected text is a regular expression, hence the
  // escaped question mark.
  EXPECT_DEATH(
      {
        int destroyed = 0;
        std::shared_ptr<Thing> owner = ndk::SharedRefBase::make<Thing>(&destroyed);
        owner.get()->~Thing();
      },
      "SharedRefBase: destructed but still able to lock weak_ptr. Is this object "
      "double-owned\\?");
}

// A minimal interface over the helper bases.
class IPing : public ndk::ICInterface {
 public:
  // The local static defines the class once, on first use, and each later call returns that same
  // pointer.
  static AIBinder_Class* clazz() {
    static AIBinder_Class* c = [] {
      AIBinder_Class* defined =
          AIBinder_Class_define("test.IPing", ndk::ICInterface::ICInterfaceData::onCreate,
                                ndk::ICInterface::ICInterfaceData::onDestroy,
                                [](AIBinder*, transaction_code_t, const AParcel*,
                                   AParcel*) -> binder_status_t { return STATUS_OK; });
      AIBinder_Class_setOnDump(defined, ndk::ICInterface::ICInterfaceData::onDump);
      return defined;
    }();
    return c;
  }
};

class BnPing : public ndk::BnCInterface<IPing> {
 public:
  int dumps = 0;
  binder_status_t dump(int, const char**, uint32_t) override {
    ++dumps;
    return STATUS_OK;
  }

 protected:
  ndk::SpAIBinder createBinder() override {
    ++created;
    // The argument travels as a void pointer, so the cast fixes which address the class's onCreate
    // receives. The handle takes over the reference that AIBinder_new returns.
    return ndk::SpAIBinder(AIBinder_new(IPing::clazz(), static_cast<IPing*>(this)));
  }

 public:
  int created = 0;
};

TEST(BnCInterfaceTest, BinderIsMadeOnDemandAndKeptWeakly) {
  std::shared_ptr<BnPing> stub = ndk::SharedRefBase::make<BnPing>();
  ndk::SpAIBinder first = stub->asBinder();
  ndk::SpAIBinder second = stub->asBinder();
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(stub->created, 1);
  EXPECT_FALSE(stub->isRemote());
  EXPECT_EQ(ndk::ICInterface::asInterface(first.get()), stub) << "the binder holds the object";

  std::weak_ptr<BnPing> weakStub = stub;
  // From here the binder's user data alone owns the object. Dropping both handles destroys the
  // binder, and its onDestroy then lets the object go.
  stub.reset();
  EXPECT_FALSE(weakStub.expired()) << "a live binder keeps its object alive";
  first = ndk::SpAIBinder();
  second = ndk::SpAIBinder();
  EXPECT_TRUE(weakStub.expired());
}

TEST(BnCInterfaceTest, NewBinderAfterTheOldOneWent) {
  std::shared_ptr<BnPing> stub = ndk::SharedRefBase::make<BnPing>();
  // The temporary handle dies at the end of this statement and takes the binder with it, as the
  // stub keeps only a weak reference. `old` dangles and must not be dereferenced.
  AIBinder* old = stub->asBinder().get();
  (void)old;
  ndk::SpAIBinder again = stub->asBinder();
  EXPECT_EQ(stub->created, 2);
  // A null binder leads to no interface, so dump is not reached and `dumps` ends at 1 after the
  // next call.
  EXPECT_EQ(ndk::ICInterface::ICInterfaceData::onDump(nullptr, 1, nullptr, 0), STATUS_DEAD_OBJECT);
  EXPECT_EQ(ndk::ICInterface::ICInterfaceData::onDump(again.get(), 1, nullptr, 0), STATUS_OK);
  EXPECT_EQ(stub->dumps, 1);
}

TEST(SpAIBinderTest, CopiesAndMovesCountReferences) {
  std::shared_ptr<BnPing> stub = ndk::SharedRefBase::make<BnPing>();
  ndk::SpAIBinder a = stub->asBinder();
  EXPECT_EQ(AIBinder_debugGetRefCount(a.get()), 1);
  {
    ndk::SpAIBinder b = a;
    EXPECT_EQ(AIBinder_debugGetRefCount(a.get()), 2);
    ndk::SpAIBinder c = std::move(b);
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(AIBinder_debugGetRefCount(a.get()), 2);
    // Assigning a handle to the same binder gives up one reference and takes another, so the count
    // stays at 2.
    c = a;
    EXPECT_EQ(AIBinder_debugGetRefCount(a.get()), 2);
  }
  EXPECT_EQ(AIBinder_debugGetRefCount(a.get()), 1);
}

// The class callbacks are plain function pointers and can't capture, so onDestroy reaches the
// handle through this global.
ndk::SpAIBinder* gRacedHandle = nullptr;

TEST(SpAIBinderDeathTest, HandleChangedWhileReleasingIsARace) {
  // Setting null drops the last reference, which runs onDestroy in the middle of the release. That
  // callback overwrites the handle's own pointer, and the handle finds it changed.
  EXPECT_DEATH(
      {
        static AIBinder_Class* clazz = AIBinder_Class_define(
            "test.IRace", [](void*) -> void* { return nullptr; },
            [](void*) { *gRacedHandle->getR() = nullptr; },
            [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
              return STATUS_OK;
            });
        ndk::SpAIBinder handle(AIBinder_new(clazz, nullptr));
        gRacedHandle = &handle;
        handle.set(nullptr);
      },
      "Race detected.");
}

TEST(ScopedAStatusTest, Accessors) {
  EXPECT_TRUE(ndk::ScopedAStatus::ok().isOk());
  EXPECT_FALSE(ndk::ScopedAStatus().isOk());
  ndk::ScopedAStatus failed = ndk::ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT);
  EXPECT_FALSE(failed.isOk());
  EXPECT_EQ(failed.getExceptionCode(), EX_TRANSACTION_FAILED);
  EXPECT_EQ(failed.getStatus(), STATUS_DEAD_OBJECT);
  ndk::ScopedAStatus specific = ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(7, "why");
  EXPECT_EQ(specific.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(specific.getServiceSpecificError(), 7);
  EXPECT_STREQ(specific.getMessage(), "why");
  EXPECT_FALSE(specific.getDescription().empty());
}

TEST(AllocatorTest, StringAllocatorRefusesNullAndSizesForTheTerminator) {
  std::string text = "keep";
  char* buffer = nullptr;
  EXPECT_FALSE(ndk::AParcel_stdStringAllocator(&text, 0, &buffer));
  EXPECT_FALSE(ndk::AParcel_stdStringAllocator(&text, -1, &buffer));
  EXPECT_EQ(text, "keep");
  // The length includes the terminator, which std::string keeps by itself: 3 gives a size of 2. A
  // length of 0 has no room even for the terminator, and -1 means null.
  EXPECT_TRUE(ndk::AParcel_stdStringAllocator(&text, 3, &buffer));
  EXPECT_EQ(text.size(), 2u);
  EXPECT_EQ(buffer, text.data());
}

TEST(AllocatorTest, VectorAndArrayAllocators) {
  std::vector<int8_t> bytes = {1, 2, 3};
  int8_t* out = nullptr;
  EXPECT_FALSE(ndk::AParcel_stdVectorAllocator<int8_t>(&bytes, -1, &out));
  EXPECT_EQ(bytes.size(), 3u);
  EXPECT_TRUE(ndk::AParcel_stdVectorAllocator<int8_t>(&bytes, 5, &out));
  // Growing from 3 to 5 keeps the old elements and adds zeros.
  EXPECT_EQ(bytes, (std::vector<int8_t>{1, 2, 3, 0, 0}));

  std::array<int8_t, 6> fixed{};
  // A fixed array can't be resized, so only its exact length of 6 is accepted; even 0 is refused.
  for (int32_t length : {5, 7, -1, 0}) {
    EXPECT_FALSE((ndk::AParcel_stdArrayAllocator<int8_t, 6>(&fixed, length, &out))) << length;
  }
  EXPECT_TRUE((ndk::AParcel_stdArrayAllocator<int8_t, 6>(&fixed, 6, &out)));
  EXPECT_EQ(out, fixed.data());

  std::vector<std::string> strings = {"a", "b"};
  EXPECT_FALSE(ndk::AParcel_stdVectorExternalAllocator<std::string>(&strings, -1));
  EXPECT_TRUE(ndk::AParcel_stdVectorExternalAllocator<std::string>(&strings, 3));
  EXPECT_EQ(strings, (std::vector<std::string>{"a", "b", ""}));
}

}  // namespace

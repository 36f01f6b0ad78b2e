// Binder objects in received parcels, through an object registry of the
// test's own: handles become the registry's proxies, BINDER objects name only
// what the registry says is ours, and a proxy's stability is the first one
// received.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "binder.h"
#include "binder_ref.h"
#include "object_registry.h"
#include "parcel.h"
#include "parcel_test_util.h"

namespace {

using binder::internal::ObjectRegistry;
using binder::internal::ProxyBinder;
using binder::internal::Strong;
using binder::internal::Weak;

class FakeProxy final : public ProxyBinder {
 public:
  using ProxyBinder::ProxyBinder;
  binder_status_t transact(transaction_code_t, AParcel*, AParcel*, binder_flags_t) override {
    return STATUS_UNKNOWN_TRANSACTION;
  }
  bool associateClass(const AIBinder_Class*) override { return false; }
  bool isAlive() override { return true; }

 protected:
  void onLastStrongRef() override;
};

// One proxy per handle while it lives (the table holds weak references, as
// the proxies hold the registry); local binders are those it was told were
// published; released buffers are counted.
class FakeRegistry final : public ObjectRegistry,
                           public std::enable_shared_from_this<FakeRegistry> {
 public:
  Strong<AIBinder> localForObject(binder_uintptr_t ptr, binder_uintptr_t cookie) override {
    auto* binder = reinterpret_cast<AIBinder*>(cookie);
    if (ptr != cookie || mPublished.count(binder) == 0) return nullptr;
    return Strong<AIBinder>::tryFrom(binder);
  }

  Strong<AIBinder> proxyForHandle(uint32_t handle) override {
    ++lookups;
    Weak<FakeProxy>& entry = mProxies[handle];
    if (Strong<FakeProxy> live = entry.promote()) return live;
    Strong<FakeProxy> proxy(new FakeProxy(shared_from_this(), handle));
    entry = Weak<FakeProxy>(proxy.get());
    return proxy;
  }

  void releaseBuffer(const binder::internal::ReceivedBuffer&,
                     std::vector<Strong<AIBinder>>*) override {
    ++releasedBuffers;
  }

  void publish(AIBinder* binder) { mPublished.insert(binder); }

  void forget(FakeProxy* proxy) {
    auto it = mProxies.find(proxy->handle());
    if (it != mProxies.end() && it->second.get() == proxy) mProxies.erase(it);
  }

  int lookups = 0;
  int releasedBuffers = 0;

 private:
  std::map<uint32_t, Weak<FakeProxy>> mProxies;
  std::set<AIBinder*> mPublished;
};

void FakeProxy::onLastStrongRef() { static_cast<FakeRegistry&>(*registry()).forget(this); }

// A binder object and its stability word, as a driver delivers them.
class ReceivedObject {
 public:
  ReceivedObject(const flat_binder_object& object, int32_t stability)
      : mBytes(sizeof(object) + sizeof(stability)) {
    std::memcpy(mBytes.data(), &object, sizeof(object));
    std::memcpy(mBytes.data() + sizeof(object), &stability, sizeof(stability));
  }

  void deliverTo(AParcel* parcel, std::shared_ptr<ObjectRegistry> registry) {
    parcel->adoptReceived({mBytes.data(), mBytes.size(), mOffsets, 1, 0}, std::move(registry));
  }

 private:
  std::vector<uint8_t> mBytes;
  binder_size_t mOffsets[1] = {0};
};

flat_binder_object handleObject(uint32_t handle) {
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_HANDLE;
  object.handle = handle;
  return object;
}

flat_binder_object localObject(AIBinder* binder) {
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_BINDER;
  object.binder = reinterpret_cast<binder_uintptr_t>(binder);
  object.cookie = reinterpret_cast<binder_uintptr_t>(binder);
  return object;
}

// Reads the one binder of a received object; the status, and the binder
// (owned by the caller) in *read.
binder_status_t readReceived(ReceivedObject received, std::shared_ptr<ObjectRegistry> registry,
                             AIBinder** read) {
  auto parcel = parcel_test::newParcel();
  received.deliverTo(parcel.get(), std::move(registry));
  binder_status_t status = AParcel_readStrongBinder(parcel.get(), read);
  if (status != STATUS_OK) {
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0) << "a failed read moves nothing";
  }
  return status;
}

TEST(ObjectRegistryTest, HandleBecomesTheRegistrysProxyWithTheStabilityFirstReceived) {
  auto registry = std::make_shared<FakeRegistry>();
  AIBinder* first = nullptr;
  ASSERT_EQ(readReceived({handleObject(7), 0x3f}, registry, &first), STATUS_OK);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(AIBinder_isRemote(first));
  EXPECT_EQ(first->asProxy()->handle(), 7u);
  EXPECT_EQ(first->stability(), 0x3f);

  AIBinder* again = nullptr;
  ASSERT_EQ(readReceived({handleObject(7), 0x3f}, registry, &again), STATUS_OK);
  EXPECT_EQ(again, first);
  for (int32_t other : {0x00, 0x03, 0x0c, 0x7fffffff, -1}) {
    AIBinder* relabelled = nullptr;
    EXPECT_EQ(readReceived({handleObject(7), other}, registry, &relabelled), STATUS_BAD_TYPE)
        << other;
    EXPECT_EQ(relabelled, nullptr);
  }
  EXPECT_EQ(first->stability(), 0x3f);
  EXPECT_EQ(registry->lookups, 7);

  // Another handle is another binder, with a level of its own.
  AIBinder* second = nullptr;
  ASSERT_EQ(readReceived({handleObject(8), 0x00}, registry, &second), STATUS_OK);
  EXPECT_EQ(second->stability(), 0x00);
  for (AIBinder* binder : {first, again, second}) AIBinder_decStrong(binder);
  EXPECT_EQ(registry->releasedBuffers, 8) << "each buffer went back to the registry once";
}

TEST(ObjectRegistryTest, HandleWithoutARegistryNamesNothing) {
  AIBinder* read = nullptr;
  EXPECT_EQ(readReceived({handleObject(7), 0}, nullptr, &read), STATUS_BAD_TYPE);
  EXPECT_EQ(read, nullptr);
}

// A peer can write any pointer into a BINDER object; only what this process
// published is taken for one of its binders, and its own level stays.
TEST(ObjectRegistryTest, ReceivedLocalObjectIsLookedUpNotTrusted) {
  auto registry = std::make_shared<FakeRegistry>();
  AIBinder* binder = parcel_test::newHeldBinder();
  AIBinder* read = nullptr;
  EXPECT_EQ(readReceived({localObject(binder), 0}, registry, &read), STATUS_BAD_TYPE);
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 1);

  registry->publish(binder);
  ASSERT_EQ(readReceived({localObject(binder), 0x3f}, registry, &read), STATUS_OK);
  EXPECT_EQ(read, binder);
  EXPECT_EQ(binder->stability(), 0x00);
  AIBinder_decStrong(read);
  AIBinder_decStrong(binder);
}

// A handle means something only to the registry that holds it.
TEST(ObjectRegistryTest, ParcelCarriesTheHandlesOfOneRegistryOnly) {
  auto one = std::make_shared<FakeRegistry>();
  auto other = std::make_shared<FakeRegistry>();
  Strong<AIBinder> ours = one->proxyForHandle(1);
  Strong<AIBinder> theirs = other->proxyForHandle(1);
  auto parcel = parcel_test::newParcel();
  ASSERT_EQ(AParcel_writeStrongBinder(parcel.get(), ours.get()), STATUS_OK);
  EXPECT_EQ(parcel.get()->registry, one);
  EXPECT_EQ(AParcel_writeStrongBinder(parcel.get(), theirs.get()), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 28) << "nothing more written";

  // Read back in this process, the handle is the same proxy again.
  AParcel_setDataPosition(parcel.get(), 0);
  AIBinder* read = nullptr;
  ASSERT_EQ(AParcel_readStrongBinder(parcel.get(), &read), STATUS_OK);
  EXPECT_EQ(read, ours.get());
  AIBinder_decStrong(read);
}

}  // namespace

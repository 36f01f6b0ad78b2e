// getInterfaceVersion and getInterfaceHash across processes: the remote stub answers 2 and the
// package hash, and a proxy asks only once. The cache shows across processes too: once the
// service is dead, a proxy that asked before still answers, a new one cannot.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "e2e_fixture.h"
#include "patience.h"

#include <binder_testing.h>

namespace mesk_e2e {
namespace {

// Asks proxies and callbacks for their version and hash, and shows the caching in two ways: by
// killing the service and asking again, and by counting the requests on the device. Both rely on a
// second proxy made from the same binder, which starts with nothing cached. The counting test
// needs the in-memory device and is skipped without it.
constexpr char kHash[] = "a51c0e9f27b8d4603e1f95ca07d2b8e4f16c3a59";
constexpr uint32_t kVersionCode = 0xFFFFFF;
constexpr uint32_t kHashCode = 0xFFFFFE;

using MetaTest = EndToEndTest;

TEST_F(MetaTest, ServicesReportVersionTwoAndThePackageHash) {
  int32_t version = 0;
  std::string hash;
  ASSERT_TRUE(sta->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(sta->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 2);
  EXPECT_EQ(hash, kHash);
  // Cleared so that the answers of sta cannot pass for those of p2p.
  version = 0;
  hash.clear();
  ASSERT_TRUE(p2p->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(p2p->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 2);
  EXPECT_EQ(hash, kHash);
}

TEST_F(MetaTest, CallbacksReportVersionTwoAndThePackageHashToTheService) {
  // The service can only question callbacks it holds, so they are registered before the commands
  // that make it ask.
  registerAllCallbacks();
  for (const char* which : {"mesk", "common", "p2p"}) {
    EXPECT_EQ(intCommand("callback-version", which), 2) << which;
    EXPECT_EQ(stringCommand("callback-hash", which), kHash) << which;
  }
}

TEST_F(MetaTest, AProxyThatAskedOnceStillAnswersWhenTheServiceIsGone) {
  int32_t version = 0;
  std::string hash;
  ASSERT_TRUE(sta->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(sta->getInterfaceHash(&hash).isOk());
  auto unasked = supplicant::IMeskSupplicantStaIface::fromBinder(sta->asBinder());
  // If fromBinder gave back sta itself, its cached answers would hide the failures expected at the
  // end.
  ASSERT_NE(unasked, sta) << "a second proxy of its own";

  env->killService();
  int32_t number = 0;
  // Waits for the death with doIntCommand, because the version and hash calls on sta succeed from
  // the cache and would not show it.
  ASSERT_TRUE(eventually(
      [&] { return sta->doIntCommand("sum", "1", &number).getStatus() == STATUS_DEAD_OBJECT; }));

  // Reset so that the cached answers have to be written again to pass.
  version = 0;
  hash.clear();
  ASSERT_TRUE(sta->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(sta->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 2);
  EXPECT_EQ(hash, kHash);
  EXPECT_EQ(unasked->getInterfaceVersion(&version).getStatus(), STATUS_DEAD_OBJECT);
  EXPECT_EQ(unasked->getInterfaceHash(&hash).getStatus(), STATUS_DEAD_OBJECT);
}

// Counts the meta-transactions the device carries, where it can be watched.
struct MetaCounter {
  std::atomic<int> version{0};
  std::atomic<int> hash{0};
  static void observe(void* cookie, const ABinderMemoryTransactionForTesting* t) {
    auto* counter = static_cast<MetaCounter*>(cookie);
    // A call is a request and a reply; skipping replies counts it once.
    if (t->reply) return;
    if (t->code == kVersionCode) ++counter->version;
    if (t->code == kHashCode) ++counter->hash;
  }
};

TEST_F(MetaTest, OneTransactionOfEachKindPerProxy) {
  ABinderMemoryDevice* device = env->memoryDevice();
  if (device == nullptr) GTEST_SKIP() << "only the in-memory device shows its transactions";
  MetaCounter counter;
  ABinderMemoryDevice_observeForTesting(device, MetaCounter::observe, &counter);
  int32_t version = 0;
  std::string hash;
  // Three rounds on sta should send one version and one hash request. The second proxy then asks
  // for the version alone, which makes the totals 2 and 1.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sta->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(sta->getInterfaceHash(&hash).isOk());
  }
  auto second = supplicant::IMeskSupplicantStaIface::fromBinder(sta->asBinder());
  ASSERT_TRUE(second->getInterfaceVersion(&version).isOk());
  // The observer is removed before the totals are read and before counter, its cookie, goes out of
  // scope.
  ABinderMemoryDevice_observeForTesting(device, nullptr, nullptr);
  EXPECT_EQ(counter.version.load(), 2);
  EXPECT_EQ(counter.hash.load(), 1);
}

}  // namespace
}  // namespace mesk_e2e

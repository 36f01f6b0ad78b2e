// The references a process keeps for the counts its driver holds on its
// binders: one of each kind while the driver holds any, and never a revival
// of a binder whose last strong reference went.
#include "ipc/node_table.h"

#include <android/binder_ibinder.h>
#include <gtest/gtest.h>

namespace binder::internal {
namespace {

int gDestroyed = 0;

AIBinder* newBinder() {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "test.INode", [](void* args) { return args; }, [](void*) { ++gDestroyed; },
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_UNKNOWN_TRANSACTION;
      });
  return AIBinder_new(clazz, nullptr);
}

class NodeTableTest : public ::testing::Test {
 protected:
  void SetUp() override { gDestroyed = 0; }
  NodeTable nodes;
};

TEST_F(NodeTableTest, KeepsOneReferenceOfEachKindWhileTheDriverHoldsAny) {
  AIBinder* binder = newBinder();
  nodes.incWeak(binder);
  ASSERT_TRUE(nodes.incStrong(binder));
  ASSERT_TRUE(nodes.incStrong(binder));
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 2) << "the owner's and the table's";
  AIBinder_decStrong(binder);
  nodes.decStrong(binder);
  EXPECT_EQ(gDestroyed, 0) << "the driver holds one strong count still";
  nodes.decStrong(binder);
  EXPECT_EQ(gDestroyed, 1);
  nodes.decStrong(binder);  // one more than it took: ignored
  nodes.decWeak(binder);    // and the memory goes
  EXPECT_EQ(gDestroyed, 1);
}

// The driver may ask again for a strong count once the last strong
// reference went (a peer acquiring its handle anew): the binder, already
// destroyed, is not revived, so it is not destroyed twice.
TEST_F(NodeTableTest, BinderWhoseLastStrongReferenceWentIsNotRevived) {
  AIBinder* binder = newBinder();
  nodes.incWeak(binder);
  ASSERT_TRUE(nodes.incStrong(binder));
  AIBinder_decStrong(binder);
  nodes.decStrong(binder);
  ASSERT_EQ(gDestroyed, 1);

  EXPECT_FALSE(nodes.incStrong(binder));
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 0);
  nodes.decStrong(binder);
  EXPECT_EQ(gDestroyed, 1);
  nodes.decWeak(binder);
}

TEST_F(NodeTableTest, StrongCountOnlyOnANodeHeldWeakly) {
  AIBinder* binder = newBinder();
  EXPECT_FALSE(nodes.incStrong(binder));
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 1);
  AIBinder_decStrong(binder);
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(NodeTableTest, ReleaseAllDropsEveryCount) {
  AIBinder* binder = newBinder();
  nodes.incWeak(binder);
  nodes.incWeak(binder);
  ASSERT_TRUE(nodes.incStrong(binder));
  AIBinder_decStrong(binder);
  nodes.releaseAll();
  EXPECT_EQ(gDestroyed, 1);
}

}  // namespace
}  // namespace binder::internal

// When a process takes and gives up its strong references to handles: the handles a delivered
// parcel names are acquired (BC_ACQUIRE) in one write before anyone can read it; a release
// (BC_RELEASE) by a thread serving a call goes with the write that follows the call anyway (the
// reply, or the looper's next read after a one-way call), by any other thread at once. Over the
// in-memory driver, whose counts show every handle still held, with each connection's writes
// recorded.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../driver/binder_protocol.h"
#include "driver/memory_driver.h"
#include "ipc/process.h"
#include "recorded_pair.h"

namespace binder::internal {
namespace {

using Commands = testing::WrittenCommands;
using testing::RecordedPairTest;
using testing::WriteLog;

enum Code : transaction_code_t {
  kDrop = 1,  // reads a binder and lets go of it during the call
  kKeep,      // reads a binder and keeps it
  kDropAll,   // notes the writes so far, then reads int32 count binders and lets go of them
  kGive,      // reads int32 count and answers that many new binders of its own
};

struct Server {
  std::mutex mutex;
  std::condition_variable changed;
  int dropped = 0;
  AIBinder* kept = nullptr;
  std::shared_ptr<WriteLog> log;
  std::vector<Commands> writesBeforeServed;
};

void* onCreate(void* args) { return args; }
void onDestroy(void*) {}

binder_status_t onTransactNothing(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}

const AIBinder_Class* sentClass() {
  static const AIBinder_Class* clazz =
      AIBinder_Class_define("test.ISent", onCreate, onDestroy, onTransactNothing);
  return clazz;
}

binder_status_t give(const AParcel* in, AParcel* out) {
  int32_t count = 0;
  binder_status_t status = AParcel_readInt32(in, &count);
  for (int32_t i = 0; status == STATUS_OK && i < count; ++i) {
    AIBinder* made = AIBinder_new(sentClass(), nullptr);
    status = AParcel_writeStrongBinder(out, made);
    AIBinder_decStrong(made);
  }
  return status;
}

binder_status_t dropAll(Server* server, const AParcel* in) {
  server->writesBeforeServed = server->log->all();
  int32_t count = 0;
  binder_status_t status = AParcel_readInt32(in, &count);
  for (int32_t i = 0; status == STATUS_OK && i < count; ++i) {
    AIBinder* received = nullptr;
    status = AParcel_readStrongBinder(in, &received);
    AIBinder_decStrong(received);
  }
  return status;
}

binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  auto* server = static_cast<Server*>(AIBinder_getUserData(binder));
  if (code == kDropAll) return dropAll(server, in);
  if (code == kGive) return give(in, out);
  AIBinder* received = nullptr;
  if (binder_status_t status = AParcel_readStrongBinder(in, &received); status != STATUS_OK) {
    return status;
  }
  std::lock_guard<std::mutex> lock(server->mutex);
  if (code == kKeep) {
    server->kept = received;
  } else {
    AIBinder_decStrong(received);
    ++server->dropped;
  }
  server->changed.notify_all();
  return STATUS_OK;
}

const AIBinder_Class* serverClass() {
  static const AIBinder_Class* clazz =
      AIBinder_Class_define("test.IReferenceCommands", onCreate, onDestroy, onTransact);
  return clazz;
}

bool contains(const Commands& write, uint32_t command) {
  return std::find(write.begin(), write.end(), command) != write.end();
}

class ReferenceCommandsTest : public RecordedPairTest {
 protected:
  void SetUp() override {
    startPair(serverClass(), &state_);
    state_.log = serverLog_;
    sent_ = AIBinder_new(sentClass(), nullptr);
    refsBefore_ = device_->countsForTesting().refs;
  }

  void TearDown() override {
    RecordedPairTest::TearDown();
    if (sent_ != nullptr) AIBinder_decStrong(sent_);
  }

  // Sends `sent_` with `code` from the calling thread (bound to the client).
  void send(Code code, binder_flags_t flags) {
    AParcel* in = nullptr;
    ASSERT_EQ(AIBinder_prepareTransaction(proxy_, &in), STATUS_OK);
    ASSERT_EQ(AParcel_writeStrongBinder(in, sent_), STATUS_OK);
    AParcel* out = nullptr;
    ASSERT_EQ(AIBinder_transact(proxy_, code, &in, &out, flags), STATUS_OK);
    AParcel_delete(out);
  }

  // Whether the server's handles are back to those it held before the test, within a while.
  bool serverLetGo() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (device_->countsForTesting().refs != refsBefore_) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  Server state_;
  AIBinder* sent_ = nullptr;
  size_t refsBefore_ = 0;
};

// Three binders, one of them twice: their three handles are acquired in one write, before the
// handler runs; the proxies it then reads are those.
TEST_F(ReferenceCommandsTest, TheHandlesOfACallAreAcquiredInOneWriteBeforeItIsServed) {
  std::vector<AIBinder*> binders;
  for (int i = 0; i < 3; ++i) binders.push_back(AIBinder_new(sentClass(), nullptr));
  binders.push_back(binders[0]);
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(proxy_, &in), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(in, static_cast<int32_t>(binders.size())), STATUS_OK);
  for (AIBinder* binder : binders) ASSERT_EQ(AParcel_writeStrongBinder(in, binder), STATUS_OK);
  AParcel* out = nullptr;
  ASSERT_EQ(AIBinder_transact(proxy_, kDropAll, &in, &out, 0), STATUS_OK);
  AParcel_delete(out);

  std::vector<Commands> acquires;
  for (const Commands& write : state_.writesBeforeServed) {
    if (contains(write, BC_ACQUIRE)) acquires.push_back(write);
  }
  EXPECT_EQ(acquires, (std::vector<Commands>{{BC_ACQUIRE, BC_ACQUIRE, BC_ACQUIRE}}));
  for (const Commands& write : serverLog_->all()) {
    EXPECT_NE(write, Commands{BC_RELEASE}) << "a release in a write of its own";
  }
  EXPECT_EQ(device_->countsForTesting().refs, refsBefore_);
  for (int i = 0; i < 3; ++i) AIBinder_decStrong(binders[static_cast<size_t>(i)]);
}

// A reply's handles are taken in one write as it arrives; those nobody kept go back in one write
// with its buffer.
TEST_F(ReferenceCommandsTest, TheHandlesOfAReplyNobodyKeptGoBackInOneWriteWithIt) {
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(proxy_, &in), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(in, 3), STATUS_OK);
  AParcel* out = nullptr;
  clientLog_->clear();
  ASSERT_EQ(AIBinder_transact(proxy_, kGive, &in, &out, 0), STATUS_OK);
  ASSERT_EQ(device_->countsForTesting().refs, refsBefore_ + 3);
  AParcel_delete(out);
  EXPECT_EQ(device_->countsForTesting().refs, refsBefore_);
  const Commands three(3, BC_ACQUIRE);
  const Commands back{BC_RELEASE, BC_RELEASE, BC_RELEASE, BC_FREE_BUFFER};
  // After the call's own write (which may carry an earlier free).
  std::vector<Commands> writes = clientLog_->of(std::this_thread::get_id());
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes.back(), back);
  EXPECT_EQ(writes[1], three);
}

// The acquire goes in a write of its own before the call is served; the release, in the write that
// carries the reply, so the caller finds the reference gone once it has its answer.
TEST_F(ReferenceCommandsTest, ADropWhileServingGoesWithTheReply) {
  send(kDrop, 0);
  EXPECT_EQ(device_->countsForTesting().refs, refsBefore_);
  bool acquired = false, released = false;
  for (const Commands& write : serverLog_->all()) {
    if (write == Commands{BC_ACQUIRE}) acquired = true;
    EXPECT_NE(write, Commands{BC_RELEASE}) << "a release in a write of its own";
    if (!contains(write, BC_RELEASE)) continue;
    released = true;
    EXPECT_TRUE(contains(write, BC_REPLY)) << "a release sent before the reply";
  }
  EXPECT_TRUE(acquired);
  EXPECT_TRUE(released);
}

// After a one-way call the looper's next read carries it.
TEST_F(ReferenceCommandsTest, ADropWhileServingAOneWayCallGoesWithTheNextRead) {
  send(kDrop, FLAG_ONEWAY);
  {
    std::unique_lock<std::mutex> lock(state_.mutex);
    state_.changed.wait(lock, [&] { return state_.dropped == 1; });
  }
  ASSERT_TRUE(serverLetGo());
  for (const Commands& write : serverLog_->all()) {
    EXPECT_NE(write, Commands{BC_RELEASE}) << "a release in a write of its own";
    if (contains(write, BC_RELEASE)) {
      EXPECT_TRUE(contains(write, BC_FREE_BUFFER));
    }
  }
}

// A thread that serves nothing has no write coming: its release goes at once.
TEST_F(ReferenceCommandsTest, ADropOutsideACallGoesAtOnce) {
  send(kKeep, 0);
  AIBinder* kept = nullptr;
  {
    std::lock_guard<std::mutex> lock(state_.mutex);
    std::swap(kept, state_.kept);
  }
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(device_->countsForTesting().refs, refsBefore_);
  std::thread dropper([&] {
    Process::bindThread(server_);
    AIBinder_decStrong(kept);
    EXPECT_EQ(device_->countsForTesting().refs, refsBefore_) << "the release waits";
    Process::bindThread(nullptr);
  });
  const std::thread::id id = dropper.get_id();
  dropper.join();
  const std::vector<Commands> writes = serverLog_->of(id);
  ASSERT_FALSE(writes.empty());
  EXPECT_TRUE(contains(writes.front(), BC_RELEASE));
}

}  // namespace
}  // namespace binder::internal

// How received buffers go back to the driver: with the next command a thread sends anyway (the
// client's next call, the server's reply or read), never later than the thread's exit or its
// process's end, and at once where holding them would cost the process its receive space or keep
// data its sender wanted cleared. Over the in-memory driver, whose counts show every buffer not
// yet given back, with each connection's writes recorded.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../driver/binder_protocol.h"
#include "driver/driver.h"
#include "driver/memory_driver.h"
#include "ipc/process.h"
#include "open_fds.h"
#include "recorded_pair.h"

namespace binder::internal {
namespace {

using Commands = testing::WrittenCommands;
using testing::RecordedPairTest;
using testing::WriteLog;

enum Code : transaction_code_t {
  kSized = 1,  // int32 reply bytes, then any padding -> a byte array of that many bytes
  kFd,         // -> a file descriptor
  kCount,      // one-way: counts the call
};

struct Server {
  std::mutex mutex;
  std::condition_variable counted;
  int calls = 0;
};

void* onCreate(void* args) { return args; }
void onDestroy(void*) {}

binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  auto* server = static_cast<Server*>(AIBinder_getUserData(binder));
  switch (code) {
    case kSized: {
      int32_t size = 0;
      binder_status_t status = AParcel_readInt32(in, &size);
      if (status != STATUS_OK || size == 0) return status;
      std::vector<int8_t> bytes(static_cast<size_t>(size), 7);
      return AParcel_writeByteArray(out, bytes.data(), size);
    }
    case kFd: {
      int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      binder_status_t status = AParcel_writeParcelFileDescriptor(out, fd);
      ::close(fd);
      return status;
    }
    case kCount: {
      std::lock_guard<std::mutex> lock(server->mutex);
      ++server->calls;
      server->counted.notify_all();
      return STATUS_OK;
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

const AIBinder_Class* serverClass() {
  static const AIBinder_Class* clazz =
      AIBinder_Class_define("test.IBufferReturn", onCreate, onDestroy, onTransact);
  return clazz;
}

class BufferReturnTest : public RecordedPairTest {
 protected:
  void SetUp() override { startPair(serverClass(), &server_state_); }

  void TearDown() override {
    RecordedPairTest::TearDown();
    EXPECT_EQ(device_->countsForTesting().buffers, 0u);
  }

  // A two-way kSized call from the calling thread: the reply, or null with a test failure.
  AParcel* call(int32_t replyBytes, size_t requestBytes = 0, AIBinder* proxy = nullptr) {
    if (proxy == nullptr) proxy = proxy_;
    AParcel* in = nullptr;
    EXPECT_EQ(AIBinder_prepareTransaction(proxy, &in), STATUS_OK);
    AParcel_writeInt32(in, replyBytes);
    if (requestBytes > 0) {
      std::vector<int8_t> padding(requestBytes, 3);
      AParcel_writeByteArray(in, padding.data(), static_cast<int32_t>(padding.size()));
    }
    AParcel* out = nullptr;
    binder_status_t status = AIBinder_transact(proxy, kSized, &in, &out, 0);
    EXPECT_EQ(status, STATUS_OK);
    if (status == STATUS_OK) return out;
    AParcel_delete(out);
    return nullptr;
  }

  size_t buffers() { return device_->countsForTesting().buffers; }

  Server server_state_;
};

// One write per call on the client, carrying the last reply's free before the transaction; the
// server gives the request back in the write that carries its reply, however large it is.
TEST_F(BufferReturnTest, FreesRideWithTheNextCallAndWithTheReply) {
  const struct {
    size_t request;
    int32_t reply;
  } cases[] = {{0, 4}, {200 * 1024, 4}, {0, 128 * 1024}};
  for (const auto& c : cases) {
    const size_t requestBytes = c.request;
    AParcel_delete(call(c.reply, requestBytes));
    clientLog_->clear();
    serverLog_->clear();
    constexpr int kCalls = 3;
    for (int i = 0; i < kCalls; ++i) AParcel_delete(call(c.reply, requestBytes));

    const std::vector<Commands> expected(kCalls, Commands{BC_FREE_BUFFER, BC_TRANSACTION});
    EXPECT_EQ(clientLog_->of(std::this_thread::get_id()), expected)
        << requestBytes << "/" << c.reply;
    int replies = 0;
    for (const Commands& write : serverLog_->all()) {
      EXPECT_NE(write, Commands{BC_FREE_BUFFER}) << "a free in a write of its own";
      for (size_t i = 0; i < write.size(); ++i) {
        if (write[i] != BC_REPLY) continue;
        ++replies;
        EXPECT_EQ(write, (Commands{BC_FREE_BUFFER, BC_REPLY})) << requestBytes << "/" << c.reply;
      }
    }
    EXPECT_EQ(replies, kCalls);
    EXPECT_EQ(buffers(), 1u) << "only the last reply is still held";
  }
}

TEST_F(BufferReturnTest, AThreadHoldsOnlyAFewSmallBuffers) {
  constexpr size_t kKept = 12;
  std::vector<AParcel*> replies;
  for (size_t i = 0; i < kKept; ++i) replies.push_back(call(4));
  size_t mostHeld = 0;
  while (!replies.empty()) {
    AParcel_delete(replies.back());
    replies.pop_back();
    const size_t held = buffers() - replies.size();
    EXPECT_LE(held, 4u) << "with " << replies.size() << " replies alive";
    mostHeld = std::max(mostHeld, held);
  }
  EXPECT_GT(mostHeld, 0u) << "no free was held back at all";

  // A reply of a 64 KiB string is held like a small one; one larger than the process may hold
  // goes back as soon as it is let go, taking the one held with it.
  AParcel_delete(call(4));
  ASSERT_EQ(buffers(), 1u);
  AParcel_delete(call(128 * 1024));
  EXPECT_EQ(buffers(), 1u);
  AParcel_delete(call(HeldBuffers::kMaxBytes));
  EXPECT_EQ(buffers(), 0u);
}

// However many threads go quiet after a call, what they hold between them stays within the
// process's bound; each gives its part back as it leaves.
TEST_F(BufferReturnTest, QuietThreadsHoldNoMoreThanTheProcessBound) {
  constexpr int kThreads = 8;
  constexpr int32_t kReply = 100 * 1024;
  constexpr size_t kFits = HeldBuffers::kMaxBytes / kReply;
  static_assert(kFits >= 1 && kFits < kThreads);
  AParcel_delete(call(4));  // what this thread holds stays held through the test
  const size_t before = buffers();
  std::mutex mutex;
  std::condition_variable changed;
  int called = 0;
  bool leave = false;
  std::vector<std::thread> callers;
  for (int i = 0; i < kThreads; ++i) {
    callers.emplace_back([&] {
      Process::bindThread(client_);
      AParcel_delete(call(kReply));
      std::unique_lock<std::mutex> lock(mutex);
      ++called;
      changed.notify_all();
      changed.wait(lock, [&] { return leave; });
      lock.unlock();
      Process::bindThread(nullptr);
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return called == kThreads; });
  }
  EXPECT_EQ(buffers() - before, kFits) << "every quiet thread holds its reply, or none does";
  EXPECT_LE(client_->heldBuffers().bytes(), HeldBuffers::kMaxBytes);
  {
    std::lock_guard<std::mutex> lock(mutex);
    leave = true;
    changed.notify_all();
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(buffers(), before);
}

TEST_F(BufferReturnTest, AnExitingThreadGivesBackWhatItHeld) {
  const size_t before = buffers();  // what this thread holds
  std::thread caller([&] {
    Process::bindThread(client_);
    AParcel_delete(call(4));
    EXPECT_EQ(buffers(), before + 1);
    Process::bindThread(nullptr);
  });
  caller.join();
  EXPECT_EQ(buffers(), before);
}

// The thread outlives the process it held a free for: the driver took the buffer back with the
// process, and the thread, on its way out, writes nothing to the closed connection (nor touches
// the process, which is gone).
TEST_F(BufferReturnTest, AHeldFreeEndsWithItsProcess) {
  std::shared_ptr<WriteLog> log;
  std::shared_ptr<Process> other = open(300, &log);
  const size_t before = buffers();  // what this thread holds
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
  std::thread caller([&] {
    Process::bindThread(other);
    AIBinder* proxy = other->proxyForHandle(0).release();
    ASSERT_TRUE(AIBinder_associateClass(proxy, serverClass()));
    AParcel* reply = call(4, 0, proxy);
    AIBinder_decStrong(proxy);
    AParcel_delete(reply);
    Process::bindThread(nullptr);
    std::unique_lock<std::mutex> lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  EXPECT_EQ(buffers(), before + 1);
  other->shutdown();
  std::weak_ptr<Process> gone = other;
  other.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(buffers(), before);
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  caller.join();
  std::lock_guard<std::mutex> lock(log->mutex);
  EXPECT_TRUE(log->closed);
  EXPECT_EQ(log->afterClose, 0);
}

// Far more than the 1 MiB receive space goes through it in each direction, with buffers small
// enough to be held and large enough to go back at once: none is kept past its turn.
TEST_F(BufferReturnTest, TrafficBeyondTheReceiveSpaceKeepsFlowing) {
  const struct {
    size_t request;
    int32_t reply;
  } cases[] = {{12 * 1024, 0}, {0, 12 * 1024}, {200 * 1024, 0}, {0, 200 * 1024}, {0, 300 * 1024}};
  for (const auto& c : cases) {
    for (int i = 0; i < 200; ++i) {
      AParcel* reply = call(c.reply, c.request);
      ASSERT_NE(reply, nullptr) << "call " << i << " of " << c.request << "/" << c.reply;
      AParcel_delete(reply);
    }
    EXPECT_LE(buffers(), 1u);
  }
}

TEST_F(BufferReturnTest, DescriptorsOfAHeldBufferAreClosed) {
  AParcel_delete(call(4));
  const size_t before = openFdCount();
  for (int i = 0; i < 3; ++i) {
    AParcel* in = nullptr;
    ASSERT_EQ(AIBinder_prepareTransaction(proxy_, &in), STATUS_OK);
    AParcel* out = nullptr;
    ASSERT_EQ(AIBinder_transact(proxy_, kFd, &in, &out, 0), STATUS_OK);
    int fd = -1;
    ASSERT_EQ(AParcel_readParcelFileDescriptor(out, &fd), STATUS_OK);
    ::close(fd);
    AParcel_delete(out);
    EXPECT_EQ(buffers(), 1u);
    // The server closes its own copy just after it replied.
    for (int wait = 0; wait < 1000 && openFdCount() != before; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(openFdCount(), before) << "call " << i;
  }
}

// The driver delivers the next one-way call to a node only once the last one's buffer is back.
// Sent in batches the server keeps up with, they pass through the half of the receive space that
// one-way calls may fill many times over.
TEST_F(BufferReturnTest, OneWayCallsToOneNodeKeepFlowing) {
  constexpr int kBatches = 20;
  constexpr int kBatch = 16;
  const std::vector<int8_t> padding(8 * 1024, 1);
  for (int batch = 1; batch <= kBatches; ++batch) {
    for (int i = 0; i < kBatch; ++i) {
      AParcel* in = nullptr;
      ASSERT_EQ(AIBinder_prepareTransaction(proxy_, &in), STATUS_OK);
      AParcel_writeByteArray(in, padding.data(), static_cast<int32_t>(padding.size()));
      AParcel* out = nullptr;
      ASSERT_EQ(AIBinder_transact(proxy_, kCount, &in, &out, FLAG_ONEWAY), STATUS_OK);
      AParcel_delete(out);
    }
    std::unique_lock<std::mutex> lock(server_state_.mutex);
    ASSERT_TRUE(server_state_.counted.wait_for(
        lock, std::chrono::seconds(30), [&] { return server_state_.calls == batch * kBatch; }))
        << server_state_.calls << " of " << batch * kBatch << " arrived";
  }
  for (int i = 0; i < 1000 && buffers() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(buffers(), 0u);
}

// A reply its sender asked to have cleared is given back, and so cleared, when the parcel goes.
TEST(BufferReturnClearTest, ABufferToBeClearedGoesBackAtOnce) {
  std::shared_ptr<MemoryBinderDevice> device = MemoryBinderDevice::create();
  testing::Peer server(device->open(100, 100));
  ASSERT_EQ(server.connection().becomeContextManager(), 0);
  ASSERT_EQ(server.write(testing::Commands().cmd(BC_ENTER_LOOPER)), 0);
  std::shared_ptr<Process> client = Process::create(device->open(200, 200), 200, 200);

  for (uint32_t flags : {0u, static_cast<uint32_t>(TF_CLEAR_BUF)}) {
    std::thread caller([&] {
      Process::bindThread(client);
      AIBinder* proxy = client->proxyForHandle(0).release();
      AParcel* in = AParcel_create();
      AParcel* out = nullptr;
      EXPECT_EQ(AIBinder_transact(proxy, 1, &in, &out, 0), STATUS_OK);
      AParcel_delete(out);
      EXPECT_EQ(device->countsForTesting().buffers, flags == 0 ? 1u : 0u) << "flags " << flags;
      // Dropping the proxy sends a command, which takes a held free along.
      AIBinder_decStrong(proxy);
      Process::bindThread(nullptr);
    });
    const testing::Return request = server.until(BR_TRANSACTION);
    testing::Payload answer;
    answer.int32(0);
    EXPECT_EQ(server.write(
                  testing::Commands().freeBuffer(request.tr.data.ptr.buffer).reply(answer, flags)),
              0);
    caller.join();
  }
  client->shutdown();
  server.close();
  EXPECT_EQ(device->countsForTesting().buffers, 0u);
}

}  // namespace
}  // namespace binder::internal

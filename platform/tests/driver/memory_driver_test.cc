// What only the in-memory driver has (counts, the transaction hook and dump, a visible arena) and
// what needs real threads: blocking reads, interrupt, close, spawned loopers, concurrent calls.
// The protocol itself is tested on both drivers in driver_protocol_test.cc.
#include "driver/memory_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binder_protocol.h"

namespace binder::internal::testing {
namespace {

class MemoryDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_->setTransactionDumpForTesting(
        [this](const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override {
    for (auto& peer : peers_) peer->close();
    const MemoryBinderDevice::Counts counts = device_->countsForTesting();
    EXPECT_EQ(counts.nodes + counts.refs + counts.transactions + counts.work + counts.buffers, 0u);
    if (HasFailure()) {
      for (const std::string& line : log_) std::cerr << "  driver: " << line << "\n";
    }
  }
  Peer& process(pid_t pid, uid_t uid, bool non_blocking = true) {
    peers_.push_back(std::make_unique<Peer>(device_->open(pid, uid, non_blocking)));
    return *peers_.back();
  }
  Peer& contextManager(pid_t pid, uid_t uid, bool non_blocking = true) {
    Peer& peer = process(pid, uid, non_blocking);
    EXPECT_EQ(peer.connection().becomeContextManager(), 0);
    EXPECT_EQ(peer.write(Commands().cmd(BC_ENTER_LOOPER)), 0);
    return peer;
  }

  std::shared_ptr<MemoryBinderDevice> device_ = MemoryBinderDevice::create();
  std::vector<std::string> log_;  // written under the device lock
  std::vector<std::unique_ptr<Peer>> peers_;
};

TEST_F(MemoryDriverTest, CountsFollowTransactionsAndBuffers) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  ASSERT_EQ(client.write(Commands().transaction(0, 1, Payload().int32(1))), 0);
  MemoryBinderDevice::Counts counts = device_->countsForTesting();
  EXPECT_EQ(counts.processes, 2u);
  EXPECT_EQ(counts.transactions, 1u);
  EXPECT_EQ(counts.work, 2u);  // the call, the client's pending BR_TRANSACTION_COMPLETE
  EXPECT_EQ(counts.buffers, 1u);
  const Return call = server.next();
  ASSERT_EQ(server.write(Commands().reply(Payload())), 0);
  counts = device_->countsForTesting();
  EXPECT_EQ(counts.transactions, 1u);  // the reply, until the client reads it
  EXPECT_EQ(counts.buffers, 2u);
  const Return reply = client.until(BR_REPLY);
  EXPECT_EQ(device_->countsForTesting().transactions, 0u);
  ASSERT_EQ(server.write(Commands().freeBuffer(call.tr.data.ptr.buffer)), 0);
  ASSERT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
  // Freeing twice is refused, and the driver says so.
  ASSERT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
  EXPECT_EQ(device_->countsForTesting().buffers, 0u);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("BC_FREE_BUFFER"), std::string::npos) << log_.back();
  EXPECT_EQ(named(server.read()), named({BR_TRANSACTION_COMPLETE}));
}

TEST_F(MemoryDriverTest, HookSeesEveryTransactionAsSent) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  std::vector<MemoryTransactionInfo> seen;
  std::vector<std::vector<uint8_t>> data;
  device_->setTransactionHookForTesting([&](const MemoryTransactionInfo& info) {
    seen.push_back(info);
    data.emplace_back(info.data, info.data + info.data_size);
    return MemoryTransactionFate{};
  });
  Payload request;
  request.int32(7).binder(0x10, 0x11);
  ASSERT_EQ(client.write(Commands().transaction(0, 5, request, TF_ACCEPT_FDS)), 0);
  const Return call = server.next();
  ASSERT_EQ(server.write(Commands().reply(Payload().int32(8)).freeBuffer(call.tr.data.ptr.buffer)),
            0);
  const Return reply = client.until(BR_REPLY);
  ASSERT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].reply);
  EXPECT_EQ(seen[0].sender_pid, 100);
  EXPECT_EQ(seen[0].target_pid, 200);
  EXPECT_EQ(seen[0].handle, 0u);
  EXPECT_EQ(seen[0].code, 5u);
  EXPECT_EQ(seen[0].flags, static_cast<uint32_t>(TF_ACCEPT_FDS));
  EXPECT_EQ(data[0], request.data);
  EXPECT_EQ(seen[0].object_count, 1u);
  EXPECT_TRUE(seen[1].reply);
  EXPECT_EQ(seen[1].sender_pid, 200);
  EXPECT_EQ(seen[1].target_pid, 100);
  EXPECT_EQ(data[1], Payload().int32(8).data);
  EXPECT_EQ(named(server.read()), named({BR_TRANSACTION_COMPLETE}));
}

// What each fate does to a call or to its reply, seen from both ends.
TEST_F(MemoryDriverTest, HookDropsFailsOrTruncates) {
  using Kind = MemoryTransactionFate::Kind;
  struct Case {
    const char* name;
    bool on_reply;
    bool one_way;
    Kind kind;
    size_t truncate_to;
    std::vector<uint32_t> client_sees;  // after sending
    bool server_sees_call;
    const char* dumped;
  };
  const Case cases[] = {
      {"one-way call dropped",
       false,
       true,
       Kind::kDrop,
       SIZE_MAX,
       {BR_TRANSACTION_COMPLETE},
       false,
       "dropped (dropped by the test hook)"},
      {"call dropped",
       false,
       false,
       Kind::kDrop,
       SIZE_MAX,
       {BR_DEAD_REPLY},
       false,
       "BR_DEAD_REPLY (dropped by the test hook)"},
      {"call refused",
       false,
       false,
       Kind::kFail,
       SIZE_MAX,
       {BR_FAILED_REPLY},
       false,
       "BR_FAILED_REPLY (refused by the test hook)"},
      {"call cut through its object",
       false,
       false,
       Kind::kDeliver,
       6,
       {BR_FAILED_REPLY},
       false,
       "BR_FAILED_REPLY (an offset that is not the start of an object)"},
      {"reply dropped",
       true,
       false,
       Kind::kDrop,
       SIZE_MAX,
       {BR_TRANSACTION_COMPLETE, BR_DEAD_REPLY},
       true,
       "BR_DEAD_REPLY"},
      {"reply refused",
       true,
       false,
       Kind::kFail,
       SIZE_MAX,
       {BR_TRANSACTION_COMPLETE, BR_FAILED_REPLY},
       true,
       "BR_FAILED_REPLY"},
      {"reply cut short",
       true,
       false,
       Kind::kDeliver,
       2,
       {BR_TRANSACTION_COMPLETE, BR_REPLY},
       true,
       "delivered"},
  };
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_->setTransactionHookForTesting([&c](const MemoryTransactionInfo& info) {
      MemoryTransactionFate fate;
      if (info.reply == c.on_reply) {
        fate.kind = c.kind;
        fate.truncate_to = c.truncate_to;
      }
      return fate;
    });
    Payload request;
    request.int32(1).binder(0x10, 0x11);
    ASSERT_EQ(client.write(Commands().transaction(0, 1, request, c.one_way ? TF_ONE_WAY : 0)), 0);
    if (c.server_sees_call) {
      const Return call = server.next();
      ASSERT_EQ(call.cmd, BR_TRANSACTION);
      EXPECT_EQ(named(server.talk(Commands().reply(Payload().int32(0x01020304)))),
                named({BR_TRANSACTION_COMPLETE}));
      ASSERT_EQ(server.write(Commands().freeBuffer(call.tr.data.ptr.buffer)), 0);
    }
    std::vector<Return> seen;
    while (seen.size() < c.client_sees.size()) {
      for (const Return& r : client.read()) {
        if (r.cmd != BR_INCREFS && r.cmd != BR_ACQUIRE && r.cmd != BR_RELEASE &&
            r.cmd != BR_DECREFS) {
          seen.push_back(r);
        }
      }
    }
    EXPECT_EQ(named(seen), Named{c.client_sees});
    if (seen.back().cmd == BR_REPLY) {
      EXPECT_EQ(seen.back().tr.data_size, c.truncate_to);
      ASSERT_EQ(client.write(Commands().freeBuffer(seen.back().tr.data.ptr.buffer)), 0);
    }
    EXPECT_TRUE(server.idle());
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(log_.back().find(c.dumped), std::string::npos) << log_.back();
  }
}

TEST_F(MemoryDriverTest, ClearBufZeroesTheBufferWhenFreed) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  for (const uint32_t flags : {0u, static_cast<uint32_t>(TF_CLEAR_BUF)}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(
        client.write(Commands().transaction(0, 1, Payload().text("secret!!"), TF_ONE_WAY | flags)),
        0);
    const Return call = server.next();
    ASSERT_EQ(call.cmd, BR_TRANSACTION);
    const auto* bytes = reinterpret_cast<const char*>(call.tr.data.ptr.buffer);
    ASSERT_EQ(std::string(bytes, 8), "secret!!");
    ASSERT_EQ(server.write(Commands().freeBuffer(call.tr.data.ptr.buffer)), 0);
    // The arena stays mapped, so the freed bytes can still be looked at.
    EXPECT_EQ(std::string(bytes, 8) == std::string(8, '\0'), flags != 0);
    EXPECT_EQ(named(client.read()), named({BR_TRANSACTION_COMPLETE}));
  }
}

// Transactions are reused: one that failed after its file descriptor was duplicated leaves
// nothing for the next ones, which arrive byte for byte as sent.
TEST_F(MemoryDriverTest, ReusedTransactionsStartClean) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Payload refused;
  refused.int32(1).fd(pipe_fds[1], 0x5a5a).handle(7);  // a handle the client does not hold
  ASSERT_EQ(client.write(Commands().transaction(0, 1, refused, TF_ACCEPT_FDS)), 0);
  EXPECT_EQ(named(client.read()), named({BR_FAILED_REPLY}));
  Payload plain;
  plain.int32(1);
  while (plain.data.size() < refused.data.size()) plain.int32(0x11111111);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(client.write(Commands().transaction(0, 1, plain, TF_ACCEPT_FDS)), 0);
    const Return call = server.next();
    ASSERT_EQ(call.cmd, BR_TRANSACTION);
    EXPECT_EQ(call.data(), plain.data);
    ASSERT_EQ(server.write(Commands().freeBuffer(call.tr.data.ptr.buffer).reply(Payload())), 0);
    EXPECT_EQ(named(server.read()), named({BR_TRANSACTION_COMPLETE}));
    const Return reply = client.until(BR_REPLY);
    ASSERT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(MemoryDriverTest, ContextManagerStaysWithItsFirstUid) {
  Peer& first = contextManager(200, 2000);
  first.close();
  EXPECT_EQ(process(300, 3000).connection().becomeContextManager(), -EPERM);
  EXPECT_EQ(process(400, 2000).connection().becomeContextManager(), 0);
}

// Reads block on a blocking connection; interrupt() makes a blocked read, or the next read of a
// thread the connection knows, fail with -EINTR. Each interrupt ends one call.
TEST_F(MemoryDriverTest, InterruptWakesReadersWithEintr) {
  Peer& peer = process(100, 1000, /*non_blocking=*/false);
  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;  // 1: the reader is a known thread; 2: its first read ended; 3: go on
  auto advance = [&](int to) {
    std::lock_guard<std::mutex> lock(mutex);
    step = to;
    changed.notify_all();
  };
  auto await = [&](int at_least) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return step >= at_least; });
  };
  int first_result = 0;
  int second_result = 0;
  std::thread reader([&] {
    int32_t version = 0;
    EXPECT_EQ(peer.connection().protocolVersion(&version), 0);
    EXPECT_EQ(version, BINDER_CURRENT_PROTOCOL_VERSION);
    advance(1);
    std::vector<Return> returns;
    first_result = peer.readOnce(&returns);
    advance(2);
    await(3);
    second_result = peer.readOnce(&returns);
  });
  await(1);
  peer.connection().interrupt();  // blocked or about to block: either way its read ends
  await(2);
  peer.connection().interrupt();  // between calls: the next read ends at once
  advance(3);
  reader.join();
  EXPECT_EQ(first_result, -EINTR);
  EXPECT_EQ(second_result, -EINTR);
}

TEST_F(MemoryDriverTest, CloseWakesBlockedThreadsAndFailsLaterCalls) {
  Peer& peer = process(100, 1000, /*non_blocking=*/false);
  Peer& other = process(200, 2000);
  ASSERT_EQ(peer.write(Commands().cmd(BC_ENTER_LOOPER)), 0);
  std::atomic<int> result{0};
  std::atomic<bool> started{false};
  std::thread reader([&] {
    std::vector<Return> returns;
    int r;
    started = true;
    while ((r = peer.readOnce(&returns)) == 0) {
    }
    result = r;
  });
  while (!started) std::this_thread::yield();
  peer.close();  // blocked already or not, the reader's wait ends
  reader.join();
  EXPECT_EQ(result.load(), -EBADF);
  std::vector<Return> returns;
  EXPECT_EQ(peer.readOnce(&returns), -EBADF);
  EXPECT_EQ(peer.connection().setMaxThreads(1), -EBADF);
  EXPECT_EQ(peer.connection().becomeContextManager(), -EBADF);
  EXPECT_EQ(other.connection().becomeContextManager(), 0);
}

// A spawned thread's BC_REGISTER_LOOPER answers the request: once as many loopers were started as
// BINDER_SET_MAX_THREADS allows, busy loopers ask for no more.
TEST_F(MemoryDriverTest, RegisteredLooperAnswersTheSpawnRequest) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  ASSERT_EQ(server.connection().setMaxThreads(1), 0);
  ASSERT_EQ(client.write(Commands().transaction(0, 1, Payload(), TF_ONE_WAY)), 0);
  const std::vector<Return> first = server.read();
  ASSERT_EQ(named(first), named({BR_SPAWN_LOOPER, BR_TRANSACTION}));
  std::thread spawned([&] {
    EXPECT_EQ(server.write(Commands().cmd(BC_REGISTER_LOOPER)), 0);
    EXPECT_EQ(server.connection().threadExit(), 0);
  });
  spawned.join();
  ASSERT_EQ(client.write(Commands().transaction(0, 2, Payload(), TF_ONE_WAY)), 0);
  const std::vector<Return> second =
      server.talk(Commands().freeBuffer(first[1].tr.data.ptr.buffer));
  ASSERT_EQ(named(second), named({BR_TRANSACTION}));
  ASSERT_EQ(server.write(Commands().freeBuffer(second[0].tr.data.ptr.buffer)), 0);
  client.read();
}

// A buffer changed by its receiver (the kernel's are read-only) is released without harm.
TEST_F(MemoryDriverTest, ChangedBufferIsReleasedSafely) {
  Peer& manager = contextManager(200, 2000);
  Peer& owner = process(100, 1000);
  ASSERT_EQ(owner.write(Commands().transaction(0, 1, Payload().binder(0x20, 0x21), TF_ONE_WAY)), 0);
  const Return gift = manager.next();
  ASSERT_EQ(
      manager.write(Commands().cmd(BC_ACQUIRE, uint32_t{1}).freeBuffer(gift.tr.data.ptr.buffer)),
      0);
  EXPECT_EQ(named(owner.read()), named({BR_INCREFS, BR_ACQUIRE, BR_TRANSACTION_COMPLETE}));
  ASSERT_EQ(
      owner.write(
          Commands().nodeDone(BC_INCREFS_DONE, 0x20, 0x21).nodeDone(BC_ACQUIRE_DONE, 0x20, 0x21)),
      0);
  // The owner gets its node back, and makes the object claim a weak count nobody holds.
  ASSERT_EQ(manager.write(Commands().transaction(1, 2, Payload().handle(1), TF_ONE_WAY)), 0);
  const Return back = owner.next();
  ASSERT_EQ(back.cmd, BR_TRANSACTION);
  auto object = back.objectAt<flat_binder_object>(0);
  ASSERT_EQ(object.hdr.type, static_cast<uint32_t>(BINDER_TYPE_BINDER));
  object.hdr.type = BINDER_TYPE_WEAK_BINDER;
  std::memcpy(reinterpret_cast<void*>(back.tr.data.ptr.buffer), &object, sizeof(object));
  ASSERT_EQ(owner.write(Commands().freeBuffer(back.tr.data.ptr.buffer)), 0);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("changed"), std::string::npos) << log_.back();
  EXPECT_EQ(named(manager.read()), named({BR_TRANSACTION_COMPLETE}));
}

// Many clients calling a pool of loopers at once: every call is answered with its own data.
TEST_F(MemoryDriverTest, ConcurrentCallsAreEachAnswered) {
  constexpr int kServers = 3;
  constexpr int kClients = 4;
  constexpr int kCalls = 200;
  Peer& server = contextManager(200, 2000, /*non_blocking=*/false);
  std::vector<std::thread> loopers;
  for (int i = 0; i < kServers; ++i) {
    loopers.emplace_back([&] {
      if (server.write(Commands().cmd(BC_ENTER_LOOPER)) != 0) return;
      for (;;) {
        std::vector<Return> returns;
        if (server.readOnce(&returns) != 0) return;  // closed
        for (const Return& r : returns) {
          if (r.cmd != BR_TRANSACTION) continue;
          Payload echo;
          echo.data = r.data();
          ASSERT_EQ(server.write(Commands().reply(echo).freeBuffer(r.tr.data.ptr.buffer)), 0);
        }
      }
    });
  }
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int c = 0; c < kClients; ++c) {
    Peer& client = process(100 + c, 1000, /*non_blocking=*/false);
    clients.emplace_back([&client, &answered, c] {
      for (int i = 0; i < kCalls; ++i) {
        Payload request;
        request.int32(c).int32(i);
        const Return reply = [&] {
          EXPECT_EQ(client.write(Commands().transaction(0, 1, request)), 0);
          for (;;) {
            std::vector<Return> returns;
            if (client.readOnce(&returns) != 0) return Return{};
            for (const Return& r : returns) {
              if (r.cmd != BR_TRANSACTION_COMPLETE) return r;
            }
          }
        }();
        ASSERT_EQ(reply.cmd, BR_REPLY);
        EXPECT_EQ(reply.data(), request.data);
        ASSERT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
        answered++;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered.load(), kClients * kCalls);
  server.close();
  for (std::thread& t : loopers) t.join();
}

// A looper that has just replied comes straight back to read: the next call waits for it instead
// of waking another looper, and goes to a waiting looper once the returning one does anything
// else, leaves, or stays away longer than the patience. The test thread is the returning looper
// and serves the first call; a second looper waits in a thread of its own, serves one call if it
// gets one, and then interrupts the test thread's read.
class ReturningLooperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.connection().becomeContextManager(), 0);
    // Only the test thread reads yet: the first call is its.
    ASSERT_EQ(client_.write(Commands().transaction(0, 1, Payload())), 0);
    ASSERT_EQ(server_.write(Commands().cmd(BC_ENTER_LOOPER)), 0);
    const Return first = server_.until(BR_TRANSACTION);
    other_ = std::thread([this] { serveOneCall(); });
    while (device_->countsForTesting().waiting == 0) std::this_thread::yield();
    // Replied as a looper replies: with a read, which brings only the completion.
    std::vector<Return> returns;
    ASSERT_EQ(server_.writeReadOnce(
                  Commands().freeBuffer(first.tr.data.ptr.buffer).reply(Payload()), &returns),
              0);
    ASSERT_EQ(named(returns), named({BR_TRANSACTION_COMPLETE}));
    const Return reply = client_.until(BR_REPLY);
    ASSERT_EQ(client_.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
  }
  void TearDown() override {
    server_.close();
    if (other_.joinable()) other_.join();
    client_.close();
    const MemoryBinderDevice::Counts counts = device_->countsForTesting();
    EXPECT_EQ(counts.nodes + counts.refs + counts.transactions + counts.work + counts.buffers, 0u);
  }

  void serveOneCall() {
    if (server_.write(Commands().cmd(BC_ENTER_LOOPER)) != 0) return;
    for (;;) {
      std::vector<Return> returns;
      if (server_.readOnce(&returns) != 0) return;
      for (const Return& r : returns) {
        if (r.cmd != BR_TRANSACTION) continue;
        EXPECT_EQ(server_.write(Commands().freeBuffer(r.tr.data.ptr.buffer).reply(Payload())), 0);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          other_served_ = r.tr.code;
        }
        served_.notify_all();
        server_.connection().interrupt();
        return;
      }
    }
  }

  // The code of the call the other looper served; 0 if it served none within `limit`.
  uint32_t otherServed(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    served_.wait_for(lock, limit, [this] { return other_served_ != 0; });
    return other_served_;
  }

  std::shared_ptr<MemoryBinderDevice> device_ = MemoryBinderDevice::create();
  Peer server_{device_->open(200, 2000, /*non_blocking=*/false)};
  Peer client_{device_->open(100, 1000, /*non_blocking=*/true)};
  std::thread other_;
  std::mutex mutex_;
  std::condition_variable served_;
  uint32_t other_served_ = 0;
};

TEST_F(ReturningLooperTest, TheNextCallWaitsForIt) {
  device_->setReturnPatienceForTesting(std::chrono::hours(1));
  // The first call deferred wakes the other looper once, to watch; the next wakes nobody.
  for (const uint32_t code : {2u, 3u}) {
    SCOPED_TRACE(code);
    while (device_->countsForTesting().waiting == 0) std::this_thread::yield();
    const uint64_t wakeups = device_->countsForTesting().wakeups;
    ASSERT_EQ(client_.write(Commands().transaction(0, code, Payload())), 0);
    const std::vector<Return> returns = server_.read();  // interrupted if the other looper got it
    ASSERT_EQ(named(returns), named({BR_TRANSACTION}));
    EXPECT_EQ(returns[0].tr.code, code);
    if (code == 3) {
      EXPECT_EQ(device_->countsForTesting().wakeups, wakeups);
    }
    std::vector<Return> completion;
    ASSERT_EQ(
        server_.writeReadOnce(Commands().freeBuffer(returns[0].tr.data.ptr.buffer).reply(Payload()),
                              &completion),
        0);
    ASSERT_EQ(named(completion), named({BR_TRANSACTION_COMPLETE}));
    const Return reply = client_.until(BR_REPLY);
    ASSERT_EQ(client_.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
  }
  EXPECT_EQ(otherServed(std::chrono::seconds(0)), 0u);
}

// What the returning looper does in place of its read; only a looper that stays away waits for
// the patience to run out.
struct Instead {
  const char* name;
  void (*act)(Peer& server);
  std::chrono::nanoseconds patience = std::chrono::hours(1);
};

void PrintTo(const Instead& instead, std::ostream* out) { *out << instead.name; }

class ReturningLooperAwayTest : public ReturningLooperTest,
                                public ::testing::WithParamInterface<Instead> {};

TEST_P(ReturningLooperAwayTest, TheWaitingLooperGetsTheCall) {
  device_->setReturnPatienceForTesting(GetParam().patience);
  ASSERT_EQ(client_.write(Commands().transaction(0, 2, Payload())), 0);
  GetParam().act(server_);
  ASSERT_EQ(otherServed(std::chrono::seconds(10)), 2u);
  const Return reply = client_.until(BR_REPLY);
  ASSERT_EQ(client_.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    InPlaceOfItsRead, ReturningLooperAwayTest,
    ::testing::Values(
        Instead{"Command",
                [](Peer& server) { EXPECT_EQ(server.write(Commands().cmd(BC_ENTER_LOOPER)), 0); }},
        Instead{"OtherIoctl",
                [](Peer& server) { EXPECT_EQ(server.connection().setMaxThreads(2), 0); }},
        Instead{"ThreadExit", [](Peer& server) { EXPECT_EQ(server.connection().threadExit(), 0); }},
        // Nothing at all: the watchman takes the call after a patience or two.
        Instead{"StaysAway", [](Peer&) {}, std::chrono::milliseconds(1)}),
    [](const ::testing::TestParamInfo<Instead>& info) { return std::string(info.param.name); });

TEST(MemoryDriverLifetimeTest, ConnectionsOutliveTheDeviceObject) {
  auto device = MemoryBinderDevice::create();
  Peer server(device->open(200, 2000, /*non_blocking=*/true));
  Peer client(device->open(100, 1000, /*non_blocking=*/true));
  ASSERT_EQ(server.connection().becomeContextManager(), 0);
  device.reset();
  ASSERT_EQ(client.write(Commands().transaction(0, 1, Payload(), TF_ONE_WAY)), 0);
  const Return call = server.next();
  EXPECT_EQ(call.cmd, BR_TRANSACTION);
  EXPECT_EQ(server.write(Commands().freeBuffer(call.tr.data.ptr.buffer)), 0);
}

}  // namespace
}  // namespace binder::internal::testing

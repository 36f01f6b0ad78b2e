// The binder driver protocol, raw BC_* commands against BR_* returns, run on the in-memory driver
// and, where /dev/binder opens (the test VM), on the kernel's: the in-memory driver must behave as
// the kernel does. Each test drives several binder processes from one OS thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binder_protocol.h"
#include "driver/driver.h"
#include "driver/memory_driver.h"
#include "remote_kernel_connection.h"

namespace binder::internal::testing {
namespace {

enum class DriverKind { kMemory, kKernel };

class DriverProtocolTest : public ::testing::TestWithParam<DriverKind> {
 protected:
  void SetUp() override {
    if (GetParam() == DriverKind::kMemory) {
      device_ = MemoryBinderDevice::create();
      device_->setTransactionDumpForTesting(
          [this](const std::string& line) { log_.push_back(line); });
      return;
    }
    int error = 0;
    if (openKernelDriver("", &error) == nullptr)
      GTEST_SKIP() << "no kernel binder driver: " << error;
  }

  void TearDown() override {
    for (auto& peer : peers_) peer->close();
    if (device_ == nullptr) return;
    const MemoryBinderDevice::Counts counts = device_->countsForTesting();
    EXPECT_EQ(counts.processes, 0u);
    EXPECT_EQ(counts.nodes, 0u);
    EXPECT_EQ(counts.refs, 0u);
    EXPECT_EQ(counts.transactions, 0u);
    EXPECT_EQ(counts.work, 0u);
    EXPECT_EQ(counts.buffers, 0u);
    if (HasFailure()) {
      for (const std::string& line : log_) std::cerr << "  driver: " << line << "\n";
    }
  }

  // On the kernel, each peer is a helper process of its own with this process's uid.
  Peer& process(pid_t pid, uid_t uid) {
    std::unique_ptr<DriverConnection> connection;
    if (device_ != nullptr) {
      connection = device_->open(pid, uid, /*non_blocking=*/true);
    } else {
      int error = 0;
      std::unique_ptr<RemoteKernelConnection> remote = RemoteKernelConnection::open(&error);
      EXPECT_NE(remote, nullptr) << error;
      if (remote != nullptr) pids_[pid] = remote->pid();
      connection = std::move(remote);
    }
    peers_.push_back(std::make_unique<Peer>(std::move(connection)));
    return *peers_.back();
  }

  // A context manager whose main thread is a looper.
  Peer& contextManager(pid_t pid, uid_t uid) {
    Peer& peer = process(pid, uid);
    int result = peer.connection().becomeContextManager();
    // The kernel releases a closed process (the last test's context manager) asynchronously.
    for (int i = 0; result == -EBUSY && device_ == nullptr && i < 5000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      result = peer.connection().becomeContextManager();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(peer.write(Commands().cmd(BC_ENTER_LOOPER)), 0);
    return peer;
  }

  pid_t pidOf(pid_t pid) const { return device_ != nullptr ? pid : pids_.at(pid); }
  uid_t uidOf(uid_t uid) const { return device_ != nullptr ? uid : geteuid(); }

  // Only a non-blocking driver can tell that nothing is pending; the kernel one would block.
  void expectIdle(Peer& peer) {
    if (device_ != nullptr) {
      EXPECT_TRUE(peer.idle());
    }
  }

  std::shared_ptr<MemoryBinderDevice> device_;
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::map<pid_t, pid_t> pids_;  // the kernel's pid of each peer
};

std::string printKind(const ::testing::TestParamInfo<DriverKind>& info) {
  return info.param == DriverKind::kMemory ? "Memory" : "Kernel";
}
INSTANTIATE_TEST_SUITE_P(Memory, DriverProtocolTest, ::testing::Values(DriverKind::kMemory),
                         printKind);
INSTANTIATE_TEST_SUITE_P(Kernel, DriverProtocolTest, ::testing::Values(DriverKind::kKernel),
                         printKind);

TEST_P(DriverProtocolTest, TwoWayCallCarriesDataAndSenderIdentity) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  Payload request;
  request.int32(0x11223344).text("hello, binder");
  ASSERT_EQ(client.write(Commands().transaction(0, 7, request, TF_ACCEPT_FDS)), 0);

  const Return call = server.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  EXPECT_EQ(call.tr.target.ptr, 0u);
  EXPECT_EQ(call.tr.cookie, 0u);
  EXPECT_EQ(call.tr.code, 7u);
  EXPECT_EQ(call.tr.flags, static_cast<uint32_t>(TF_ACCEPT_FDS));
  EXPECT_EQ(call.tr.sender_pid, pidOf(100));
  EXPECT_EQ(call.tr.sender_euid, uidOf(1000));
  EXPECT_EQ(call.data(), request.data);
  EXPECT_EQ(call.tr.offsets_size, 0u);

  Payload status;
  status.int32(-38);
  EXPECT_EQ(named(server.talk(
                Commands().reply(status, TF_STATUS_CODE).freeBuffer(call.tr.data.ptr.buffer))),
            named({BR_TRANSACTION_COMPLETE}));
  const std::vector<Return> answer = client.read();
  ASSERT_EQ(named(answer), named({BR_TRANSACTION_COMPLETE, BR_REPLY}));
  const Return& reply = answer[1];
  EXPECT_EQ(reply.tr.flags, static_cast<uint32_t>(TF_STATUS_CODE));
  EXPECT_EQ(reply.tr.sender_pid, 0);  // replies never carry a pid
  EXPECT_EQ(reply.tr.sender_euid, uidOf(2000));
  EXPECT_EQ(reply.data(), status.data);
  EXPECT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
  expectIdle(client);
  expectIdle(server);
}

TEST_P(DriverProtocolTest, OneWayCallCompletesAtOnceAndHidesTheSenderPid) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  Payload request;
  request.int32(5);
  EXPECT_EQ(named(client.talk(Commands().transaction(0, 3, request, TF_ONE_WAY))),
            named({BR_TRANSACTION_COMPLETE}));
  const Return call = server.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  EXPECT_EQ(call.tr.flags, static_cast<uint32_t>(TF_ONE_WAY));
  EXPECT_EQ(call.tr.sender_pid, 0);
  EXPECT_EQ(call.tr.sender_euid, uidOf(1000));
  EXPECT_EQ(call.data(), request.data);
  EXPECT_EQ(server.write(Commands().freeBuffer(call.tr.data.ptr.buffer)), 0);
  expectIdle(server);
}

// A's node reaches B as a handle and comes back to A as the node itself; a weak one stays weak.
TEST_P(DriverProtocolTest, BinderTravelsAsHandleAndReturnsAsItself) {
  Peer& b = contextManager(200, 2000);
  Peer& a = process(100, 1000);
  Payload request;
  request.int32(1).binder(0x1000, 0x2000).binder(0x3000, 0x4000, BINDER_TYPE_WEAK_BINDER);
  ASSERT_EQ(a.write(Commands().transaction(0, 1, request)), 0);

  const Return call = b.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  ASSERT_EQ(call.offsets(), request.offsets);
  const auto strong = call.objectAt<flat_binder_object>(request.offsets[0]);
  EXPECT_EQ(strong.hdr.type, static_cast<uint32_t>(BINDER_TYPE_HANDLE));
  EXPECT_EQ(strong.binder, 1u);  // handle 1, the rest of the field zeroed
  EXPECT_EQ(strong.cookie, 0u);
  EXPECT_EQ(strong.flags, 0x7fu | FLAT_BINDER_FLAG_ACCEPTS_FDS);
  const auto weak = call.objectAt<flat_binder_object>(request.offsets[1]);
  EXPECT_EQ(weak.hdr.type, static_cast<uint32_t>(BINDER_TYPE_WEAK_HANDLE));
  EXPECT_EQ(weak.handle, 2u);

  Payload back;
  back.handle(1).handle(2, BINDER_TYPE_WEAK_HANDLE);
  EXPECT_EQ(named(b.talk(Commands().reply(back).freeBuffer(call.tr.data.ptr.buffer))),
            named({BR_TRANSACTION_COMPLETE}));
  const std::vector<Return> answer = a.read();
  ASSERT_EQ(named(answer),
            named({BR_INCREFS, BR_ACQUIRE, BR_INCREFS, BR_TRANSACTION_COMPLETE, BR_REPLY}));
  EXPECT_EQ(answer[0].node.ptr, 0x1000u);
  EXPECT_EQ(answer[0].node.cookie, 0x2000u);
  EXPECT_EQ(answer[2].node.ptr, 0x3000u);
  const Return& reply = answer[4];
  const auto mine = reply.objectAt<flat_binder_object>(0);
  EXPECT_EQ(mine.hdr.type, static_cast<uint32_t>(BINDER_TYPE_BINDER));
  EXPECT_EQ(mine.binder, 0x1000u);
  EXPECT_EQ(mine.cookie, 0x2000u);
  const auto mine_weak = reply.objectAt<flat_binder_object>(sizeof(flat_binder_object));
  EXPECT_EQ(mine_weak.hdr.type, static_cast<uint32_t>(BINDER_TYPE_WEAK_BINDER));
  EXPECT_EQ(mine_weak.binder, 0x3000u);
  EXPECT_EQ(mine_weak.cookie, 0x4000u);
  EXPECT_EQ(a.write(Commands()
                        .nodeDone(BC_INCREFS_DONE, 0x1000, 0x2000)
                        .nodeDone(BC_ACQUIRE_DONE, 0x1000, 0x2000)
                        .nodeDone(BC_INCREFS_DONE, 0x3000, 0x4000)
                        .freeBuffer(reply.tr.data.ptr.buffer)),
            0);
}

// The owner holds its node from BR_INCREFS/BR_ACQUIRE until BR_RELEASE/BR_DECREFS, which come
// when the last strong and the last weak handle go; handle numbers are reused lowest first.
TEST_P(DriverProtocolTest, OwnerIsAskedToHoldItsNodeWhileHandlesExist) {
  Peer& b = contextManager(200, 2000);
  Peer& a = process(100, 1000);
  ASSERT_EQ(a.write(Commands().cmd(BC_ENTER_LOOPER)), 0);
  Payload request;
  request.binder(0x1000, 0x2000);
  const std::vector<Return> sent = a.talk(Commands().transaction(0, 1, request, TF_ONE_WAY));
  ASSERT_EQ(named(sent), named({BR_INCREFS, BR_ACQUIRE, BR_TRANSACTION_COMPLETE}));
  EXPECT_EQ(sent[1].node.ptr, 0x1000u);
  EXPECT_EQ(sent[1].node.cookie, 0x2000u);
  ASSERT_EQ(a.write(Commands()
                        .nodeDone(BC_INCREFS_DONE, 0x1000, 0x2000)
                        .nodeDone(BC_ACQUIRE_DONE, 0x1000, 0x2000)),
            0);

  const Return call = b.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  ASSERT_EQ(call.objectAt<flat_binder_object>(0).handle, 1u);
  // The handle outlives the buffer only through B's own counts.
  ASSERT_EQ(b.write(Commands()
                        .cmd(BC_ACQUIRE, uint32_t{1})
                        .cmd(BC_INCREFS, uint32_t{1})
                        .freeBuffer(call.tr.data.ptr.buffer)),
            0);
  expectIdle(a);
  ASSERT_EQ(b.write(Commands().cmd(BC_RELEASE, uint32_t{1})), 0);
  const Return release = a.next();
  EXPECT_EQ(release.cmd, BR_RELEASE);
  EXPECT_EQ(release.node.ptr, 0x1000u);
  expectIdle(a);
  ASSERT_EQ(b.write(Commands().cmd(BC_DECREFS, uint32_t{1})), 0);
  const Return decrefs = a.next();
  EXPECT_EQ(decrefs.cmd, BR_DECREFS);
  EXPECT_EQ(decrefs.node.cookie, 0x2000u);
  if (device_ != nullptr) {
    EXPECT_EQ(device_->countsForTesting().nodes, 1u);  // the manager's
  }

  Payload again;
  again.binder(0x5000, 0x6000);
  EXPECT_EQ(named(a.talk(Commands().transaction(0, 2, again, TF_ONE_WAY))),
            named({BR_INCREFS, BR_ACQUIRE, BR_TRANSACTION_COMPLETE}));
  const Return second = b.next();
  ASSERT_EQ(second.cmd, BR_TRANSACTION);
  EXPECT_EQ(second.objectAt<flat_binder_object>(0).handle, 1u);
  EXPECT_EQ(b.write(Commands().freeBuffer(second.tr.data.ptr.buffer)), 0);
}

// Every new handle takes the lowest number free in the receiver, gaps left by released handles
// first, then the next above all held.
TEST_P(DriverProtocolTest, NewHandlesTakeTheLowestFreeNumbers) {
  Peer& b = contextManager(200, 2000);
  Peer& a = process(100, 1000);
  ASSERT_EQ(a.write(Commands().cmd(BC_ENTER_LOOPER)), 0);
  // A sends its nodes 0x1000 * n one-way and holds each as the driver asks; B's handles on them.
  auto send = [&](std::vector<binder_uintptr_t> nodes) {
    Payload payload;
    Commands done;
    for (binder_uintptr_t ptr : nodes) {
      payload.binder(ptr, ptr + 1);
      done.nodeDone(BC_INCREFS_DONE, ptr, ptr + 1).nodeDone(BC_ACQUIRE_DONE, ptr, ptr + 1);
    }
    EXPECT_EQ(a.write(Commands().transaction(0, 1, payload, TF_ONE_WAY)), 0);
    std::vector<Return> asked;
    a.until(BR_TRANSACTION_COMPLETE, &asked);
    EXPECT_EQ(asked.size(), 2 * nodes.size());
    EXPECT_EQ(a.write(done), 0);
    const Return call = b.next();
    EXPECT_EQ(call.cmd, BR_TRANSACTION);
    std::vector<uint32_t> handles;
    for (binder_size_t offset : call.offsets()) {
      handles.push_back(call.objectAt<flat_binder_object>(offset).handle);
    }
    return std::make_pair(handles, call.tr.data.ptr.buffer);
  };
  // A is told of every node B let go of: BR_RELEASE and BR_DECREFS each.
  auto released = [&](size_t nodes) {
    std::vector<Return> returns;
    while (returns.size() < 2 * nodes) returns.push_back(a.next());
    EXPECT_EQ(std::count_if(returns.begin(), returns.end(),
                            [](const Return& r) { return r.cmd == BR_DECREFS; }),
              static_cast<ptrdiff_t>(nodes));
  };

  auto [first, first_buffer] = send({0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000});
  EXPECT_EQ(first, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  // B keeps handles 1, 4 and 6: 2, 3 and 5 go with the buffer.
  ASSERT_EQ(b.write(Commands()
                        .cmd(BC_ACQUIRE, uint32_t{1})
                        .cmd(BC_ACQUIRE, uint32_t{4})
                        .cmd(BC_ACQUIRE, uint32_t{6})
                        .freeBuffer(first_buffer)),
            0);
  released(3);

  auto [second, second_buffer] = send({0x7000, 0x8000, 0x9000, 0xa000});
  EXPECT_EQ(second, (std::vector<uint32_t>{2, 3, 5, 7}));
  ASSERT_EQ(b.write(Commands()
                        .freeBuffer(second_buffer)
                        .cmd(BC_RELEASE, uint32_t{1})
                        .cmd(BC_RELEASE, uint32_t{4})
                        .cmd(BC_RELEASE, uint32_t{6})),
            0);
  released(7);
}

// Closing B fails the call it was serving and the one still queued for it, tells A (which asked)
// that B's node died, and leaves A's handle on the dead node, through which calls now fail.
TEST_P(DriverProtocolTest, ClosingTheOwnerFailsItsCallsAndReportsItsDeath) {
  Peer& a = contextManager(100, 1000);
  Peer& b = process(200, 2000);
  Peer& c = process(300, 3000);
  ASSERT_EQ(b.write(Commands().cmd(BC_ENTER_LOOPER)), 0);

  // B hands its node to A, which keeps handle 1 and asks to hear of its death.
  Payload node;
  node.binder(0xb0, 0xb1);
  ASSERT_EQ(b.write(Commands().transaction(0, 1, node, TF_ONE_WAY)), 0);
  const Return gift = a.next();
  ASSERT_EQ(gift.cmd, BR_TRANSACTION);
  ASSERT_EQ(a.write(Commands()
                        .cmd(BC_ACQUIRE, uint32_t{1})
                        .death(BC_REQUEST_DEATH_NOTIFICATION, 1, 0xdead)
                        .freeBuffer(gift.tr.data.ptr.buffer)),
            0);
  EXPECT_EQ(named(b.read()), named({BR_INCREFS, BR_ACQUIRE, BR_TRANSACTION_COMPLETE}));
  ASSERT_EQ(
      b.write(
          Commands().nodeDone(BC_INCREFS_DONE, 0xb0, 0xb1).nodeDone(BC_ACQUIRE_DONE, 0xb0, 0xb1)),
      0);

  // C gets the handle from A and calls B; B takes that call, so A's call stays queued.
  ASSERT_EQ(c.write(Commands().transaction(0, 2, Payload())), 0);
  const Return ask = a.next();
  ASSERT_EQ(ask.cmd, BR_TRANSACTION);
  Payload handle;
  handle.handle(1);
  EXPECT_EQ(named(a.talk(Commands().reply(handle).freeBuffer(ask.tr.data.ptr.buffer))),
            named({BR_TRANSACTION_COMPLETE}));
  const Return got = c.until(BR_REPLY);
  const uint32_t c_handle = got.objectAt<flat_binder_object>(0).handle;
  ASSERT_EQ(c.write(Commands().cmd(BC_ACQUIRE, c_handle).freeBuffer(got.tr.data.ptr.buffer)), 0);
  ASSERT_EQ(c.write(Commands().transaction(c_handle, 3, Payload())), 0);
  const Return served = b.next();
  ASSERT_EQ(served.cmd, BR_TRANSACTION);
  EXPECT_EQ(served.tr.code, 3u);
  ASSERT_EQ(a.write(Commands().transaction(1, 4, Payload())), 0);

  b.close();
  EXPECT_EQ(c.until(BR_DEAD_REPLY).cmd, BR_DEAD_REPLY);
  EXPECT_EQ(a.until(BR_DEAD_REPLY).cmd, BR_DEAD_REPLY);
  EXPECT_EQ(a.until(BR_DEAD_BINDER).cookie, 0xdeadu);
  EXPECT_EQ(named(a.talk(Commands().transaction(1, 5, Payload()))), named({BR_DEAD_REPLY}));

  // Cleared before BC_DEAD_BINDER_DONE: the clear is confirmed once the death is done.
  ASSERT_EQ(a.write(Commands().death(BC_CLEAR_DEATH_NOTIFICATION, 1, 0xdead)), 0);
  expectIdle(a);
  const std::vector<Return> cleared =
      a.talk(Commands().cmd(BC_DEAD_BINDER_DONE, binder_uintptr_t{0xdead}));
  ASSERT_EQ(named(cleared), named({BR_CLEAR_DEATH_NOTIFICATION_DONE}));
  EXPECT_EQ(cleared[0].cookie, 0xdeadu);
  // Asking about a node that is already dead is answered at once.
  const std::vector<Return> late =
      a.talk(Commands().death(BC_REQUEST_DEATH_NOTIFICATION, 1, 0xbeef));
  ASSERT_EQ(named(late), named({BR_DEAD_BINDER}));
  EXPECT_EQ(late[0].cookie, 0xbeefu);
  EXPECT_EQ(a.write(Commands().cmd(BC_DEAD_BINDER_DONE, binder_uintptr_t{0xbeef})), 0);
}

// One-way calls to one node come in order, each only after the previous buffer is freed; a
// two-way call to the same node does not wait behind them.
TEST_P(DriverProtocolTest, OneWayCallsToANodeComeOneAtATimeInOrder) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  for (uint32_t code = 1; code <= 3; ++code) {
    EXPECT_EQ(named(client.talk(Commands().transaction(0, code, Payload(), TF_ONE_WAY))),
              named({BR_TRANSACTION_COMPLETE}));
  }
  const Return first = server.next();
  ASSERT_EQ(first.cmd, BR_TRANSACTION);
  EXPECT_EQ(first.tr.code, 1u);

  ASSERT_EQ(client.write(Commands().transaction(0, 9, Payload())), 0);
  const Return call = server.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  EXPECT_EQ(call.tr.code, 9u);
  EXPECT_EQ(named(server.talk(Commands().reply(Payload()).freeBuffer(call.tr.data.ptr.buffer))),
            named({BR_TRANSACTION_COMPLETE}));
  const Return reply = client.until(BR_REPLY);
  EXPECT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
  expectIdle(server);

  binder_uintptr_t previous = first.tr.data.ptr.buffer;
  for (uint32_t code = 2; code <= 3; ++code) {
    const std::vector<Return> next = server.talk(Commands().freeBuffer(previous));
    ASSERT_EQ(named(next), named({BR_TRANSACTION}));
    EXPECT_EQ(next[0].tr.code, code);
    previous = next[0].tr.data.ptr.buffer;
  }
  EXPECT_EQ(server.write(Commands().freeBuffer(previous)), 0);
  expectIdle(server);
}

// A calls B, B calls back into A while A's thread waits: the call goes to that thread (which, busy
// with its own call, takes no process work), so A -> B -> A needs no second thread in A.
TEST_P(DriverProtocolTest, NestedCallGoesToTheThreadWaitingInTheChain) {
  Peer& b = contextManager(200, 2000);
  Peer& a = process(100, 1000);
  Payload request;
  request.binder(0xa0, 0xa1);
  ASSERT_EQ(a.write(Commands().transaction(0, 1, request)), 0);
  const Return outer = b.next();
  ASSERT_EQ(outer.cmd, BR_TRANSACTION);
  const uint32_t a_handle = outer.objectAt<flat_binder_object>(0).handle;
  ASSERT_EQ(b.write(Commands().transaction(a_handle, 2, Payload())), 0);

  const std::vector<Return> nested = a.read();
  ASSERT_EQ(named(nested),
            named({BR_INCREFS, BR_ACQUIRE, BR_TRANSACTION_COMPLETE, BR_TRANSACTION}));
  const Return& inner = nested[3];
  EXPECT_EQ(inner.tr.target.ptr, 0xa0u);
  EXPECT_EQ(inner.tr.cookie, 0xa1u);
  EXPECT_EQ(inner.tr.code, 2u);
  EXPECT_EQ(inner.tr.sender_pid, pidOf(200));
  Payload inner_answer;
  inner_answer.int32(22);
  EXPECT_EQ(named(a.talk(Commands()
                             .nodeDone(BC_INCREFS_DONE, 0xa0, 0xa1)
                             .nodeDone(BC_ACQUIRE_DONE, 0xa0, 0xa1)
                             .reply(inner_answer)
                             .freeBuffer(inner.tr.data.ptr.buffer))),
            named({BR_TRANSACTION_COMPLETE}));

  const std::vector<Return> inner_reply = b.read();
  ASSERT_EQ(named(inner_reply), named({BR_TRANSACTION_COMPLETE, BR_REPLY}));
  EXPECT_EQ(inner_reply[1].data(), inner_answer.data);
  Payload outer_answer;
  outer_answer.int32(11);
  EXPECT_EQ(named(b.talk(Commands()
                             .freeBuffer(inner_reply[1].tr.data.ptr.buffer)
                             .reply(outer_answer)
                             .freeBuffer(outer.tr.data.ptr.buffer))),
            named({BR_TRANSACTION_COMPLETE}));
  const std::vector<Return> outer_reply = a.read();
  ASSERT_EQ(named(outer_reply), named({BR_REPLY}));
  EXPECT_EQ(outer_reply[0].data(), outer_answer.data);
  EXPECT_EQ(a.write(Commands().freeBuffer(outer_reply[0].tr.data.ptr.buffer)), 0);
}

// Each forged transaction fails for its sender with BR_FAILED_REPLY and never reaches the
// receiver; what was translated before the fault is undone (no BR_INCREFS is left behind).
TEST_P(DriverProtocolTest, ForgedObjectsFailTheTransaction) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  // The client's node 0x10 exists (cookie 0x11) once the server has held it.
  Payload introduce;
  introduce.binder(0x10, 0x11);
  ASSERT_EQ(client.write(Commands().transaction(0, 1, introduce, TF_ONE_WAY)), 0);
  const Return introduced = server.next();
  ASSERT_EQ(server.write(
                Commands().cmd(BC_ACQUIRE, uint32_t{1}).freeBuffer(introduced.tr.data.ptr.buffer)),
            0);
  EXPECT_EQ(named(client.read()), named({BR_INCREFS, BR_ACQUIRE, BR_TRANSACTION_COMPLETE}));
  ASSERT_EQ(
      client.write(
          Commands().nodeDone(BC_INCREFS_DONE, 0x10, 0x11).nodeDone(BC_ACQUIRE_DONE, 0x10, 0x11)),
      0);

  flat_binder_object unknown_type{};
  unknown_type.hdr.type = 0x12345678;
  binder_buffer_object scatter{};
  scatter.hdr.type = BINDER_TYPE_PTR;
  scatter.length = 16;
  struct Case {
    const char* name;
    Payload payload;
    uint32_t handle = 0;
    binder_size_t offsets_size = ~binder_size_t{0};  // as listed unless set
  };
  std::vector<Case> cases;
  auto with_offsets = [](Payload payload, std::vector<binder_size_t> offsets) {
    payload.offsets = std::move(offsets);
    return payload;
  };
  Payload two_binders;
  two_binders.binder(0x20, 0x21).binder(0x30, 0x31);
  cases.push_back({"misaligned offset", with_offsets(two_binders, {2})});
  cases.push_back({"offset past the data", with_offsets(two_binders, {48})});
  cases.push_back({"object running past the data", with_offsets(two_binders, {32})});
  cases.push_back({"offsets out of order", with_offsets(two_binders, {24, 0})});
  cases.push_back({"overlapping objects", with_offsets(two_binders, {0, 8})});
  cases.push_back({"offsets size not a multiple of 8", two_binders, 0, 12});
  cases.push_back({"good object, then a bad offset", with_offsets(two_binders, {0, 44})});
  cases.push_back({"unknown object type",
                   Payload().binder(0x20, 0x21).raw(&unknown_type, sizeof(unknown_type))});
  cases.back().payload.offsets.push_back(sizeof(flat_binder_object));
  cases.push_back({"handle the sender does not hold", Payload().handle(7)});
  cases.push_back({"known node with another cookie", Payload().binder(0x10, 0x99)});
  cases.push_back({"file descriptor that is not open", Payload().fd(1 << 20, 0)});
  cases.push_back(
      {"scatter-gather buffer in a plain transaction", Payload().raw(&scatter, sizeof(scatter))});
  cases.back().payload.offsets.push_back(0);
  cases.push_back({"target handle the sender does not hold", Payload().int32(1), 42});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    binder_transaction_data tr{};
    tr.target.handle = c.handle;
    tr.code = 66;
    tr.data_size = c.payload.data.size();
    tr.offsets_size = c.offsets_size != ~binder_size_t{0}
                          ? c.offsets_size
                          : c.payload.offsets.size() * sizeof(binder_size_t);
    tr.data.ptr.buffer = reinterpret_cast<binder_uintptr_t>(c.payload.data.data());
    tr.data.ptr.offsets = reinterpret_cast<binder_uintptr_t>(c.payload.offsets.data());
    EXPECT_EQ(named(client.talk(Commands().cmd(BC_TRANSACTION, tr))), named({BR_FAILED_REPLY}));
  }
  // None reached the server: the next call it sees is this one.
  ASSERT_EQ(client.write(Commands().transaction(0, 99, Payload())), 0);
  const Return call = server.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  EXPECT_EQ(call.tr.code, 99u);
  EXPECT_EQ(server.write(Commands().reply(Payload()).freeBuffer(call.tr.data.ptr.buffer)), 0);
  EXPECT_EQ(server.until(BR_TRANSACTION_COMPLETE).cmd, BR_TRANSACTION_COMPLETE);
  const Return reply = client.until(BR_REPLY);
  EXPECT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
  expectIdle(client);
}

// The receiver gets its own close-on-exec descriptor for the same file, the object's cookie
// untouched; a reply may carry one only if the call said it accepts them.
TEST_P(DriverProtocolTest, FileDescriptorsAreDuplicatedForTheReceiver) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Payload request;
  request.int32(1).fd(pipe_fds[1], 0x5a5a);
  ASSERT_EQ(client.write(Commands().transaction(0, 1, request)), 0);
  const Return call = server.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  const auto object = call.objectAt<binder_fd_object>(request.offsets[0]);
  EXPECT_EQ(object.hdr.type, static_cast<uint32_t>(BINDER_TYPE_FD));
  EXPECT_EQ(object.cookie, 0x5a5au);
  const int received = static_cast<int>(object.fd);
  EXPECT_NE(received, pipe_fds[1]);
  EXPECT_EQ(fcntl(received, F_GETFD), FD_CLOEXEC);
  ASSERT_EQ(write(received, "x", 1), 1);
  char byte = 0;
  EXPECT_EQ(read(pipe_fds[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  close(received);

  Payload fd_reply;
  fd_reply.fd(pipe_fds[0], 0);
  EXPECT_EQ(named(server.talk(Commands().reply(fd_reply))), named({BR_TRANSACTION_COMPLETE}));
  EXPECT_EQ(client.until(BR_FAILED_REPLY).cmd, BR_FAILED_REPLY);
  EXPECT_EQ(server.write(Commands().freeBuffer(call.tr.data.ptr.buffer)), 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_P(DriverProtocolTest, ContextManagerRules) {
  Peer& orphan = process(100, 1000);
  ASSERT_EQ(orphan.write(Commands().transaction(0, 1, Payload())), 0);
  EXPECT_EQ(orphan.until(BR_DEAD_REPLY).cmd, BR_DEAD_REPLY);
  Peer& manager = contextManager(200, 2000);
  Peer& rival = process(300, 2000);
  EXPECT_EQ(rival.connection().becomeContextManager(), -EBUSY);
  EXPECT_EQ(named(manager.talk(Commands().transaction(0, 1, Payload()))), named({BR_FAILED_REPLY}));
  EXPECT_EQ(manager.write(Commands().cmd(BC_ACQUIRE, uint32_t{0})), -EINVAL);
}

// A failed command leaves the rest of the buffer unread; an unknown one fails the whole call.
TEST_P(DriverProtocolTest, ErrorsStopTheCommandStream) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  Commands failing;
  failing.reply(Payload());  // no call to answer
  const binder_size_t reply_size = failing.bytes().size();
  failing.cmd(BC_ENTER_LOOPER);
  binder_size_t consumed = 0;
  EXPECT_EQ(client.write(failing, &consumed), 0);
  EXPECT_EQ(consumed, reply_size);
  EXPECT_EQ(named(client.read()), named({BR_FAILED_REPLY}));

  Commands unknown;
  unknown.cmd(BC_ENTER_LOOPER).cmd(0x12345678u).cmd(BC_EXIT_LOOPER);
  EXPECT_EQ(server.write(unknown, &consumed), -EINVAL);
  EXPECT_EQ(consumed, sizeof(uint32_t));
}

TEST_P(DriverProtocolTest, ThreadExitFailsTheCallItServes) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  ASSERT_EQ(client.write(Commands().transaction(0, 1, Payload())), 0);
  const Return call = server.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  EXPECT_EQ(server.connection().threadExit(), 0);
  EXPECT_EQ(named(client.read()), named({BR_TRANSACTION_COMPLETE, BR_DEAD_REPLY}));
  // The buffer stays the process's to free.
  EXPECT_EQ(server.write(Commands().freeBuffer(call.tr.data.ptr.buffer)), 0);
}

// One-way buffers may take only half of the receive space, so a flood of unread one-way calls
// cannot starve two-way ones.
TEST_P(DriverProtocolTest, OneWayCallsMayFillOnlyHalfTheReceiveSpace) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  Payload big;
  big.raw(std::vector<uint8_t>(100 * 1024, 0xab).data(), 100 * 1024);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(named(client.talk(Commands().transaction(0, 1, big, TF_ONE_WAY))),
              named({BR_TRANSACTION_COMPLETE}));
  }
  EXPECT_EQ(named(client.talk(Commands().transaction(0, 1, big, TF_ONE_WAY))),
            named({BR_FAILED_REPLY}));
  // A two-way call still finds room.
  ASSERT_EQ(client.write(Commands().transaction(0, 2, big)), 0);
  int one_way = 0;
  bool answered = false;
  while (!HasFatalFailure() && (one_way < 5 || !answered)) {
    const Return r = server.next();
    if (r.cmd == BR_TRANSACTION_COMPLETE) continue;
    ASSERT_EQ(r.cmd, BR_TRANSACTION);
    Commands answer;
    if (r.tr.code == 2) {
      answer.reply(Payload());
      answered = true;
    } else {
      ++one_way;
    }
    ASSERT_EQ(server.write(answer.freeBuffer(r.tr.data.ptr.buffer)), 0);
  }
  const Return reply = client.until(BR_REPLY);
  EXPECT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
}

// With every looper busy, a read asks for one more looper (BR_SPAWN_LOOPER in place of the
// leading BR_NOOP), once, while fewer than BINDER_SET_MAX_THREADS were asked for.
TEST_P(DriverProtocolTest, SpawnLooperIsAskedOnceWhenEveryLooperIsBusy) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  ASSERT_EQ(client.write(Commands().transaction(0, 1, Payload(), TF_ONE_WAY)), 0);
  const std::vector<Return> unlimited = server.read();
  ASSERT_EQ(named(unlimited), named({BR_TRANSACTION}));
  ASSERT_EQ(server.connection().setMaxThreads(2), 0);
  ASSERT_EQ(client.write(Commands().transaction(0, 2, Payload(), TF_ONE_WAY)), 0);
  const std::vector<Return> asked =
      server.talk(Commands().freeBuffer(unlimited[0].tr.data.ptr.buffer));
  ASSERT_EQ(named(asked), named({BR_SPAWN_LOOPER, BR_TRANSACTION}));
  ASSERT_EQ(client.write(Commands().transaction(0, 3, Payload(), TF_ONE_WAY)), 0);
  const std::vector<Return> again = server.talk(Commands().freeBuffer(asked[1].tr.data.ptr.buffer));
  ASSERT_EQ(named(again), named({BR_TRANSACTION}));
  EXPECT_EQ(server.write(Commands().freeBuffer(again[0].tr.data.ptr.buffer)), 0);
  EXPECT_EQ(named(client.read()),
            named({BR_TRANSACTION_COMPLETE, BR_TRANSACTION_COMPLETE, BR_TRANSACTION_COMPLETE}));
}

// A process whose thread never entered the looper still takes process work when idle.
TEST_P(DriverProtocolTest, IdleThreadTakesProcessWorkWithoutLooping) {
  Peer& manager = contextManager(200, 2000);
  Peer& plain = process(100, 1000);
  Payload node;
  node.binder(0x10, 0x11);
  ASSERT_EQ(plain.write(Commands().transaction(0, 1, node, TF_ONE_WAY)), 0);
  const Return gift = manager.next();
  ASSERT_EQ(gift.cmd, BR_TRANSACTION);
  ASSERT_EQ(
      manager.write(Commands().cmd(BC_ACQUIRE, uint32_t{1}).freeBuffer(gift.tr.data.ptr.buffer)),
      0);
  ASSERT_EQ(manager.write(Commands().transaction(1, 2, Payload(), TF_ONE_WAY)), 0);
  const Return call = plain.until(BR_TRANSACTION);
  EXPECT_EQ(call.tr.code, 2u);
  EXPECT_EQ(call.tr.target.ptr, 0x10u);
  EXPECT_EQ(plain.write(Commands().freeBuffer(call.tr.data.ptr.buffer)), 0);
}

// A weak handle names a node but cannot be called, nor made strong with BC_ACQUIRE.
TEST_P(DriverProtocolTest, WeakHandleCannotBeCalledOrAcquired) {
  Peer& manager = contextManager(200, 2000);
  Peer& owner = process(100, 1000);
  Payload node;
  node.binder(0x10, 0x11, BINDER_TYPE_WEAK_BINDER);
  ASSERT_EQ(owner.write(Commands().transaction(0, 1, node, TF_ONE_WAY)), 0);
  const Return gift = manager.next();
  ASSERT_EQ(gift.cmd, BR_TRANSACTION);
  ASSERT_EQ(gift.objectAt<flat_binder_object>(0).hdr.type,
            static_cast<uint32_t>(BINDER_TYPE_WEAK_HANDLE));
  ASSERT_EQ(
      manager.write(Commands().cmd(BC_INCREFS, uint32_t{1}).freeBuffer(gift.tr.data.ptr.buffer)),
      0);
  EXPECT_EQ(named(manager.talk(Commands().transaction(1, 2, Payload()))), named({BR_FAILED_REPLY}));
  ASSERT_EQ(manager.write(Commands().cmd(BC_ACQUIRE, uint32_t{1})), 0);
  EXPECT_EQ(named(manager.talk(Commands().transaction(1, 3, Payload()))), named({BR_FAILED_REPLY}));
  EXPECT_EQ(named(owner.read()), named({BR_INCREFS, BR_TRANSACTION_COMPLETE}));
}

// A reply to a caller whose thread is gone completes for the replier and reaches no one.
TEST_P(DriverProtocolTest, ReplyToAnExitedCallerCompletesForTheReplier) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  ASSERT_EQ(client.write(Commands().transaction(0, 1, Payload())), 0);
  const Return call = server.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  EXPECT_EQ(client.connection().threadExit(), 0);
  EXPECT_EQ(named(server.talk(Commands().reply(Payload().int32(1)))),
            named({BR_TRANSACTION_COMPLETE}));
  EXPECT_EQ(server.write(Commands().freeBuffer(call.tr.data.ptr.buffer)), 0);
  expectIdle(client);
}

// Clearing a death notification is answered with BR_CLEAR_DEATH_NOTIFICATION_DONE: at once while
// the node lives, and after BC_DEAD_BINDER_DONE once its death was reported.
TEST_P(DriverProtocolTest, ClearingDeathNotifications) {
  struct Case {
    const char* name;
    bool kill_first;
    bool clear_before_reading;
    std::vector<uint32_t> after_clear;
  };
  const Case cases[] = {
      {"while the node lives", false, false, {BR_CLEAR_DEATH_NOTIFICATION_DONE}},
      {"death queued, not yet read", true, true, {BR_DEAD_BINDER}},
      {"death read, not yet done", true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kernel releases a closed process asynchronously: "not yet read" cannot be arranged.
    if (c.clear_before_reading && device_ == nullptr) continue;
    Peer& watcher = contextManager(100, 1000);
    Peer& owner = process(200, 2000);
    ASSERT_EQ(owner.write(Commands().transaction(0, 1, Payload().binder(0xb0, 0xb1), TF_ONE_WAY)),
              0);
    const Return gift = watcher.next();
    ASSERT_EQ(gift.cmd, BR_TRANSACTION);
    ASSERT_EQ(watcher.write(Commands()
                                .cmd(BC_INCREFS, uint32_t{1})
                                .death(BC_REQUEST_DEATH_NOTIFICATION, 1, 0xd1)
                                .freeBuffer(gift.tr.data.ptr.buffer)),
              0);
    if (c.kill_first) {
      owner.close();
      if (!c.clear_before_reading) {
        EXPECT_EQ(watcher.until(BR_DEAD_BINDER).cookie, 0xd1u);
      }
    }
    const std::vector<Return> cleared =
        c.after_clear.empty()
            ? std::vector<Return>()
            : watcher.talk(Commands().death(BC_CLEAR_DEATH_NOTIFICATION, 1, 0xd1));
    if (c.after_clear.empty()) {
      ASSERT_EQ(watcher.write(Commands().death(BC_CLEAR_DEATH_NOTIFICATION, 1, 0xd1)), 0);
      expectIdle(watcher);
    }
    EXPECT_EQ(named(cleared), Named{c.after_clear});
    if (c.kill_first) {
      const std::vector<Return> done =
          watcher.talk(Commands().cmd(BC_DEAD_BINDER_DONE, binder_uintptr_t{0xd1}));
      ASSERT_EQ(named(done), named({BR_CLEAR_DEATH_NOTIFICATION_DONE}));
      EXPECT_EQ(done[0].cookie, 0xd1u);
    }
    expectIdle(watcher);
    watcher.close();
    owner.close();
  }
}

// A node first sent in a reply is acquired through the replying thread, which reads BR_INCREFS
// and BR_ACQUIRE before its BR_TRANSACTION_COMPLETE.
TEST_P(DriverProtocolTest, BinderSentInAReplyIsAcquiredThroughTheReplier) {
  Peer& server = contextManager(200, 2000);
  Peer& client = process(100, 1000);
  ASSERT_EQ(client.write(Commands().transaction(0, 1, Payload())), 0);
  const Return call = server.next();
  ASSERT_EQ(call.cmd, BR_TRANSACTION);
  const std::vector<Return> replied = server.talk(
      Commands().reply(Payload().binder(0x77, 0x78)).freeBuffer(call.tr.data.ptr.buffer));
  ASSERT_EQ(named(replied), named({BR_INCREFS, BR_ACQUIRE, BR_TRANSACTION_COMPLETE}));
  EXPECT_EQ(replied[1].node.ptr, 0x77u);
  EXPECT_EQ(replied[1].node.cookie, 0x78u);
  const Return reply = client.until(BR_REPLY);
  const auto handle = reply.objectAt<flat_binder_object>(0);
  EXPECT_EQ(handle.hdr.type, static_cast<uint32_t>(BINDER_TYPE_HANDLE));
  EXPECT_EQ(handle.handle, 1u);
  ASSERT_EQ(
      server.write(
          Commands().nodeDone(BC_INCREFS_DONE, 0x77, 0x78).nodeDone(BC_ACQUIRE_DONE, 0x77, 0x78)),
      0);
  // Freeing the reply drops the client's only reference: the server is told to let go.
  ASSERT_EQ(client.write(Commands().freeBuffer(reply.tr.data.ptr.buffer)), 0);
  const std::vector<Return> released = server.read();
  ASSERT_EQ(named(released), named({BR_RELEASE, BR_DECREFS}));
  EXPECT_EQ(released[1].node.ptr, 0x77u);
  expectIdle(server);
}

}  // namespace
}  // namespace binder::internal::testing

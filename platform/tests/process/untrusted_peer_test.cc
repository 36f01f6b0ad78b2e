// A binder process of ours against a peer that speaks the driver protocol
// by hand and sends what our own side never would: whatever arrives is
// refused or given back without leaks. Run on the in-memory driver and,
// where /dev/binder opens (the test VM), on the kernel's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../driver/binder_protocol.h"
#include "../driver/remote_kernel_connection.h"
#include "binder.h"
#include "driver/memory_driver.h"
#include "ipc/process.h"
#include "open_fds.h"
#include "parcel.h"

namespace binder::internal::testing {
namespace {

// The calls a binder of ours was served: the first int32 of each.
struct Served {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int32_t> arguments;
};

void* servedCreate(void* args) { return args; }
void servedDestroy(void*) {}
binder_status_t servedTransact(AIBinder* binder, transaction_code_t, const AParcel* in, AParcel*) {
  auto* served = static_cast<Served*>(AIBinder_getUserData(binder));
  int32_t argument = 0;
  binder_status_t status = AParcel_readInt32(in, &argument);
  std::lock_guard<std::mutex> lock(served->mutex);
  served->arguments.push_back(argument);
  served->changed.notify_all();
  return status;
}

const AIBinder_Class* servedClass() {
  static const AIBinder_Class* clazz =
      AIBinder_Class_define("test.IServed", servedCreate, servedDestroy, servedTransact);
  return clazz;
}

// A request as our side writes it: the class's interface token, then `argument`.
Payload genuineRequest(int32_t argument) {
  AParcel parcel;
  EXPECT_EQ(writeInterfaceToken(&parcel, servedClass()), STATUS_OK);
  EXPECT_EQ(AParcel_writeInt32(&parcel, argument), STATUS_OK);
  Payload payload;
  payload.raw(parcel.data(), parcel.dataSize());
  return payload;
}

enum class DriverKind { kMemory, kKernel };

class UntrustedPeerTest : public ::testing::TestWithParam<DriverKind> {
 protected:
  static constexpr pid_t kOurPid = 100;
  static constexpr pid_t kPeerPid = 200;

  void SetUp() override {
    if (GetParam() == DriverKind::kMemory) {
      device_ = MemoryBinderDevice::create();
      return;
    }
    int error = 0;
    if (openKernelDriver("", &error) == nullptr) {
      GTEST_SKIP() << "no kernel binder driver: " << error;
    }
  }

  void TearDown() override {
    if (ours_ != nullptr) ours_->shutdown();
    for (auto& peer : peers_) peer->close();
  }

  Process& ours() {
    std::unique_ptr<DriverConnection> connection;
    int error = 0;
    connection = device_ != nullptr ? device_->open(kOurPid, 1000) : openKernelDriver("", &error);
    EXPECT_NE(connection, nullptr) << error;
    ours_ = Process::create(std::move(connection), kOurPid, 1000);
    return *ours_;
  }

  Peer& peer() {
    std::unique_ptr<DriverConnection> connection;
    if (device_ != nullptr) {
      connection = device_->open(kPeerPid, 2000);
    } else {
      int error = 0;
      connection = RemoteKernelConnection::open(&error);
      EXPECT_NE(connection, nullptr) << error;
    }
    peers_.push_back(std::make_unique<Peer>(std::move(connection)));
    return *peers_.back();
  }

  // The kernel lets the last test's context manager go asynchronously.
  static int becomeContextManager(const std::function<int()>& attempt) {
    int result = attempt();
    for (int i = 0; result == -EBUSY && i < 5000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      result = attempt();
    }
    return result;
  }

  std::shared_ptr<MemoryBinderDevice> device_;
  std::shared_ptr<Process> ours_;
  std::vector<std::unique_ptr<Peer>> peers_;
};

std::string printKind(const ::testing::TestParamInfo<DriverKind>& info) {
  return info.param == DriverKind::kMemory ? "Memory" : "Kernel";
}
INSTANTIATE_TEST_SUITE_P(Memory, UntrustedPeerTest, ::testing::Values(DriverKind::kMemory),
                         printKind);
INSTANTIATE_TEST_SUITE_P(Kernel, UntrustedPeerTest, ::testing::Values(DriverKind::kKernel),
                         printKind);

// Our side answers a status as a bare TF_STATUS_CODE reply; a peer may put
// descriptors in one all the same, and the driver installs them for us.
TEST_P(UntrustedPeerTest, StatusReplyGivesBackTheDescriptorsItCarries) {
  Peer& server = peer();
  ASSERT_EQ(becomeContextManager([&] { return server.connection().becomeContextManager(); }), 0);
  ASSERT_EQ(server.write(Commands().cmd(BC_ENTER_LOOPER)), 0);
  Process& client = ours();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const size_t before = openFdCount();

  for (int call = 0; call < 50; ++call) {
    binder_status_t status = STATUS_OK;
    std::thread caller([&] {
      AParcel request;
      AParcel reply;
      status = client.transact(0, FIRST_CALL_TRANSACTION, request, &reply, 0);
    });
    const Return incoming = server.until(BR_TRANSACTION);
    Payload answer;
    answer.int32(STATUS_PERMISSION_DENIED);
    for (int i = 0; i < 4; ++i) answer.fd(pipeFds[0], 0);
    EXPECT_EQ(server.write(
                  Commands().reply(answer, TF_STATUS_CODE).freeBuffer(incoming.tr.data.ptr.buffer)),
              0);
    EXPECT_EQ(server.until(BR_TRANSACTION_COMPLETE).cmd, BR_TRANSACTION_COMPLETE);
    caller.join();
    ASSERT_EQ(status, STATUS_PERMISSION_DENIED);
  }
  EXPECT_EQ(openFdCount(), before);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// A bare status is a reply's form: sent as a request it is refused, and the
// binder it names is not called, two-way or one-way.
TEST_P(UntrustedPeerTest, StatusCodeRequestIsRefusedAndNotServed) {
  Process& server = ours();
  Served served;
  AIBinder* binder = AIBinder_new(servedClass(), &served);
  ASSERT_EQ(becomeContextManager([&] { return server.becomeContextManager(binder); }), STATUS_OK);
  server.startThreadPool();
  Peer& client = peer();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const size_t before = openFdCount();

  Payload forged = genuineRequest(1);
  forged.fd(pipeFds[1], 0);
  ASSERT_EQ(client.write(Commands().transaction(0, FIRST_CALL_TRANSACTION, forged,
                                                TF_STATUS_CODE | TF_ACCEPT_FDS)),
            0);
  const Return refusal = client.until(BR_REPLY);
  EXPECT_NE(refusal.tr.flags & TF_STATUS_CODE, 0u);
  std::vector<uint8_t> data = refusal.data();
  ASSERT_EQ(data.size(), sizeof(int32_t));
  int32_t status = 0;
  std::memcpy(&status, data.data(), sizeof(status));
  EXPECT_EQ(status, STATUS_BAD_VALUE);
  ASSERT_EQ(client.write(Commands().freeBuffer(refusal.tr.data.ptr.buffer)), 0);

  // One-way calls to a node come in order: once the genuine one is served,
  // the forged one before it has been handled.
  Payload forgedOneWay = genuineRequest(2);
  forgedOneWay.fd(pipeFds[1], 0);
  ASSERT_EQ(
      client.write(Commands()
                       .transaction(0, FIRST_CALL_TRANSACTION, forgedOneWay,
                                    TF_STATUS_CODE | TF_ONE_WAY | TF_ACCEPT_FDS)
                       .transaction(0, FIRST_CALL_TRANSACTION, genuineRequest(3), TF_ONE_WAY)),
      0);
  {
    std::unique_lock<std::mutex> lock(served.mutex);
    ASSERT_TRUE(served.changed.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return !served.arguments.empty(); }));
    EXPECT_EQ(served.arguments, std::vector<int32_t>{3});
  }
  EXPECT_EQ(openFdCount(), before) << "the refused requests' descriptors are closed";
  server.shutdown();
  AIBinder_decStrong(binder);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace binder::internal::testing

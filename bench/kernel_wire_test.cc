// The kernel benchmarks' floors carry our bytes: the raw client's requests are what the library
// and the platform send for the same calls, the raw server's answers are what our services
// reply, and the fleet's registry reads the service manager requests the platform writes. Seen
// on the in-memory driver, whose observer shows every transaction as its sender wrote it.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_testing.h>
#include <gtest/gtest.h>
#include <service_registry.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel_ours.h"
#include "kernel_wire.h"

namespace kbench {
namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

// Runs a registry, a server and a client as three processes of one in-memory binder device, all
// driven from the test thread, and compares what they send with hand-built parcels. The process
// bound to the thread decides who a call comes from, so the tests switch roles by rebinding. The
// device's observer appends each transaction to a shared, locked log. A test clears that log,
// makes one call through the platform or the generated proxy, then looks up the request and its
// reply and checks their bytes against the raw builders and answerers.
constexpr pid_t kRegistryPid = 100;
constexpr pid_t kServerPid = 200;
constexpr pid_t kClientPid = 300;

// One logged transaction. The bytes are a copy, so they can be compared after the call that
// carried them has ended.
struct Sent {
  pid_t sender;
  bool reply;
  uint32_t code;
  uint32_t flags;
  std::vector<uint8_t> data;
  size_t objects;
};

// Bytes with the node fields (binder, cookie) of every listed object cleared: they name objects
// of the sending process, which differ between any two senders.
std::vector<uint8_t> withoutNodes(std::vector<uint8_t> data, const std::vector<size_t>& offsets) {
  for (size_t offset : offsets) {
    // An offset whose object would run past the end is skipped, so a parcel shorter than the one
    // the offsets came from is still handled and then differs by its length.
    if (offset + sizeof(flat_binder_object) > data.size()) continue;
    // Only binder and cookie are zeroed; the object's type and flags stay in the comparison. With
    // 64-bit binder pointers the object takes 24 bytes, binder at 8 and cookie at 16, so an object
    // at offset 4 loses bytes 12 to 27.
    std::memset(&data[offset + offsetof(flat_binder_object, binder)], 0, sizeof(binder_uintptr_t));
    std::memset(&data[offset + offsetof(flat_binder_object, cookie)], 0, sizeof(binder_uintptr_t));
  }
  return data;
}

std::vector<size_t> offsetsOf(const Parcel& parcel) {
  return std::vector<size_t>(parcel.offsets.begin(), parcel.offsets.end());
}

class KernelWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = ABinderMemoryDevice_create();
    // Observing starts before any process exists, so the log also holds the set-up traffic, and
    // tests that reuse a code must call clear() first.
    ABinderMemoryDevice_observeForTesting(device_, observe, this);
    registry_ = ABinderMemoryProcess_create(device_, kRegistryPid, kRegistryPid);
    ABinderMemoryProcess_bindThread(registry_);
    registryObject_ = servicemanager::newServiceRegistry();
    // The registry has to be hosted before the server's addService calls below, which are
    // transactions to it.
    ASSERT_EQ(servicemanager::hostServiceRegistry(registryObject_, 2), STATUS_OK);

    server_ = ABinderMemoryProcess_create(device_, kServerPid, kServerPid);
    ABinderMemoryProcess_bindThread(server_);
    station_ = makeStation()->asBinder();
    sink_.set(AIBinder_new(binderSinkClass(), nullptr));
    ASSERT_EQ(AServiceManager_addService(station_.get(), "station"), EX_NONE);
    ASSERT_EQ(AServiceManager_addService(sink_.get(), "sink"), EX_NONE);
    // The server needs threads of its own to answer, because the test thread leaves it for the
    // client just below.
    ABinderProcess_startThreadPool();

    client_ = ABinderMemoryProcess_create(device_, kClientPid, kClientPid);
    // The thread stays bound to the client, so a test body calls as kClientPid unless it rebinds.
    ABinderMemoryProcess_bindThread(client_);
  }

  void TearDown() override {
    // The order matters: the thread leaves its process, all three processes are killed, the
    // binders they served are released, and only then are the processes deleted, with the device
    // they were created on last.
    ABinderMemoryProcess_bindThread(nullptr);
    for (ABinderMemoryProcess* process : {client_, server_, registry_}) {
      ABinderMemoryProcess_kill(process);
    }
    station_.set(nullptr);
    sink_.set(nullptr);
    registryObject_.set(nullptr);
    for (ABinderMemoryProcess* process : {client_, server_, registry_}) {
      ABinderMemoryProcess_delete(process);
    }
    ABinderMemoryDevice_delete(device_);
  }

  static void observe(void* cookie, const ABinderMemoryTransactionForTesting* t) {
    auto* self = static_cast<KernelWireTest*>(cookie);
    // Server pool threads send replies while the test thread sends requests, so the log is only
    // touched under the mutex.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->sent_.push_back({t->senderPid, t->reply, t->code, t->flags,
                           std::vector<uint8_t>(t->data, t->data + t->size), t->objectCount});
  }

  // What the client sent last with `code`, and the reply that came back to it.
  void lastCall(uint32_t code, Sent* request, Sent* reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches from the newest entry back; the decrement inside the condition lets the unsigned
    // index stop at 0 and makes an empty log fall through to the failure.
    for (size_t i = sent_.size(); i-- > 0;) {
      if (sent_[i].sender != kClientPid || sent_[i].reply || sent_[i].code != code) continue;
      *request = sent_[i];
      // The first reply logged after the request is taken as its answer, whoever sent it. That
      // holds while calls are made one at a time: in request A, reply A, request B, reply B, a
      // search for A's code pairs entries 0 and 1.
      for (size_t j = i + 1; j < sent_.size(); ++j) {
        if (sent_[j].reply) {
          *reply = sent_[j];
          return;
        }
      }
    }
    ADD_FAILURE() << "no call with code " << code;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
  }

  std::shared_ptr<supplicant::IMeskSupplicantStaIface> station() {
    return supplicant::IMeskSupplicantStaIface::fromBinder(
        ndk::SpAIBinder(AServiceManager_checkService("station")));
  }

  ABinderMemoryDevice* device_ = nullptr;
  ABinderMemoryProcess* registry_ = nullptr;
  ABinderMemoryProcess* server_ = nullptr;
  ABinderMemoryProcess* client_ = nullptr;
  ndk::SpAIBinder registryObject_;
  ndk::SpAIBinder station_;
  ndk::SpAIBinder sink_;
  // Guards sent_.
  std::mutex mutex_;
  std::vector<Sent> sent_;
};

TEST_F(KernelWireTest, StationCallsAndAnswersAreTheRawOnes) {
  std::shared_ptr<supplicant::IMeskSupplicantStaIface> proxy = station();
  ASSERT_NE(proxy, nullptr);
  {
    // The proxy asked for the descriptor.
    Sent request, reply;
    // Has to be read before the loop below, whose clear() drops this exchange.
    lastCall(kInterfaceTransaction, &request, &reply);
    Parcel answer;
    ASSERT_EQ(answerStation(kInterfaceTransaction, Reader(nullptr, 0), &answer), 0);
    EXPECT_EQ(reply.data, answer.data);
  }
  const struct {
    const char* name;
    uint32_t code;
    Parcel raw;
  } cases[] = {
      {"doIntCommand", kDoIntCommand, doIntCommandRequest()},
      {"doStringCommand", kDoStringCommand, doStringCommandRequest(std::string(64 * 1024, 'a'))},
  };
  for (const auto& c : cases) {
    clear();
    if (c.code == kDoIntCommand) {
      int32_t answer = 0;
      ASSERT_TRUE(proxy->doIntCommand(kIface, kCommand, &answer).isOk());
      EXPECT_EQ(answer, kIntAnswer);
    } else {
      std::string answer;
      // The text must equal the one given to doStringCommandRequest above, since the whole request
      // is compared byte for byte.
      ASSERT_TRUE(proxy->doStringCommand(kIface, std::string(64 * 1024, 'a'), &answer).isOk());
    }
    Sent request, reply;
    lastCall(c.code, &request, &reply);
    EXPECT_EQ(request.data, c.raw.data) << c.name;
    // TF_ACCEPT_FDS alone also means that TF_ONE_WAY is not set: the call waits for its reply.
    EXPECT_EQ(request.flags, static_cast<uint32_t>(TF_ACCEPT_FDS)) << c.name;
    Parcel answer;
    // The raw server is fed the captured request, not the hand-built one, so its answer is to the
    // very bytes the service received.
    ASSERT_EQ(answerStation(c.code, Reader(request.data.data(), request.data.size()), &answer), 0);
    EXPECT_EQ(reply.data, answer.data) << c.name;
    EXPECT_EQ(reply.flags, 0u) << c.name;
  }
}

TEST_F(KernelWireTest, ACallWithBindersAndItsAnswerAreTheRawOnes) {
  ndk::SpAIBinder sink(AServiceManager_checkService("sink"));
  ASSERT_NE(sink.get(), nullptr);
  // A proxy needs its class before AIBinder_prepareTransaction, which writes that class's
  // interface header into the parcel.
  ASSERT_TRUE(AIBinder_associateClass(sink.get(), binderSinkClass()));
  std::vector<ndk::SpAIBinder> binders;
  for (int i = 0; i < 3; ++i) binders.emplace_back(AIBinder_new(binderSinkClass(), nullptr));
  clear();
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(sink.get(), &in), STATUS_OK);
  // The count goes first, then the binders, the order in which takeBindersRequest's parcel is
  // matched below.
  AParcel_writeInt32(in, static_cast<int32_t>(binders.size()));
  for (const ndk::SpAIBinder& binder : binders) AParcel_writeStrongBinder(in, binder.get());
  AParcel* out = nullptr;
  // The transaction takes ownership of the request parcel; the reply is the caller's to delete.
  ASSERT_EQ(AIBinder_transact(sink.get(), kTakeBinders, &in, &out, 0), STATUS_OK);
  AParcel_delete(out);

  Sent request, reply;
  lastCall(kTakeBinders, &request, &reply);
  // The three node values are placeholders that withoutNodes clears; what counts is that there are
  // as many as binders sent.
  const Parcel raw = takeBindersRequest({0x1000, 0x2000, 0x3000});
  EXPECT_EQ(request.objects, raw.offsets.size());
  // Both sides are cleared at the raw parcel's offsets, so the platform's objects have to sit at
  // those same places to match.
  EXPECT_EQ(withoutNodes(request.data, offsetsOf(raw)), withoutNodes(raw.data, offsetsOf(raw)));
  Parcel answer;
  ASSERT_EQ(answerBinderSink(kTakeBinders, request.objects,
                             Reader(request.data.data(), request.data.size()), &answer),
            0);
  EXPECT_EQ(reply.data, answer.data);
}

// The fleet's registry reads these requests: the platform's must be laid out the same.
TEST_F(KernelWireTest, ServiceManagerRequestsAreTheRawOnes) {
  // Publishing is done as the server, so the request is logged under kServerPid.
  ABinderMemoryProcess_bindThread(server_);
  ndk::SpAIBinder extra(AIBinder_new(binderSinkClass(), nullptr));
  clear();
  ASSERT_EQ(AServiceManager_addService(extra.get(), "extra"), EX_NONE);
  Sent request, reply;
  {
    // lastCall only looks at the client's requests, so the server's is searched for here. If none
    // matched, request.data would stay empty and the comparison would fail.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Sent& sent : sent_) {
      if (sent.sender == kServerPid && sent.code == kAddService) request = sent;
    }
  }
  const Parcel raw = addServiceRequest("extra", 0x1000);
  EXPECT_EQ(withoutNodes(request.data, offsetsOf(raw)), withoutNodes(raw.data, offsetsOf(raw)));

  ABinderMemoryProcess_bindThread(client_);
  clear();
  ndk::SpAIBinder found(AServiceManager_checkService("extra"));
  EXPECT_NE(found.get(), nullptr);
  lastCall(kCheckService, &request, &reply);
  // This request is compared whole, with no node fields to clear, as it carries a name and no
  // binder.
  EXPECT_EQ(request.data, checkServiceRequest("extra").data);
}

}  // namespace
}  // namespace kbench

// Binders across binder processes over the in-memory driver: calls, binders
// travelling in parcels, nested calls, one-way order, death, calling
// identity and reference counts.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_process.h>
#include <android/binder_stability.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binder_private.h"
#include "binder_testing.h"
#include "ipc/process.h"
#include "open_fds.h"

namespace {

// The tests stand in for several processes inside one: each ABinderMemoryProcess on a shared
// in-memory device plays a binder process, and a thread acts for whichever one it was last bound
// to. The fixture publishes a server binder as context manager, then leaves the test thread bound
// to the client with a proxy to it. Calls sent through that proxy end in serverTransact, which
// reads or changes a Server object. Since both sides share memory, a test checks an effect by
// locking that Server's mutex and looking at it directly, waiting on its condition where the call
// is one-way or blocks.
enum Code : transaction_code_t {
  kAdd = 1,   // int32 a, int32 b -> int32 a + b
  kWhoCalls,  // -> int32 uid, int32 pid
  kCallBack,  // binder callback, int32 x -> calls callback kAdd(x, 1), returns its answer
  kRecord,    // one-way: int32 n, appended to the record
  kBlock,     // waits until released (or forever)
  kKeep,      // binder: keeps it
  kPingBack,  // one-way: binder: pings it, appends the status to the record
  kGive,      // -> the binder kept
};

// User data of a serverClass() binder. Transactions change it on binder threads while the test
// thread reads it, so its fields are used under the mutex. Recording and blocking calls notify the
// condition; kKeep does not, so a test relies on that call's reply instead.
struct Server {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int32_t> record;
  // Owns one strong reference, given up when kKeep replaces it or in TearDown.
  AIBinder* kept = nullptr;
  // Works both ways: kBlock sets it to say it has begun waiting, and the test clears it to let the
  // call go on.
  bool blocking = false;
  bool unblocked = false;  // the blocked call returned, its wait done with the condition
};

// The pointer given to AIBinder_new becomes the user data unchanged, so the binder works on the
// test's own Server. The destroy hook frees nothing, because that Server belongs to the fixture or
// to the test's stack.
void* serverCreate(void* args) { return args; }
void serverDestroy(void*) {}

// Declared ahead because of a cycle: serverTransact uses both, while serverClass needs
// serverTransact to define the class.
binder_status_t callAdd(AIBinder* binder, int32_t a, int32_t b, int32_t* sum);
AIBinder_Class* serverClass();

// Serves the fixture's binder and also the callback binders the tests create in the client, so the
// Server it finds depends on which binder was called. The status it returns is what the caller
// gets from its transaction.
binder_status_t serverTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                               AParcel* out) {
  auto* server = static_cast<Server*>(AIBinder_getUserData(binder));
  switch (code) {
    case kAdd: {
      int32_t a = 0, b = 0;
      if (AParcel_readInt32(in, &a) != STATUS_OK || AParcel_readInt32(in, &b) != STATUS_OK) {
        return STATUS_BAD_VALUE;
      }
      return AParcel_writeInt32(out, a + b);
    }
    case kWhoCalls:
      // Read while the transaction is being handled, these name the sender: 2001 and then 2000 for
      // the fixture's client.
      AParcel_writeInt32(out, static_cast<int32_t>(AIBinder_getCallingUid()));
      return AParcel_writeInt32(out, static_cast<int32_t>(AIBinder_getCallingPid()));
    case kCallBack: {
      // Reading the binder yields a strong reference, so every path after a successful read has to
      // release it.
      AIBinder* callback = nullptr;
      int32_t x = 0;
      if (AParcel_readStrongBinder(in, &callback) != STATUS_OK || callback == nullptr) {
        return STATUS_BAD_VALUE;
      }
      AParcel_readInt32(in, &x);
      int32_t answer = 0;
      // Asks the caller for its descriptor: a nested call already.
      if (!AIBinder_associateClass(callback, serverClass())) {
        AIBinder_decStrong(callback);
        return STATUS_BAD_TYPE;
      }
      // With x = 9 this sends 9 and 1 back to the process that is still waiting for this reply,
      // and passes on its answer, 10.
      binder_status_t status = callAdd(callback, x, 1, &answer);
      AIBinder_decStrong(callback);
      if (status != STATUS_OK) return status;
      return AParcel_writeInt32(out, answer);
    }
    case kRecord: {
      int32_t n = 0;
      AParcel_readInt32(in, &n);
      std::lock_guard<std::mutex> lock(server->mutex);
      server->record.push_back(n);
      server->changed.notify_all();
      return STATUS_OK;
    }
    case kBlock: {
      std::unique_lock<std::mutex> lock(server->mutex);
      server->blocking = true;
      server->changed.notify_all();
      // The wait gives up the mutex, which lets the test see `blocking` and clear it. The
      // predicate keeps a spurious wakeup from ending the call early.
      server->changed.wait(lock, [&] { return !server->blocking; });
      server->unblocked = true;
      // Notified with the lock still held: a test waiting for `unblocked` cannot continue, and so
      // cannot tear the Server down, until this thread has let go of the mutex.
      server->changed.notify_all();
      return STATUS_OK;
    }
    case kPingBack: {
      AIBinder* sent = nullptr;
      binder_status_t status = AParcel_readStrongBinder(in, &sent);
      if (status == STATUS_OK) status = AIBinder_ping(sent);
      AIBinder_decStrong(sent);
      // The lock is taken only after the ping, a call into another process that may take time;
      // other transactions and the test need the mutex meanwhile.
      std::lock_guard<std::mutex> lock(server->mutex);
      // A failure is recorded like a success, so each call adds exactly one entry and a test
      // counting entries does not wait forever.
      server->record.push_back(status);
      server->changed.notify_all();
      return STATUS_OK;
    }
    case kKeep: {
      AIBinder* binder = nullptr;
      binder_status_t status = AParcel_readStrongBinder(in, &binder);
      if (status != STATUS_OK) return status;
      std::lock_guard<std::mutex> lock(server->mutex);
      // The reference from the read moves into `kept`, so only the earlier one is released. A null
      // binder is accepted too, and is how a test makes the server drop what it holds.
      if (server->kept != nullptr) AIBinder_decStrong(server->kept);
      server->kept = binder;
      return STATUS_OK;
    }
    case kGive: {
      std::lock_guard<std::mutex> lock(server->mutex);
      return AParcel_writeStrongBinder(out, server->kept);
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

// Joins the arguments with single spaces, so {"--all"} gives "dump --all". A short write is
// reported as an error.
binder_status_t serverDump(AIBinder*, int fd, const char** args, uint32_t count) {
  std::string text = "dump";
  for (uint32_t i = 0; i < count; ++i) text += std::string(" ") + args[i];
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
             ? STATUS_OK
             : STATUS_UNKNOWN_ERROR;
}

// One class object serves both sides, made on first use. The dump handler is set inside the
// initialiser, so no binder of this class can exist without it.
AIBinder_Class* serverClass() {
  static AIBinder_Class* clazz = [] {
    AIBinder_Class* c =
        AIBinder_Class_define("test.ICross", serverCreate, serverDestroy, serverTransact);
    AIBinder_Class_setOnDump(c, serverDump);
    return c;
  }();
  return clazz;
}

// Leaves *sum untouched unless the call succeeds. The transaction takes over the request parcel,
// whatever its result, so only the reply is deleted here.
binder_status_t callAdd(AIBinder* binder, int32_t a, int32_t b, int32_t* sum) {
  AParcel* in = nullptr;
  binder_status_t status = AIBinder_prepareTransaction(binder, &in);
  if (status != STATUS_OK) return status;
  AParcel_writeInt32(in, a);
  AParcel_writeInt32(in, b);
  AParcel* out = nullptr;
  status = AIBinder_transact(binder, kAdd, &in, &out, 0);
  if (status == STATUS_OK) status = AParcel_readInt32(out, sum);
  AParcel_delete(out);
  return status;
}

class CrossProcessTest : public ::testing::Test {
 protected:
  // These ids exist only on the memory device. The client's pid and uid differ, so a test would
  // notice if the two were swapped.
  static constexpr pid_t kServerPid = 1000;
  static constexpr uid_t kServerUid = 1000;
  static constexpr pid_t kClientPid = 2000;
  static constexpr uid_t kClientUid = 2001;

  void SetUp() override {
    device = ABinderMemoryDevice_create();
    serverProcess = ABinderMemoryProcess_create(device, kServerPid, kServerUid);
    clientProcess = ABinderMemoryProcess_create(device, kClientPid, kClientUid);
    // ABinderProcess_ functions act on the process the calling thread is bound to. The server must
    // therefore be bound while it registers its binder and starts its pool, before the thread
    // turns to the client.
    ABinderMemoryProcess_bindThread(serverProcess);
    serverBinder = AIBinder_new(serverClass(), &server);
    ASSERT_EQ(ABinderProcess_becomeContextManager(serverBinder), STATUS_OK);
    ABinderProcess_startThreadPool();
    ABinderMemoryProcess_bindThread(clientProcess);
    // The client needs its own pool to receive what does not answer a waiting call, such as death
    // notices and pings of the binders it published.
    ABinderProcess_startThreadPool();
    // Handle 0 stands for the context manager in the binder protocol, so no service lookup is
    // needed. release() leaves the reference to the raw pointer, and TearDown drops it.
    proxy = binder::internal::Process::current()->proxyForHandle(0).release();
    ASSERT_NE(proxy, nullptr);
    ASSERT_TRUE(AIBinder_associateClass(proxy, serverClass()));
  }

  // The order matters: the proxy goes while the thread is bound to its process, both processes are
  // killed before `kept` and the server binder are released, and the device goes last because the
  // processes were created on it.
  void TearDown() override {
    ABinderMemoryProcess_bindThread(clientProcess);
    AIBinder_decStrong(proxy);
    ABinderMemoryProcess_bindThread(nullptr);
    ABinderMemoryProcess_kill(clientProcess);
    ABinderMemoryProcess_kill(serverProcess);
    {
      std::lock_guard<std::mutex> lock(server.mutex);
      if (server.kept != nullptr) AIBinder_decStrong(server.kept);
      server.kept = nullptr;
    }
    AIBinder_decStrong(serverBinder);
    ABinderMemoryProcess_delete(clientProcess);
    ABinderMemoryProcess_delete(serverProcess);
    ABinderMemoryDevice_delete(device);
  }

  // `in` is handed over to the transaction through this function's own copy of the pointer. The
  // caller's pointer is stale afterwards and must be neither used nor deleted.
  binder_status_t send(AIBinder* binder, transaction_code_t code, AParcel* in, AParcel** out,
                       binder_flags_t flags = 0) {
    return AIBinder_transact(binder, code, &in, out, flags);
  }

  // The parcel is prepared for `proxy`, so it is meant for calls from the client. Another process
  // has to prepare one with its own proxy.
  AParcel* request() {
    AParcel* in = nullptr;
    EXPECT_EQ(AIBinder_prepareTransaction(proxy, &in), STATUS_OK);
    return in;
  }

  ABinderMemoryDevice* device = nullptr;
  ABinderMemoryProcess* serverProcess = nullptr;
  ABinderMemoryProcess* clientProcess = nullptr;
  Server server;
  AIBinder* serverBinder = nullptr;
  AIBinder* proxy = nullptr;
};

TEST_F(CrossProcessTest, TwoWayCallWithCallingIdentity) {
  EXPECT_TRUE(AIBinder_isRemote(proxy));
  EXPECT_TRUE(AIBinder_isAlive(proxy));
  EXPECT_EQ(AIBinder_ping(proxy), STATUS_OK);
  int32_t sum = 0;
  ASSERT_EQ(callAdd(proxy, 40, 2, &sum), STATUS_OK);
  EXPECT_EQ(sum, 42);

  AParcel* out = nullptr;
  ASSERT_EQ(send(proxy, kWhoCalls, request(), &out), STATUS_OK);
  int32_t uid = 0, pid = 0;
  AParcel_readInt32(out, &uid);
  AParcel_readInt32(out, &pid);
  AParcel_delete(out);
  EXPECT_EQ(uid, static_cast<int32_t>(kClientUid));
  EXPECT_EQ(pid, kClientPid);
  EXPECT_EQ(AIBinder_getCallingUid(), kClientUid) << "outside a transaction: our own";

  // 77 lies outside Code's values, 1 to 8, so it reaches the default branch.
  EXPECT_EQ(send(proxy, 77, request(), &out), STATUS_UNKNOWN_TRANSACTION);
  // All back but the last reply, which goes with this thread's next command.
  EXPECT_EQ(ABinderMemoryDevice_stats(device).outstandingBuffers, 1u);
}

TEST_F(CrossProcessTest, DumpPassesADescriptorAndLeavesNoneBehind) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Counted with both pipe ends open, and compared before either is closed, so only descriptors
  // left by the dump itself could change the number.
  size_t before = openFdCount();
  const char* args[] = {"--all"};
  ASSERT_EQ(AIBinder_dump(proxy, fds[1], args, 1), STATUS_OK);
  EXPECT_EQ(openFdCount(), before) << "every descriptor the transaction made is closed";
  close(fds[1]);
  // Zero-filled, with one byte held back from the read, so the text is terminated.
  char text[32] = {};
  EXPECT_GT(read(fds[0], text, sizeof(text) - 1), 0);
  close(fds[0]);
  EXPECT_STREQ(text, "dump --all");
}

// The client waits for kCallBack's reply while the server asks its callback for the descriptor and
// then for 9 + 1. A client unable to serve calls while waiting would hang here.
TEST_F(CrossProcessTest, BinderTravelsAndNestedCallsBackDoNotDeadlock) {
  Server clientSide;
  AIBinder* callback = AIBinder_new(serverClass(), &clientSide);
  AParcel* in = request();
  ASSERT_EQ(AParcel_writeStrongBinder(in, callback), STATUS_OK);
  AParcel_writeInt32(in, 9);
  AParcel* out = nullptr;
  ASSERT_EQ(send(proxy, kCallBack, in, &out), STATUS_OK);
  int32_t answer = 0;
  AParcel_readInt32(out, &answer);
  AParcel_delete(out);
  EXPECT_EQ(answer, 10);
  AIBinder_decStrong(callback);
}

// The server already holds the role on this device, so a second process's valid local binder is
// refused. The proxy is refused for another reason, hence the different status.
TEST_F(CrossProcessTest, OnlyOneContextManager) {
  Server other;
  AIBinder* candidate = AIBinder_new(serverClass(), &other);
  EXPECT_EQ(ABinderProcess_becomeContextManager(candidate), STATUS_ALREADY_EXISTS);
  EXPECT_EQ(ABinderProcess_becomeContextManager(proxy), STATUS_BAD_VALUE) << "not a local binder";
  AIBinder_decStrong(candidate);
}

TEST_F(CrossProcessTest, OneWayCallsArriveInOrder) {
  constexpr int kCalls = 200;
  for (int32_t i = 0; i < kCalls; ++i) {
    AParcel* in = request();
    AParcel_writeInt32(in, i);
    AParcel* out = nullptr;
    ASSERT_EQ(send(proxy, kRecord, in, &out, FLAG_ONEWAY), STATUS_OK);
    AParcel_delete(out);
  }
  std::unique_lock<std::mutex> lock(server.mutex);
  // One-way sends return before the server has handled them, so the test waits for all 200
  // entries. Entry i must then be i, which shows lost, repeated or reordered calls.
  server.changed.wait(lock, [&] { return server.record.size() == kCalls; });
  for (int32_t i = 0; i < kCalls; ++i) ASSERT_EQ(server.record[i], i);
}

// The first call back to a binder published in a one-way call may arrive on
// another of our threads before the sending thread has handled the driver's
// reference requests for it.
TEST_F(CrossProcessTest, BinderPublishedOneWayIsKnownAtOnce) {
  // The race depends on timing, so it is given many chances, with a new binder in each round.
  constexpr int kCalls = 1000;
  Server clientSide;
  for (int i = 0; i < kCalls; ++i) {
    AIBinder* fresh = AIBinder_new(serverClass(), &clientSide);
    AParcel* in = request();
    AParcel_writeStrongBinder(in, fresh);
    AParcel* out = nullptr;
    ASSERT_EQ(send(proxy, kPingBack, in, &out, FLAG_ONEWAY), STATUS_OK);
    AParcel_delete(out);
    // Dropped straight after the send, possibly before the server's ping arrives: the binder must
    // stay alive without the test's reference.
    AIBinder_decStrong(fresh);
  }
  std::unique_lock<std::mutex> lock(server.mutex);
  server.changed.wait(lock, [&] { return server.record.size() == kCalls; });
  EXPECT_EQ(std::count(server.record.begin(), server.record.end(), STATUS_OK), kCalls);
}

// Cookie for the death callbacks. The count is atomic because a callback may run on a pool thread
// while the test polls it.
struct Deaths {
  std::atomic<int> count{0};
};

TEST_F(CrossProcessTest, DeathReachesRecipientsOnceAndFailsCalls) {
  Deaths deaths;
  AIBinder_DeathRecipient* recipient =
      AIBinder_DeathRecipient_new([](void* cookie) { ++static_cast<Deaths*>(cookie)->count; });
  ASSERT_EQ(AIBinder_linkToDeath(proxy, recipient, &deaths), STATUS_OK);
  EXPECT_EQ(AIBinder_linkToDeath(serverBinder, recipient, &deaths), STATUS_INVALID_OPERATION);

  // kBlock returns only once the server dies, so it needs its own thread, and a new thread must
  // bind itself to the client before using the proxy.
  std::thread inFlight([&] {
    ABinderMemoryProcess_bindThread(clientProcess);
    AParcel* out = nullptr;
    EXPECT_EQ(send(proxy, kBlock, request(), &out), STATUS_DEAD_OBJECT);
    ABinderMemoryProcess_bindThread(nullptr);
  });
  {
    std::unique_lock<std::mutex> lock(server.mutex);
    // Killing the server before the call has arrived would test a call to a dead process, not one
    // cut off midway.
    server.changed.wait(lock, [&] { return server.blocking; });
  }
  ABinderMemoryProcess_kill(serverProcess);
  inFlight.join();
  {
    // The server's thread still waits on the fixture's condition: it must be
    // done with it before the fixture goes.
    std::unique_lock<std::mutex> lock(server.mutex);
    server.blocking = false;
    server.changed.notify_all();
    server.changed.wait(lock, [&] { return server.unblocked; });
  }
  // The notice arrives on its own time, so this polls for about a second at most, 500 times 2 ms.
  for (int i = 0; i < 500 && deaths.count.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(deaths.count.load(), 1);
  EXPECT_FALSE(AIBinder_isAlive(proxy));
  int32_t sum = 0;
  EXPECT_EQ(callAdd(proxy, 1, 2, &sum), STATUS_DEAD_OBJECT);
  EXPECT_EQ(AIBinder_linkToDeath(proxy, recipient, &deaths), STATUS_DEAD_OBJECT);
  AIBinder_DeathRecipient_delete(recipient);
  // Checked again because neither the refused link nor deleting the recipient may add a call.
  EXPECT_EQ(deaths.count.load(), 1);
}

TEST_F(CrossProcessTest, UnlinkedRecipientIsNotCalled) {
  Deaths deaths;
  AIBinder_DeathRecipient* recipient =
      AIBinder_DeathRecipient_new([](void* cookie) { ++static_cast<Deaths*>(cookie)->count; });
  ASSERT_EQ(AIBinder_linkToDeath(proxy, recipient, &deaths), STATUS_OK);
  ASSERT_EQ(AIBinder_unlinkToDeath(proxy, recipient, &deaths), STATUS_OK);
  EXPECT_EQ(AIBinder_unlinkToDeath(proxy, recipient, &deaths), STATUS_NAME_NOT_FOUND);
  ABinderMemoryProcess_kill(serverProcess);
  // There is no event to wait for when nothing should happen; the pause gives a stray notice time
  // to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(deaths.count.load(), 0);
  AIBinder_DeathRecipient_delete(recipient);
}

TEST_F(CrossProcessTest, ReferencesReturnToBaselineAfterManyCalls) {
  Server clientSide;
  auto baseline = ABinderMemoryDevice_stats(device);
  for (int i = 0; i < 2000; ++i) {
    AIBinder* callback = AIBinder_new(serverClass(), &clientSide);
    AParcel* in = request();
    AParcel_writeStrongBinder(in, callback);
    // From here the request parcel keeps the callback alive until it is sent.
    AIBinder_decStrong(callback);
    AParcel* out = nullptr;
    ASSERT_EQ(send(proxy, kKeep, in, &out), STATUS_OK);
    AParcel_delete(out);
  }
  // The server keeps only the last; dropping it lets that node go too.
  AParcel* in = request();
  AParcel_writeStrongBinder(in, nullptr);
  AParcel* out = nullptr;
  ASSERT_EQ(send(proxy, kKeep, in, &out), STATUS_OK);
  AParcel_delete(out);
  auto after = ABinderMemoryDevice_stats(device);
  // Reference releases travel separately from the replies, so the counts may reach the baseline a
  // little later.
  for (int i = 0; i < 500 && (after.nodes != baseline.nodes || after.refs != baseline.refs); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    after = ABinderMemoryDevice_stats(device);
  }
  EXPECT_EQ(after.nodes, baseline.nodes);
  EXPECT_EQ(after.refs, baseline.refs);
  EXPECT_EQ(after.outstandingBuffers, 1u) << "the last reply, held for this thread's next command";
}

TEST_F(CrossProcessTest, SameHandleGivesTheSameProxy) {
  AIBinder* again = binder::internal::Process::current()->proxyForHandle(0).release();
  EXPECT_EQ(again, proxy);
  AIBinder_decStrong(again);
  // A binder sent out and back is the very object.
  Server clientSide;
  AIBinder* local = AIBinder_new(serverClass(), &clientSide);
  AParcel* in = request();
  AParcel_writeStrongBinder(in, local);
  AParcel* out = nullptr;
  ASSERT_EQ(send(proxy, kKeep, in, &out), STATUS_OK);
  AParcel_delete(out);
  {
    std::lock_guard<std::mutex> lock(server.mutex);
    ASSERT_NE(server.kept, nullptr);
    // Although both sides share memory, the server holds a proxy here and not the client's object,
    // because the binder crossed the driver.
    EXPECT_TRUE(AIBinder_isRemote(server.kept));
  }
  AIBinder_decStrong(local);
}

// A binder's stability is what its owner sent first: a third party that
// holds a handle to it cannot relabel it for everyone else by sending it on
// with another word.
TEST_F(CrossProcessTest, ForwardedBinderKeepsTheStabilityItsOwnerSent) {
  Server clientSide;
  AIBinder* owned = AIBinder_new(serverClass(), &clientSide);
  // Marked before the first send, since the label first received is the one that counts.
  AIBinder_markVintfStability(owned);
  AParcel* in = request();
  ASSERT_EQ(AParcel_writeStrongBinder(in, owned), STATUS_OK);
  AParcel* out = nullptr;
  ASSERT_EQ(send(proxy, kKeep, in, &out), STATUS_OK);
  AParcel_delete(out);
  AIBinder_decStrong(owned);

  ABinderMemoryProcess* third = ABinderMemoryProcess_create(device, 3000, 3001);
  ABinderMemoryProcess_bindThread(third);
  AIBinder* manager = binder::internal::Process::current()->proxyForHandle(0).release();
  ASSERT_TRUE(AIBinder_associateClass(manager, serverClass()));
  AParcel* give = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(manager, &give), STATUS_OK);
  ASSERT_EQ(send(manager, kGive, give, &out), STATUS_OK);
  AIBinder* forwarded = nullptr;
  ASSERT_EQ(AParcel_readStrongBinder(out, &forwarded), STATUS_OK);
  AParcel_delete(out);
  ASSERT_NE(forwarded, nullptr);
  EXPECT_EQ(AIBinder_getStabilityForTesting(forwarded), 0x3f);

  // The word follows the 24-byte object; 0x3f is the owner's own.
  const struct {
    int32_t word;
    binder_status_t expected;
  } cases[] = {{0x00, STATUS_BAD_TYPE},
               {0x03, STATUS_BAD_TYPE},
               {0x7fffffff, STATUS_BAD_TYPE},
               {0x3f, STATUS_OK}};
  for (const auto& c : cases) {
    AParcel* keep = nullptr;
    ASSERT_EQ(AIBinder_prepareTransaction(manager, &keep), STATUS_OK);
    ASSERT_EQ(AParcel_writeStrongBinder(keep, forwarded), STATUS_OK);
    // Steps back over the 4-byte stability word just written, so the next write replaces it and
    // leaves the binder object before it intact.
    AParcel_setDataPosition(keep, AParcel_getDataPosition(keep) - 4);
    AParcel_writeInt32(keep, c.word);
    ::testing::internal::CaptureStderr();
    out = nullptr;
    EXPECT_EQ(send(manager, kKeep, keep, &out), c.expected) << std::hex << c.word;
    const std::string log = ::testing::internal::GetCapturedStderr();
    AParcel_delete(out);
    if (c.expected != STATUS_OK) {
      char line[128];
      std::snprintf(line, sizeof(line), "stability 0x%x but was first received with 0x3f",
                    static_cast<unsigned>(c.word));
      EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    // Locked only after the call is over, because kKeep takes the same mutex. A refused binder
    // fails to read, so kKeep returns before touching `kept`, which must still carry 0x3f.
    std::lock_guard<std::mutex> lock(server.mutex);
    ASSERT_NE(server.kept, nullptr);
    EXPECT_EQ(AIBinder_getStabilityForTesting(server.kept), 0x3f) << std::hex << c.word;
  }
  AIBinder_decStrong(forwarded);
  AIBinder_decStrong(manager);
  // The third process's references were dropped while the thread was still bound to it; the thread
  // moves back to the client before that process is destroyed.
  ABinderMemoryProcess_bindThread(clientProcess);
  ABinderMemoryProcess_kill(third);
  ABinderMemoryProcess_delete(third);
}

// A link that failed to be made is no link: nothing of it is called later.
TEST_F(CrossProcessTest, FailedLinkToDeathNeverCallsBack) {
  Deaths unlinked;
  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) {});
  AIBinder_DeathRecipient_setOnUnlinked(
      recipient, [](void* cookie) { ++static_cast<Deaths*>(cookie)->count; });
  // Killing the proxy's own process, not the server, is what makes the link request fail.
  ABinderMemoryProcess_kill(clientProcess);
  EXPECT_EQ(AIBinder_linkToDeath(proxy, recipient, &unlinked), STATUS_DEAD_OBJECT);
  // Released early to check that the proxy's end calls nothing either; the null tells the rest of
  // the fixture that it is gone.
  AIBinder_decStrong(proxy);
  proxy = nullptr;
  EXPECT_EQ(unlinked.count.load(), 0);
  AIBinder_DeathRecipient_delete(recipient);
  EXPECT_EQ(unlinked.count.load(), 0);
}

// A callback may delete its own recipient: nothing is called after that, and
// the recipient is freed once the callback has returned (ASan sees a use
// after free otherwise).
struct SelfDeleting {
  // Set before linking, so the callback can find the recipient it is to delete.
  AIBinder_DeathRecipient* recipient = nullptr;
  std::atomic<int> died{0};
  std::atomic<int> unlinked{0};
};

TEST_F(CrossProcessTest, ACallbackMayDeleteItsOwnRecipient) {
  SelfDeleting self;
  self.recipient = AIBinder_DeathRecipient_new([](void* cookie) {
    auto* s = static_cast<SelfDeleting*>(cookie);
    AIBinder_DeathRecipient_delete(s->recipient);
    // Counted after the deletion, so a count of 1 shows that the callback ran on to its end. The
    // cookie belongs to the test and outlives the recipient.
    ++s->died;
  });
  AIBinder_DeathRecipient_setOnUnlinked(
      self.recipient, [](void* cookie) { ++static_cast<SelfDeleting*>(cookie)->unlinked; });
  ASSERT_EQ(AIBinder_linkToDeath(proxy, self.recipient, &self), STATUS_OK);
  ABinderMemoryProcess_kill(serverProcess);
  for (int i = 0; i < 500 && self.died.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(self.died.load(), 1);
  EXPECT_EQ(self.unlinked.load(), 0);
}

}  // namespace

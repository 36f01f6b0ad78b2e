// The kernel driver against a fake kernel: the system-call table is replaced so each test sees
// exactly which calls the driver makes and can fail, interrupt or block any of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/android/binder.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/sys.h"

namespace binder::internal {
namespace {

// The fake tells the connection's own descriptor from a duplicate by number: open hands out 41,
// dup hands out 42, and close records "close" or "close duplicate" to match.
constexpr int kFd = 41;
constexpr int kDuplicateFd = 42;

// Records every call; each ioctl answers through `onIoctl`, BINDER_WRITE_READ through
// `onWriteRead`. Only one fake is installed at a time.
class FakeKernel {
 public:
  // `current_` is set before the table is installed because the table's functions reach the fake's
  // state only through it. Tests declare the fake before the connection, so the connection is
  // destroyed first and its munmap and close still land here.
  FakeKernel() {
    current_ = this;
    setSysCallsForTesting(&table_);
  }
  ~FakeKernel() {
    setSysCallsForTesting(nullptr);
    current_ = nullptr;
  }

  // The fake calls return a negative errno directly, such as -ENOENT, instead of -1 with errno
  // set. Tests that vary these results set them before opening.
  int open_result = kFd;
  int32_t version = BINDER_CURRENT_PROTOCOL_VERSION;
  int mmap_result = 0;
  // Runs before the built-in answers, for BINDER_WRITE_READ too. Returning 1 asks for the default
  // answer; any other value becomes the result of the ioctl.
  std::function<int(unsigned long request, void* arg)> onIoctl;
  std::function<int(binder_write_read*)> onWriteRead;

  // Guards `calls` and `flushes` while a reader thread runs. Tests read them without the lock only
  // when no reader is running, or inside a waitFor predicate, which already holds it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;  // in order, e.g. "open /dev/binder", "ioctl BINDER_VERSION"
  std::string opened_path;
  int opened_flags = 0;
  size_t mapped_length = 0;
  int mapped_prot = 0;
  int mapped_flags = 0;
  void* unmapped = nullptr;
  size_t unmapped_length = 0;
  // Starts at a value no test passes, so finding 0 after opening proves the driver set the limit.
  uint32_t max_threads = ~0u;
  int flushes = 0;  // closes of a duplicate

  // Matches whole strings, so counting "close" leaves out "close duplicate". It takes the mutex,
  // so it must not be called from a waitFor predicate; predicates count over `calls` directly.
  int count(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
    changed.notify_all();
  }
  // Blocks the calling thread until `done()` holds.
  void waitFor(const std::function<bool()>& done) {
    // The predicate runs with the mutex held and is tested again after each record() or flush.
    // There is no timeout, so a condition that never comes true hangs the test.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, done);
  }

  static char mapping_[4096];

 private:
  // These labels are what tests compare against. A request not listed shows up as "ioctl?", which
  // makes an exact comparison of the call list fail.
  static std::string name(unsigned long request) {
    switch (request) {
      case BINDER_WRITE_READ:
        return "BINDER_WRITE_READ";
      case BINDER_SET_MAX_THREADS:
        return "BINDER_SET_MAX_THREADS";
      case BINDER_SET_CONTEXT_MGR:
        return "BINDER_SET_CONTEXT_MGR";
      case BINDER_SET_CONTEXT_MGR_EXT:
        return "BINDER_SET_CONTEXT_MGR_EXT";
      case BINDER_THREAD_EXIT:
        return "BINDER_THREAD_EXIT";
      case BINDER_VERSION:
        return "BINDER_VERSION";
      default:
        return "ioctl?";
    }
  }
  static int open(const char* path, int flags) {
    // Path and flags go into their own fields; the call list gets only the word "open", so
    // expected lists do not depend on the device.
    current_->opened_path = path;
    current_->opened_flags = flags;
    current_->record("open");
    return current_->open_result;
  }
  static int close(int fd) {
    current_->record(fd == kFd ? "close" : "close duplicate");
    // record() has released the mutex by now, so it can be taken again here. Because the call is
    // recorded before `flushes` rises, a reader that waits on `flushes` can only record "woken"
    // after "close duplicate".
    if (fd == kDuplicateFd) {
      std::lock_guard<std::mutex> lock(current_->mutex);
      current_->flushes++;
      current_->changed.notify_all();
    }
    return 0;
  }
  static int ioctl(int fd, unsigned long request, void* arg) {
    EXPECT_EQ(fd, kFd);
    // Recorded before the hook answers, so calls that are made to fail are counted as well.
    current_->record(name(request));
    if (current_->onIoctl) {
      const int result = current_->onIoctl(request, arg);
      if (result != 1) return result;  // 1: fall through to the defaults
    }
    switch (request) {
      case BINDER_VERSION:
        static_cast<binder_version*>(arg)->protocol_version = current_->version;
        return 0;
      case BINDER_SET_MAX_THREADS:
        current_->max_threads = *static_cast<uint32_t*>(arg);
        return 0;
      case BINDER_WRITE_READ:
        // Without a hook the call succeeds and leaves both consumed counts as they were.
        return current_->onWriteRead ? current_->onWriteRead(static_cast<binder_write_read*>(arg))
                                     : 0;
      default:
        return 0;
    }
  }
  static int mmap(size_t length, int prot, int flags, int fd, void** address) {
    EXPECT_EQ(fd, kFd);
    current_->mapped_length = length;
    current_->mapped_prot = prot;
    current_->mapped_flags = flags;
    current_->record("mmap");
    // A refused mapping is already in `calls` by now, and `*address` is left untouched.
    if (current_->mmap_result != 0) return current_->mmap_result;
    *address = mapping_;
    return 0;
  }
  static int munmap(void* address, size_t length) {
    current_->unmapped = address;
    current_->unmapped_length = length;
    current_->record("munmap");
    return 0;
  }
  // Not recorded, so a poll would not show in `calls`.
  static int poll(pollfd*, nfds_t, int) { return -ENOSYS; }
  static int dup(int fd) {
    EXPECT_EQ(fd, kFd);
    current_->record("dup");
    return kDuplicateFd;
  }

  static FakeKernel* current_;
  // The entries are positional and must follow the field order of SysCalls. `close` and `dup` have
  // the same signature, so swapping them would still compile. Inside the class these names mean
  // the fake's functions, not the C library's.
  const SysCalls table_{open, close, ioctl, mmap, munmap, poll, dup};
};

FakeKernel* FakeKernel::current_ = nullptr;
char FakeKernel::mapping_[4096];

std::unique_ptr<DriverConnection> openFake(FakeKernel& kernel, const std::string& path = "") {
  // Starts nonzero so that the check for 0 proves the driver writes it on success too.
  int error = 1;
  std::unique_ptr<DriverConnection> connection = openKernelDriver(path, &error);
  EXPECT_EQ(error, 0);
  // Drops the calls made while opening, so a test's counts and lists begin with its own actions.
  // Other fields, such as `mapped_length`, keep what opening stored.
  kernel.calls.clear();
  return connection;
}

TEST(KernelDriverTest, OpenChecksTheVersionMapsTheReceiveSpaceAndAllowsNoThreads) {
  FakeKernel kernel;
  int error = 1;
  std::unique_ptr<DriverConnection> connection = openKernelDriver("/dev/test-binder", &error);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(kernel.calls,
            (std::vector<std::string>{"open", "BINDER_VERSION", "mmap", "BINDER_SET_MAX_THREADS"}));
  EXPECT_EQ(kernel.opened_path, "/dev/test-binder");
  EXPECT_EQ(kernel.opened_flags, O_RDWR | O_CLOEXEC);
  // One MiB less two pages: with 4096-byte pages, 1048576 - 8192 = 1040384 bytes.
  EXPECT_EQ(kernel.mapped_length, 1024u * 1024 - 2 * static_cast<size_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(kernel.mapped_prot, PROT_READ);
  // Only the sharing mode is compared, so the driver may add other mapping flags.
  EXPECT_EQ(kernel.mapped_flags & (MAP_PRIVATE | MAP_SHARED), MAP_PRIVATE);
  EXPECT_EQ(kernel.max_threads, 0u);
}

TEST(KernelDriverTest, DevicePathDefaultsToTheEnvironmentThenDevBinder) {
  struct Case {
    const char* path;
    const char* env;  // null: unset
    const char* opened;
  };
  // An explicit path wins over the environment, and an empty variable counts as unset.
  const Case cases[] = {
      {"", nullptr, "/dev/binder"},
      {"", "", "/dev/binder"},
      {"", "/dev/binderfs/test", "/dev/binderfs/test"},
      {"/dev/vndbinder", "/dev/binderfs/test", "/dev/vndbinder"},
  };
  const char* saved = getenv("BINDER_DEVICE");
  // Copied because setenv and unsetenv below may invalidate the string getenv returned. Afterwards
  // `saved` is only compared with null, to choose between restoring and unsetting.
  const std::string saved_value = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    if (c.env != nullptr) {
      setenv("BINDER_DEVICE", c.env, 1);
    } else {
      unsetenv("BINDER_DEVICE");
    }
    FakeKernel kernel;
    // The returned connection is destroyed at the end of this statement, while the fake is still
    // installed; `opened_path` stays readable in the fake.
    openFake(kernel, c.path);
    EXPECT_EQ(kernel.opened_path, c.opened);
  }
  if (saved != nullptr) {
    setenv("BINDER_DEVICE", saved_value.c_str(), 1);
  } else {
    unsetenv("BINDER_DEVICE");
  }
}

// A failed open leaves nothing open or mapped behind.
TEST(KernelDriverTest, FailedOpenUndoesWhatItDid) {
  // A zero result lets that step succeed. `error` and `calls` are the expected outcome, with the
  // cleanup calls at the end of the list.
  struct Case {
    const char* name;
    int open_result;
    int version_result;
    int32_t version;
    int mmap_result;
    int max_threads_result;
    int error;
    std::vector<std::string> calls;
  };
  // The later the failure, the more there is to undo: a failed open needs nothing, a failed
  // version check or mmap needs a close, and a refused thread limit needs munmap and then close.
  // In the protocol case the ioctl itself succeeds, and -EPROTO comes from the driver comparing
  // version 7 with its own.
  const Case cases[] = {
      {"no device", -ENOENT, 0, BINDER_CURRENT_PROTOCOL_VERSION, 0, 0, -ENOENT, {"open"}},
      {"not a binder device",
       kFd,
       -ENOTTY,
       BINDER_CURRENT_PROTOCOL_VERSION,
       0,
       0,
       -ENOTTY,
       {"open", "BINDER_VERSION", "close"}},
      {"32-bit protocol", kFd, 0, 7, 0, 0, -EPROTO, {"open", "BINDER_VERSION", "close"}},
      {"mmap refused",
       kFd,
       0,
       BINDER_CURRENT_PROTOCOL_VERSION,
       -ENOMEM,
       0,
       -ENOMEM,
       {"open", "BINDER_VERSION", "mmap", "close"}},
      {"thread limit refused",
       kFd,
       0,
       BINDER_CURRENT_PROTOCOL_VERSION,
       0,
       -EINVAL,
       -EINVAL,
       {"open", "BINDER_VERSION", "mmap", "BINDER_SET_MAX_THREADS", "munmap", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKernel kernel;
    kernel.open_result = c.open_result;
    kernel.version = c.version;
    kernel.mmap_result = c.mmap_result;
    kernel.onIoctl = [&c](unsigned long request, void*) {
      if (request == BINDER_VERSION && c.version_result != 0) return c.version_result;
      if (request == BINDER_SET_MAX_THREADS && c.max_threads_result != 0) {
        return c.max_threads_result;
      }
      return 1;
    };
    // Starts at 0 here, since each case must overwrite it with a failure.
    int error = 0;
    EXPECT_EQ(openKernelDriver("", &error), nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(kernel.calls, c.calls);
  }
}

// The kernel reports how far it got even when a signal interrupts it; the retry passes the same
// counts back so nothing is written twice or read over.
TEST(KernelDriverTest, WriteReadRetriesAfterEintrWithTheKernelsCounts) {
  FakeKernel kernel;
  std::unique_ptr<DriverConnection> connection = openFake(kernel);
  uint32_t commands[2] = {BC_ENTER_LOOPER, BC_EXIT_LOOPER};
  uint32_t returns[4] = {};
  std::vector<binder_write_read> seen;
  kernel.onWriteRead = [&](binder_write_read* bwr) {
    // Copied before the hook changes anything, so `seen[1]` holds exactly what the driver passed
    // on the retry.
    seen.push_back(*bwr);
    if (seen.size() == 1) {
      // The first call takes all 8 bytes of commands and claims 4 bytes read, then reports the
      // signal. The second appends 8 bytes at offset 4, which gives 12 in total and puts
      // BR_TRANSACTION_COMPLETE in `returns[2]`.
      bwr->write_consumed = bwr->write_size;
      bwr->read_consumed = 4;
      return -EINTR;
    }
    const uint32_t more[2] = {BR_NOOP, BR_TRANSACTION_COMPLETE};
    std::memcpy(reinterpret_cast<uint8_t*>(bwr->read_buffer) + bwr->read_consumed, more,
                sizeof(more));
    bwr->read_consumed += sizeof(more);
    return 0;
  };
  binder_write_read bwr{};
  bwr.write_size = sizeof(commands);
  bwr.write_buffer = reinterpret_cast<binder_uintptr_t>(commands);
  bwr.read_size = sizeof(returns);
  bwr.read_buffer = reinterpret_cast<binder_uintptr_t>(returns);
  EXPECT_EQ(connection->writeRead(&bwr), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].write_consumed, sizeof(commands));
  EXPECT_EQ(seen[1].read_consumed, 4u);
  EXPECT_EQ(seen[1].write_buffer, bwr.write_buffer);
  EXPECT_EQ(bwr.write_consumed, sizeof(commands));
  EXPECT_EQ(bwr.read_consumed, 12u);
  EXPECT_EQ(returns[2], static_cast<uint32_t>(BR_TRANSACTION_COMPLETE));
}

TEST(KernelDriverTest, OtherErrorsReachTheCaller) {
  // -EINTR is absent because the driver retries it; each of these must come back after a single
  // call.
  for (const int error : {-EAGAIN, -ECONNREFUSED, -EFAULT, -EINVAL, -ENOMEM}) {
    SCOPED_TRACE(error);
    FakeKernel kernel;
    std::unique_ptr<DriverConnection> connection = openFake(kernel);
    kernel.onWriteRead = [error](binder_write_read*) { return error; };
    binder_write_read bwr{};
    EXPECT_EQ(connection->writeRead(&bwr), error);
    EXPECT_EQ(kernel.count("BINDER_WRITE_READ"), 1);
    // Installed only after opening, which would otherwise fail on its version check.
    kernel.onIoctl = [error](unsigned long, void*) { return error; };
    EXPECT_EQ(connection->setMaxThreads(1), error);
    int32_t version = 0;
    EXPECT_EQ(connection->protocolVersion(&version), error);
  }
}

TEST(KernelDriverTest, IoctlsCarryTheirArguments) {
  FakeKernel kernel;
  std::unique_ptr<DriverConnection> connection = openFake(kernel);
  EXPECT_EQ(connection->setMaxThreads(15), 0);
  EXPECT_EQ(kernel.max_threads, 15u);
  int32_t version = 0;
  EXPECT_EQ(connection->protocolVersion(&version), 0);
  EXPECT_EQ(version, BINDER_CURRENT_PROTOCOL_VERSION);
  EXPECT_EQ(connection->threadExit(), 0);
  EXPECT_EQ(kernel.count("BINDER_THREAD_EXIT"), 1);
}

// The extended call gives the manager's node FLAT_BINDER_FLAG_ACCEPTS_FDS; a kernel without it
// gets the plain call.
TEST(KernelDriverTest, ContextManagerPrefersTheExtendedCall) {
  for (const bool extended : {true, false}) {
    SCOPED_TRACE(extended);
    FakeKernel kernel;
    std::unique_ptr<DriverConnection> connection = openFake(kernel);
    uint32_t flags = 0;
    kernel.onIoctl = [&](unsigned long request, void* arg) {
      // Returning 1 lets the plain call succeed by default, so refusing the extended call with
      // -EINVAL still ends in success.
      if (request != BINDER_SET_CONTEXT_MGR_EXT) return 1;
      flags = static_cast<flat_binder_object*>(arg)->flags;
      return extended ? 0 : -EINVAL;
    };
    EXPECT_EQ(connection->becomeContextManager(), 0);
    EXPECT_EQ(flags & FLAT_BINDER_FLAG_ACCEPTS_FDS,
              static_cast<uint32_t>(FLAT_BINDER_FLAG_ACCEPTS_FDS));
    EXPECT_EQ(kernel.count("BINDER_SET_CONTEXT_MGR"), extended ? 0 : 1);
    // Now each ioctl fails alike, so -EBUSY must reach the caller whether or not the plain call is
    // tried.
    kernel.onIoctl = [](unsigned long, void*) { return -EBUSY; };
    EXPECT_EQ(connection->becomeContextManager(), -EBUSY);
  }
}

// A blocked read comes back with nothing but BR_NOOP once the kernel flushes the file (as any
// close of a duplicate makes it do): the driver reports that as -EINTR, not as a retry.
TEST(KernelDriverTest, InterruptEndsABlockedReadWithEintr) {
  FakeKernel kernel;
  std::unique_ptr<DriverConnection> connection = openFake(kernel);
  kernel.onWriteRead = [&](binder_write_read* bwr) {
    kernel.record("blocked");
    kernel.waitFor([&] { return kernel.flushes > 0; });
    const uint32_t noop = BR_NOOP;
    std::memcpy(reinterpret_cast<uint8_t*>(bwr->read_buffer) + bwr->read_consumed, &noop, 4);
    bwr->read_consumed += 4;
    return 0;
  };
  uint32_t returns[8];
  binder_write_read bwr{};
  bwr.read_size = sizeof(returns);
  bwr.read_buffer = reinterpret_cast<binder_uintptr_t>(returns);
  int result = 0;
  std::thread reader([&] { result = connection->writeRead(&bwr); });
  // Waits until the reader is inside the call, so the interrupt meets a read in progress and not
  // one yet to start.
  kernel.waitFor([&] { return std::count(kernel.calls.begin(), kernel.calls.end(), "blocked"); });
  connection->interrupt();
  reader.join();
  EXPECT_EQ(result, -EINTR);
  // The driver takes the lone BR_NOOP back: the fake had advanced the count to 4, and the caller
  // sees 0.
  EXPECT_EQ(bwr.read_consumed, 0u);
  EXPECT_EQ(kernel.count("dup"), 1);
  EXPECT_EQ(kernel.count("close duplicate"), 1);
  EXPECT_EQ(kernel.count("close"), 0);

  // Without an interrupt, a read that brings only BR_NOOP (a new thread's first) is just that.
  kernel.flushes = 1;
  // With `flushes` already at 1 the hook returns at once with the same BR_NOOP. The earlier
  // interrupt is used up, so the result is now 0 with 4 bytes read.
  bwr.read_consumed = 0;
  EXPECT_EQ(connection->writeRead(&bwr), 0);
  EXPECT_EQ(bwr.read_consumed, 4u);
}

// Every BINDER_WRITE_READ blocks until the connection is flushed (a close of a duplicate).
void blockReadsUntilFlushed(FakeKernel& kernel) {
  kernel.onWriteRead = [&kernel](binder_write_read*) {
    kernel.record("blocked");
    // `flushes` is not reset, so reads after the first flush pass straight through. Recording
    // "woken" afterwards lets tests compare a reader's departure with the munmap.
    kernel.waitFor([&] { return kernel.flushes > 0; });
    kernel.record("woken");
    return 0;
  };
}

// Closing wakes the threads still in the driver and unmaps and closes only after they left;
// later calls fail without touching the descriptor, whose number may already be reused.
TEST(KernelDriverTest, CloseWaitsForBlockedCallsAndHappensOnce) {
  FakeKernel kernel;
  std::unique_ptr<DriverConnection> connection = openFake(kernel);
  blockReadsUntilFlushed(kernel);
  binder_write_read bwr{};
  // Whatever the read returns, close must end it.
  std::thread reader([&] { (void)connection->writeRead(&bwr); });
  kernel.waitFor([&] { return std::count(kernel.calls.begin(), kernel.calls.end(), "blocked"); });
  connection->close();
  reader.join();
  connection->close();
  // "woken" ahead of "munmap" shows that close() waited for the reader, and the second close()
  // adds nothing to the list.
  EXPECT_EQ(kernel.calls,
            (std::vector<std::string>{"BINDER_WRITE_READ", "blocked", "dup", "close duplicate",
                                      "woken", "munmap", "close"}));
  EXPECT_EQ(kernel.unmapped, FakeKernel::mapping_);
  EXPECT_EQ(kernel.unmapped_length, kernel.mapped_length);
  // The driver answers -EBADF itself: the count of BINDER_WRITE_READ below is still 1.
  EXPECT_EQ(connection->writeRead(&bwr), -EBADF);
  EXPECT_EQ(connection->setMaxThreads(1), -EBADF);
  connection->interrupt();
  connection.reset();
  EXPECT_EQ(kernel.count("close"), 1);
  EXPECT_EQ(kernel.count("munmap"), 1);
  EXPECT_EQ(kernel.count("BINDER_WRITE_READ"), 1);
}

// With several calls inside, the unmapping waits for the last of them to leave.
TEST(KernelDriverTest, CloseWaitsForTheLastOfSeveralCalls) {
  constexpr int kReaders = 4;
  FakeKernel kernel;
  std::unique_ptr<DriverConnection> connection = openFake(kernel);
  blockReadsUntilFlushed(kernel);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      binder_write_read bwr{};
      (void)connection->writeRead(&bwr);
    });
  }
  // All four readers must be inside before closing, or the test could not tell waiting for the
  // last from waiting for the first.
  kernel.waitFor(
      [&] { return std::count(kernel.calls.begin(), kernel.calls.end(), "blocked") == kReaders; });
  connection->close();
  for (std::thread& reader : readers) reader.join();
  const auto munmap = std::find(kernel.calls.begin(), kernel.calls.end(), "munmap");
  ASSERT_NE(munmap, kernel.calls.end());
  EXPECT_EQ(std::count(kernel.calls.begin(), munmap, "woken"), kReaders);
}

TEST(KernelDriverTest, DestroyingClosesOnce) {
  FakeKernel kernel;
  // No call is in progress here, so destruction goes straight to munmap and close without making a
  // duplicate to wake anyone.
  openFake(kernel).reset();
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"munmap", "close"}));
}

// On a real binder device (the test VM): interrupt() and close() end a read that blocks.
class KernelDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    connection_ = openKernelDriver("", &error);
    // Skipping in SetUp keeps the test body from running, so the tests may use `connection_`
    // without a null check.
    if (connection_ == nullptr) GTEST_SKIP() << "no kernel binder driver: " << error;
  }

  // Runs a blocking read on a thread the driver already knows, then `stop` from this one.
  void readUntil(const std::function<void()>& stop, int* result, binder_size_t* consumed) {
    std::mutex mutex;
    std::condition_variable changed;
    bool known = false;
    uint32_t returns[16];
    binder_write_read bwr{};
    bwr.read_size = sizeof(returns);
    bwr.read_buffer = reinterpret_cast<binder_uintptr_t>(returns);
    std::thread reader([&] {
      // A new thread's first read can return at once with only BR_NOOP. This harmless ioctl comes
      // first so that the read after it can really block.
      int32_t version = 0;
      EXPECT_EQ(connection_->protocolVersion(&version), 0);
      {
        std::lock_guard<std::mutex> lock(mutex);
        known = true;
      }
      changed.notify_all();
      *result = connection_->writeRead(&bwr);
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The flag covers a notification sent before this wait begins. It shows only that the reader
      // is about to read, not that it is blocked already, so the tests accept either outcome.
      changed.wait(lock, [&] { return known; });
    }
    stop();
    // The reader uses the buffers and the mutex on this stack, so it must finish before `bwr` is
    // read and before this function returns.
    reader.join();
    *consumed = bwr.read_consumed;
  }

  std::unique_ptr<DriverConnection> connection_;
};

// Whether the reader was already waiting (-EINTR) or about to (an empty read), it comes back.
TEST_F(KernelDeviceTest, InterruptEndsABlockedRead) {
  int result = 1;
  binder_size_t consumed = 99;
  readUntil([&] { connection_->interrupt(); }, &result, &consumed);
  // Four bytes is room for one BR_NOOP and no more. The starting values 1 and 99 satisfy neither
  // branch, so a result that was never written fails.
  EXPECT_TRUE(result == -EINTR || (result == 0 && consumed <= 4)) << result << " " << consumed;
}

TEST_F(KernelDeviceTest, CloseEndsABlockedRead) {
  int result = 1;
  binder_size_t consumed = 99;
  readUntil([&] { connection_->close(); }, &result, &consumed);
  // -EBADF is also allowed, for a close that gets in before the reader enters the driver.
  EXPECT_TRUE(result == -EINTR || result == -EBADF || (result == 0 && consumed <= 4))
      << result << " " << consumed;
  binder_write_read bwr{};
  EXPECT_EQ(connection_->writeRead(&bwr), -EBADF);
}

}  // namespace
}  // namespace binder::internal

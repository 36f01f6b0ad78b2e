// The kernel binder driver behind DriverConnection: one open binder device, its read-only receive
// mapping, and the ioctls of <linux/android/binder.h>, all through the system-call table.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "driver/sys.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {
namespace {

constexpr const char* kDefaultDevice = "/dev/binder";

// The receive space every binder process maps (the kernel caps it at 4 MiB).
size_t receiveMappingSize() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return 1024 * 1024 - 2 * static_cast<size_t>(page > 0 ? page : 4096);
}

std::string devicePath(const std::string& path) {
  if (!path.empty()) return path;
  const char* env = std::getenv("BINDER_DEVICE");
  return env != nullptr && env[0] != '\0' ? env : kDefaultDevice;
}

// Thread-safe. close(), which the destructor also runs, wakes the threads inside the driver and
// waits for them to leave before it unmaps and closes: the descriptor's number is never used once
// it may have been reused. interrupt() and close() make a blocked read fail with -EINTR.
class KernelConnection final : public DriverConnection {
 public:
  KernelConnection(int fd, void* mapping, size_t mapping_size)
      : fd_(fd), mapping_(mapping), mapping_size_(mapping_size) {}
  ~KernelConnection() override { close(); }

  int writeRead(binder_write_read* bwr) override;
  int setMaxThreads(uint32_t count) override { return ioctl(BINDER_SET_MAX_THREADS, &count); }
  int becomeContextManager() override;
  int threadExit() override {
    int32_t unused = 0;
    return ioctl(BINDER_THREAD_EXIT, &unused);
  }
  int protocolVersion(int32_t* version) override;
  void interrupt() override;
  void close() override BINDER_EXCLUDES(mutex_);

 private:
  // Keeps the descriptor from being closed (and its number reused) while a call uses it.
  bool enterCall();
  void leaveCall() BINDER_EXCLUDES(mutex_);
  int ioctl(unsigned long request, void* arg);
  // Every close of a descriptor of a binder file makes the kernel flush it: each of its threads
  // is marked to return from its next or current wait. Closing a duplicate does that without
  // giving up the connection.
  void flush() {
    const int duplicate = sys().dup(fd_);
    if (duplicate >= 0) sys().close(duplicate);
  }
  static bool onlyNoop(const binder_write_read& bwr, binder_size_t read_start);

  const int fd_;
  void* const mapping_;
  const size_t mapping_size_;
  std::atomic<uint64_t> interrupts_{0};
  // The calls inside the driver, and kClosed once close() began: every call of every thread
  // passes here twice, so it takes no lock unless a close waits for it.
  static constexpr uint32_t kClosed = 1u << 31;
  std::atomic<uint32_t> calls_{0};
  Mutex mutex_;  // close() waits under it for the last call to leave
  ConditionVariable idle_;
};

bool KernelConnection::enterCall() {
  if ((calls_.fetch_add(1, std::memory_order_acquire) & kClosed) == 0) return true;
  leaveCall();
  return false;
}

void KernelConnection::leaveCall() {
  if (calls_.fetch_sub(1, std::memory_order_release) != (kClosed | 1)) return;
  // The last call out of a closing connection: close() may be waiting, under the lock.
  MutexLock lock(mutex_);
  idle_.notifyAll();
}

int KernelConnection::ioctl(unsigned long request, void* arg) {
  if (!enterCall()) return -EBADF;
  const int result = sys().ioctl(fd_, request, arg);
  leaveCall();
  return result < 0 ? result : 0;
}

bool KernelConnection::onlyNoop(const binder_write_read& bwr, binder_size_t read_start) {
  const binder_size_t added = bwr.read_consumed - read_start;
  if (added == 0) return true;
  if (added != sizeof(uint32_t)) return false;
  uint32_t command;
  std::memcpy(&command, reinterpret_cast<const uint8_t*>(bwr.read_buffer) + read_start,
              sizeof(command));
  return command == BR_NOOP;
}

// The kernel reports its progress in write_consumed and read_consumed even when it fails, so a
// retry after EINTR passes the same structure and resumes where the kernel stopped.
int KernelConnection::writeRead(binder_write_read* bwr) {
  if (!enterCall()) return -EBADF;
  const uint64_t interrupts = interrupts_.load();
  const binder_size_t read_start = bwr->read_consumed;
  int result;
  do {
    result = sys().ioctl(fd_, BINDER_WRITE_READ, bwr);
  } while (result == -EINTR && interrupts_.load() == interrupts);
  leaveCall();
  if (result < 0) return result;
  // A thread woken by interrupt() comes back with nothing read; say so the way a signal would.
  if (interrupts_.load() != interrupts && bwr->read_size > 0 && onlyNoop(*bwr, read_start)) {
    bwr->read_consumed = read_start;
    return -EINTR;
  }
  return 0;
}

// The extended call lets the context manager's node accept file descriptors (dump requests carry
// one); kernels without it know only the plain call.
int KernelConnection::becomeContextManager() {
  flat_binder_object node{};
  node.flags = FLAT_BINDER_FLAG_ACCEPTS_FDS;
  int result = ioctl(BINDER_SET_CONTEXT_MGR_EXT, &node);
  if (result == -EINVAL) {
    int32_t unused = 0;
    result = ioctl(BINDER_SET_CONTEXT_MGR, &unused);
  }
  return result;
}

int KernelConnection::protocolVersion(int32_t* version) {
  binder_version answer{};
  const int result = ioctl(BINDER_VERSION, &answer);
  if (result == 0) *version = answer.protocol_version;
  return result;
}

void KernelConnection::interrupt() {
  if (!enterCall()) return;
  interrupts_.fetch_add(1);
  flush();
  leaveCall();
}

void KernelConnection::close() {
  MutexLock lock(mutex_);
  const uint32_t calls = calls_.fetch_or(kClosed, std::memory_order_acq_rel);
  if ((calls & kClosed) != 0) return;
  if (calls != 0) {
    interrupts_.fetch_add(1);
    flush();
    while (calls_.load(std::memory_order_acquire) != kClosed) idle_.wait(mutex_);
  }
  sys().munmap(mapping_, mapping_size_);
  sys().close(fd_);
}

}  // namespace

std::unique_ptr<DriverConnection> openKernelDriver(const std::string& path, int* error) {
  int unused_error;
  if (error == nullptr) error = &unused_error;
  const int fd = sys().open(devicePath(path).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = fd;
    return nullptr;
  }
  binder_version version{};
  int result = sys().ioctl(fd, BINDER_VERSION, &version);
  if (result == 0 && version.protocol_version != BINDER_CURRENT_PROTOCOL_VERSION) {
    result = -EPROTO;
  }
  void* mapping = nullptr;
  const size_t mapping_size = receiveMappingSize();
  if (result == 0) {
    result = sys().mmap(mapping_size, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd, &mapping);
  }
  if (result == 0) {
    uint32_t max_threads = 0;
    result = sys().ioctl(fd, BINDER_SET_MAX_THREADS, &max_threads);
    if (result < 0) sys().munmap(mapping, mapping_size);
  }
  if (result < 0) {
    sys().close(fd);
    *error = result;
    return nullptr;
  }
  *error = 0;
  return std::make_unique<KernelConnection>(fd, mapping, mapping_size);
}

}  // namespace binder::internal

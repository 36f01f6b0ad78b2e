/*
 * Wraps the real system calls so that a failure comes back as a negative errno, and puts them in
 * one constant table. An atomic pointer names the table in use. Callers go through sys(), which
 * loads that pointer each time, so a swapped table takes effect from the next load.
 */
#include "driver/sys.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace binder::internal {
namespace {

// errno is read at once, before another call can change it: -1 with EINTR (4) becomes -4.
int result(int value) { return value < 0 ? -errno : value; }

int realOpen(const char* path, int flags) { return result(::open(path, flags)); }

// Linux always releases the descriptor, even when close reports EINTR, so it is never retried.
int realClose(int fd) { return result(::close(fd)); }

int realIoctl(int fd, unsigned long request, void* arg) {
  return result(::ioctl(fd, request, arg));
}

int realMmap(size_t length, int prot, int flags, int fd, void** address) {
  void* mapped = ::mmap(nullptr, length, prot, flags, fd, 0);
  // MAP_FAILED is not null, so a null test would miss it; *address is left untouched on failure.
  if (mapped == MAP_FAILED) return -errno;
  *address = mapped;
  return 0;
}

int realMunmap(void* address, size_t length) { return result(::munmap(address, length)); }

int realPoll(pollfd* fds, nfds_t count, int timeout_ms) {
  return result(::poll(fds, count, timeout_ms));
}

int realDup(int fd) { return result(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

constexpr SysCalls kRealSysCalls = {realOpen,   realClose, realIoctl, realMmap,
                                    realMunmap, realPoll,  realDup};

std::atomic<const SysCalls*> current{&kRealSysCalls};

}  // namespace

const SysCalls& sys() { return *current.load(std::memory_order_acquire); }

const SysCalls& realSysCalls() { return kRealSysCalls; }

void setSysCallsForTesting(const SysCalls* calls) {
  // The release store pairs with the acquire load in sys(): a thread that sees the new pointer
  // also sees the entries written before it.
  current.store(calls != nullptr ? calls : &kRealSysCalls, std::memory_order_release);
}

}  // namespace binder::internal

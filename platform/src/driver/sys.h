// The system calls the platform makes on a binder driver, routed through one replaceable table so
// that tests can inject EINTR, EAGAIN, short buffers, a failing mmap or a dead peer.
//
// Every entry reports failure as a negative errno (never -1 with errno set). The table is read on
// every call; replace it only while no driver call is running.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

namespace binder::internal {

struct SysCalls {
  int (*open)(const char* path, int flags);                // a file descriptor or -errno
  int (*close)(int fd);                                    // 0 or -errno
  int (*ioctl)(int fd, unsigned long request, void* arg);  // >= 0 or -errno
  // Maps `length` bytes of `fd` at offset 0; *address receives the mapping.
  int (*mmap)(size_t length, int prot, int flags, int fd, void** address);  // 0 or -errno
  int (*munmap)(void* address, size_t length);                              // 0 or -errno
  int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);                   // ready count or -errno
  // A close-on-exec duplicate (F_DUPFD_CLOEXEC).
  int (*dup)(int fd);  // a file descriptor or -errno
};

// The table in use: the real system calls unless a test replaced them.
const SysCalls& sys();

// The real system calls, for fakes that forward some entries to them.
const SysCalls& realSysCalls();

// Replaces the table; null restores the real one. `calls` must outlive its use.
void setSysCallsForTesting(const SysCalls* calls);

}  // namespace binder::internal

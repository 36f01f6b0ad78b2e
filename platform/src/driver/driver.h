// The boundary between the platform's process layer and a binder driver.
//
// A DriverConnection is one binder "process" as the kernel sees it: what an
// open file descriptor on /dev/binder is. Everything above this interface
// speaks the kernel's own command protocol (BC_* written, BR_* read, the
// structures of <linux/android/binder.h>), so the kernel driver and the
// in-memory driver are interchangeable beneath it.
//
// Threading: writeRead may be called from many threads of the owning process
// at once; each calling OS thread is a distinct binder thread of that process,
// as it is for the kernel. All other calls are thread-safe.
#pragma once

#include <linux/android/binder.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace binder::internal {

class DriverConnection {
 public:
  virtual ~DriverConnection() = default;

  // BINDER_WRITE_READ with the kernel's semantics: consumes write_buffer
  // (updating write_consumed), then, if read_size > 0, blocks until there is
  // work for the calling thread and fills read_buffer (updating
  // read_consumed). Returns 0 or a negative errno (-EINTR, -EAGAIN, ...).
  [[nodiscard]] virtual int writeRead(binder_write_read* bwr) = 0;

  // BINDER_SET_MAX_THREADS, BINDER_SET_CONTEXT_MGR, BINDER_THREAD_EXIT,
  // BINDER_VERSION. 0 or a negative errno.
  [[nodiscard]] virtual int setMaxThreads(uint32_t count) = 0;
  [[nodiscard]] virtual int becomeContextManager() = 0;
  [[nodiscard]] virtual int threadExit() = 0;
  [[nodiscard]] virtual int protocolVersion(int32_t* version) = 0;

  // Wakes every thread of this connection blocked in writeRead so that it
  // returns (with -EINTR or an empty read); used on shutdown.
  virtual void interrupt() = 0;

  // Closes the connection: the process "dies" for every peer (its nodes die,
  // its in-flight transactions fail with BR_DEAD_REPLY).
  virtual void close() = 0;
};

// Opens the kernel driver at `path` (default: $BINDER_DEVICE, else
// /dev/binder), checks the protocol version and maps the receive buffer.
// Returns null and sets *error (a negative errno) on failure.
std::unique_ptr<DriverConnection> openKernelDriver(const std::string& path, int* error);

}  // namespace binder::internal

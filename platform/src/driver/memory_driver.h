// An in-memory binder driver: a userspace emulation of the kernel's binder driver, with its
// semantics, so that several binder "processes" live inside one OS process. Tests run
// two-process scenarios with it everywhere, and so does a demo on a machine without the kernel
// driver. Each open() is one binder process; each OS thread calling writeRead on it is one of that
// process's binder threads.
//
// Thread-safe. A connection may outlive the device object that opened it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "driver/driver.h"

namespace binder::internal {

namespace memory {
class Device;
}

// A transaction as its sender wrote it, shown to a transaction hook.
struct MemoryTransactionInfo {
  pid_t sender_pid = 0;
  pid_t target_pid = 0;  // 0 when the target is unknown or dead
  bool reply = false;
  uint32_t handle = 0;  // the target of a call; 0 for a reply
  uint32_t code = 0;
  uint32_t flags = 0;
  const uint8_t* data = nullptr;
  size_t data_size = 0;
  size_t object_count = 0;
};

// What a transaction hook makes of a transaction.
struct MemoryTransactionFate {
  enum class Kind {
    kDeliver,
    // Lost as if its receiver died before seeing it: a one-way call vanishes after its sender's
    // BR_TRANSACTION_COMPLETE; a two-way call or a reply ends in BR_DEAD_REPLY for the caller.
    kDrop,
    // Refused as the driver refuses what it cannot take: BR_FAILED_REPLY for the caller (for a
    // reply, the replier still gets BR_TRANSACTION_COMPLETE).
    kFail,
  };
  Kind kind = Kind::kDeliver;
  // Delivers only the first bytes of the data; objects past the cut fail the transaction.
  size_t truncate_to = SIZE_MAX;
};

class MemoryBinderDevice {
 public:
  static std::shared_ptr<MemoryBinderDevice> create();
  ~MemoryBinderDevice();

  // Opens one binder process that its peers see as sender_pid `pid` and sender_euid `uid`. With
  // `non_blocking`, a read that would wait fails with -EAGAIN instead, as with O_NONBLOCK.
  std::unique_ptr<DriverConnection> open(pid_t pid, uid_t uid, bool non_blocking = false);

  struct Counts {
    size_t processes = 0;     // open connections
    size_t nodes = 0;         // nodes alive, those of dead owners included
    size_t refs = 0;          // handles held
    size_t transactions = 0;  // sent and not yet answered, freed or failed
    size_t work = 0;          // queued for a thread or process and not yet read
    size_t buffers = 0;       // receive buffers not yet freed
    size_t waiting = 0;       // loopers asleep waiting for process work
    uint64_t wakeups = 0;     // sleeping threads woken so far
  };
  Counts countsForTesting() const;

  using TransactionHook = std::function<MemoryTransactionFate(const MemoryTransactionInfo&)>;
  // Called for every BC_TRANSACTION and BC_REPLY on the sending thread, outside the device lock,
  // so a hook may block to delay its sender. Null removes it.
  void setTransactionHookForTesting(TransactionHook hook);

  // How long a call may wait for a looper that has just replied to come back and take it (one
  // sleep of the watchman); 5 ms unless set.
  void setReturnPatienceForTesting(std::chrono::nanoseconds patience);

  // Receives one line per transaction (sender, target, code, flags, sizes, first bytes, outcome)
  // and per refused command, under the device lock: it must not call into the device. Null stops.
  void setTransactionDumpForTesting(std::function<void(const std::string&)> dump);

 private:
  MemoryBinderDevice();

  std::shared_ptr<memory::Device> device_;
};

}  // namespace binder::internal

#include "driver/memory_driver.h"

#include <cerrno>
#include <mutex>

#include "driver/memory_device.h"

namespace binder::internal {
namespace {

using memory::Device;
using memory::Proc;
using memory::Thread;

// One binder process of a memory device. Every call is made by the calling OS thread's binder
// thread, created on its first call, as the kernel does for each thread of an open binder file.
class MemoryConnection final : public DriverConnection {
 public:
  MemoryConnection(std::shared_ptr<Device> device, std::shared_ptr<Proc> proc)
      : device_(std::move(device)), proc_(std::move(proc)) {}
  ~MemoryConnection() override { close(); }

  int writeRead(binder_write_read* bwr) override {
    std::unique_lock<std::mutex> lock(device_->mutex);
    if (proc_->is_dead) return -EBADF;
    std::shared_ptr<Thread> thread = device_->currentThread(*proc_);
    const int result = device_->writeRead(lock, *thread, bwr);
    Device::endCall(*thread);
    device_->unlockAndWake(lock, &thread->waking);
    return result;
  }

  int setMaxThreads(uint32_t count) override {
    return call([count](Device&, Proc& proc, Thread&) {
      proc.max_threads = count;
      return 0;
    });
  }

  int becomeContextManager() override {
    return call([](Device& device, Proc& proc, Thread&) { return device.setContextManager(proc); });
  }

  int threadExit() override {
    return call([](Device& device, Proc&, Thread& thread) {
      device.threadRelease(thread);
      return 0;
    });
  }

  int protocolVersion(int32_t* version) override {
    return call([version](Device&, Proc&, Thread&) {
      *version = BINDER_CURRENT_PROTOCOL_VERSION;
      return 0;
    });
  }

  void interrupt() override {
    std::unique_lock<std::mutex> lock(device_->mutex);
    device_->interrupt(*proc_);
    std::vector<std::shared_ptr<Thread>> woken;
    device_->unlockAndWake(lock, &woken);
  }

  void close() override {
    std::unique_lock<std::mutex> lock(device_->mutex);
    device_->releaseProc(*proc_);
    std::vector<std::shared_ptr<Thread>> woken;
    device_->unlockAndWake(lock, &woken);
  }

 private:
  template <typename Operation>
  int call(Operation operation) {
    std::unique_lock<std::mutex> lock(device_->mutex);
    if (proc_->is_dead) return -EBADF;
    std::shared_ptr<Thread> thread = device_->currentThread(*proc_);
    const int result = operation(*device_, *proc_, *thread);
    Device::endCall(*thread);
    device_->unlockAndWake(lock, &thread->waking);
    return result;
  }

  const std::shared_ptr<Device> device_;
  const std::shared_ptr<Proc> proc_;
};

}  // namespace

MemoryBinderDevice::MemoryBinderDevice() : device_(std::make_shared<Device>()) {}

MemoryBinderDevice::~MemoryBinderDevice() = default;

std::shared_ptr<MemoryBinderDevice> MemoryBinderDevice::create() {
  return std::shared_ptr<MemoryBinderDevice>(new MemoryBinderDevice());
}

std::unique_ptr<DriverConnection> MemoryBinderDevice::open(pid_t pid, uid_t uid,
                                                           bool non_blocking) {
  std::lock_guard<std::mutex> lock(device_->mutex);
  return std::make_unique<MemoryConnection>(device_, device_->openProc(pid, uid, non_blocking));
}

MemoryBinderDevice::Counts MemoryBinderDevice::countsForTesting() const {
  std::lock_guard<std::mutex> lock(device_->mutex);
  return device_->counts();
}

void MemoryBinderDevice::setTransactionHookForTesting(TransactionHook hook) {
  std::lock_guard<std::mutex> lock(device_->mutex);
  device_->setHook(std::move(hook));
}

void MemoryBinderDevice::setTransactionDumpForTesting(
    std::function<void(const std::string&)> dump) {
  std::lock_guard<std::mutex> lock(device_->mutex);
  device_->setDump(std::move(dump));
}

}  // namespace binder::internal

#include "driver/memory_driver.h"

#include <cerrno>

#include "driver/memory_device.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {
namespace {

using memory::Device;
using memory::Proc;
using memory::Thread;

// One call of the calling OS thread's binder thread in a process of a memory device: the device
// is locked for it, and the threads it woke are woken as it ends. Its thread is null when the
// process is dead.
class BINDER_SCOPED_CAPABILITY DeviceCall {
 public:
  DeviceCall(Device& device, Proc& proc) BINDER_ACQUIRE(device.mutex) : device_(device) {
    device_.mutex.lock();
    if (proc.is_dead) return;
    thread_ = device_.currentThread(proc);
    device_.beginCall(*thread_);
  }
  ~DeviceCall() BINDER_RELEASE() {
    if (thread_ == nullptr) {
      device_.mutex.unlock();
      return;
    }
    device_.endCall(*thread_);
    device_.unlockAndWake(&thread_->waking);
  }
  DeviceCall(const DeviceCall&) = delete;
  DeviceCall& operator=(const DeviceCall&) = delete;

  Thread* thread() const { return thread_.get(); }

 private:
  Device& device_;
  std::shared_ptr<Thread> thread_;
};

// One binder process of a memory device. Every call is made by the calling OS thread's binder
// thread, created on its first call, as the kernel does for each thread of an open binder file.
class MemoryConnection final : public DriverConnection {
 public:
  MemoryConnection(std::shared_ptr<Device> device, std::shared_ptr<Proc> proc)
      : device_(std::move(device)), proc_(std::move(proc)) {}
  ~MemoryConnection() override { close(); }

  int writeRead(binder_write_read* bwr) override {
    DeviceCall call(*device_, *proc_);
    if (call.thread() == nullptr) return -EBADF;
    return device_->writeRead(*call.thread(), bwr);
  }

  int setMaxThreads(uint32_t count) override {
    DeviceCall call(*device_, *proc_);
    if (call.thread() == nullptr) return -EBADF;
    proc_->max_threads = count;
    return 0;
  }

  int becomeContextManager() override {
    DeviceCall call(*device_, *proc_);
    if (call.thread() == nullptr) return -EBADF;
    return device_->setContextManager(*proc_);
  }

  int threadExit() override {
    DeviceCall call(*device_, *proc_);
    if (call.thread() == nullptr) return -EBADF;
    device_->threadRelease(*call.thread());
    return 0;
  }

  int protocolVersion(int32_t* version) override {
    DeviceCall call(*device_, *proc_);
    if (call.thread() == nullptr) return -EBADF;
    *version = BINDER_CURRENT_PROTOCOL_VERSION;
    return 0;
  }

  void interrupt() override {
    device_->mutex.lock();
    device_->interrupt(*proc_);
    std::vector<std::shared_ptr<Thread>> woken;
    device_->unlockAndWake(&woken);
  }

  void close() override {
    device_->mutex.lock();
    device_->releaseProc(*proc_);
    std::vector<std::shared_ptr<Thread>> woken;
    device_->unlockAndWake(&woken);
  }

 private:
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
  MutexLock lock(device_->mutex);
  return std::make_unique<MemoryConnection>(device_, device_->openProc(pid, uid, non_blocking));
}

MemoryBinderDevice::Counts MemoryBinderDevice::countsForTesting() const {
  MutexLock lock(device_->mutex);
  return device_->counts();
}

void MemoryBinderDevice::setTransactionHookForTesting(TransactionHook hook) {
  MutexLock lock(device_->mutex);
  device_->setHook(std::move(hook));
}

void MemoryBinderDevice::setReturnPatienceForTesting(std::chrono::nanoseconds patience) {
  MutexLock lock(device_->mutex);
  device_->setReturnPatience(patience);
}

void MemoryBinderDevice::setTransactionDumpForTesting(
    std::function<void(const std::string&)> dump) {
  MutexLock lock(device_->mutex);
  device_->setDump(std::move(dump));
}

}  // namespace binder::internal

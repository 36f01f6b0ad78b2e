// The C entry points of the in-memory driver: devices and the binder
// processes on them, for programs and tests (binder_host/memory_device.h).
#include <algorithm>
#include <vector>

#include "binder_private.h"
#include "driver/memory_driver.h"
#include "ipc/process.h"
#include "memory_device_handle.h"

using binder::internal::MemoryBinderDevice;
using binder::internal::MutexLock;
using binder::internal::Process;

extern "C" {

ABinderMemoryDevice* ABinderMemoryDevice_create(void) {
  auto* device = new ABinderMemoryDevice();
  device->device = MemoryBinderDevice::create();
  return device;
}

// Shuts down the processes still alive but does not free their handles, which need their own
// delete. The list is swapped out under the lock so that shutdown() runs without the mutex held.
void ABinderMemoryDevice_delete(ABinderMemoryDevice* device) {
  if (device == nullptr) return;
  std::vector<std::weak_ptr<Process>> processes;
  {
    MutexLock lock(device->mutex);
    processes.swap(device->processes);
  }
  for (auto& weak : processes) {
    if (auto process = weak.lock()) process->shutdown();
  }
  delete device;
}

ABinderMemoryProcess* ABinderMemoryProcess_create(ABinderMemoryDevice* device, pid_t pid,
                                                  uid_t uid) {
  if (device == nullptr) return nullptr;
  std::unique_ptr<binder::internal::DriverConnection> connection = device->device->open(pid, uid);
  if (connection == nullptr) return nullptr;
  auto* process = new ABinderMemoryProcess{Process::create(std::move(connection), pid, uid)};
  // The lock covers just the list. The device keeps a weak reference, so it does not prolong the
  // life of a process.
  MutexLock lock(device->mutex);
  device->processes.push_back(process->process);
  return process;
}

// A null handle is passed on as a null process, not ignored as in kill and delete.
void ABinderMemoryProcess_bindThread(ABinderMemoryProcess* process) {
  Process::bindThread(process != nullptr ? process->process : nullptr);
}

// The handle stays valid and must still be deleted, which calls shutdown() a second time.
void ABinderMemoryProcess_kill(ABinderMemoryProcess* process) {
  if (process != nullptr) process->process->shutdown();
}

void ABinderMemoryProcess_delete(ABinderMemoryProcess* process) {
  if (process == nullptr) return;
  // Explicit, because another shared reference may keep the process alive after its handle is
  // gone.
  process->process->shutdown();
  delete process;
}

// A null device gives counts of zero.
ABinderMemoryDeviceStats ABinderMemoryDevice_stats(ABinderMemoryDevice* device) {
  ABinderMemoryDeviceStats stats{};
  if (device == nullptr) return stats;
  MemoryBinderDevice::Counts counts = device->device->countsForTesting();
  stats.nodes = counts.nodes;
  stats.refs = counts.refs;
  stats.outstandingBuffers = counts.buffers;
  return stats;
}

}  // extern "C"

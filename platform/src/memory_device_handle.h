// What the C handles of the in-memory driver hold: a device and the binder
// processes made on it. Shared by the device's C entry points and the testing
// build's observer.
#pragma once

#include <memory>
#include <vector>

#include "binder_private.h"
#include "driver/memory_driver.h"
#include "ipc/process.h"
#include "mutex.h"
#include "thread_annotations.h"

struct ABinderMemoryProcess {
  std::shared_ptr<binder::internal::Process> process;
};

struct ABinderMemoryDevice {
  std::shared_ptr<binder::internal::MemoryBinderDevice> device;
  binder::internal::Mutex mutex;
  std::vector<std::weak_ptr<binder::internal::Process>> processes BINDER_GUARDED_BY(mutex);
};

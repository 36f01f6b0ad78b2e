// Observing what the in-memory device carries.
#include "binder_testing.h"
#include "driver/memory_driver.h"
#include "memory_device_handle.h"

extern "C" {

void ABinderMemoryDevice_observeForTesting(ABinderMemoryDevice* device,
                                           ABinderMemoryObserverForTesting observer, void* cookie) {
  if (device == nullptr) return;
  if (observer == nullptr) {
    device->device->setTransactionHookForTesting(nullptr);
    return;
  }
  // The lambda copies only the two pointers, so what the cookie points to must outlive the hook's
  // use.
  device->device->setTransactionHookForTesting(
      [observer, cookie](const binder::internal::MemoryTransactionInfo& info) {
        // Built on this call's stack: an observer that keeps anything must copy it before
        // returning.
        ABinderMemoryTransactionForTesting t{info.sender_pid,  info.reply, info.code,
                                             info.flags,       info.data,  info.data_size,
                                             info.object_count};
        observer(cookie, &t);
        // The observer returns nothing, so the fate is the default one whatever it saw.
        return binder::internal::MemoryTransactionFate{};
      });
}

}  // extern "C"

/*
 * Arms faults by C function name and counts them down as their injection points are consumed.
 * Arming maps the name to a FaultPoint, whose slot in gFaults holds the calls left and the status
 * to return; consumeFault decrements that slot and hands out the status on the call that reaches
 * zero. gMutex guards the slots, and the atomic gFaultsArmed, written here only under that lock,
 * mirrors whether one is armed.
 */
#include "fault_injection.h"

#include <cstring>

#include "binder_testing.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {

std::atomic<bool> gFaultsArmed{false};

namespace {

struct Fault {
  int32_t remaining = 0;  // calls left before the failing one; 0: disarmed
  binder_status_t status = STATUS_OK;
};

struct FaultName {
  const char* name;
  FaultPoint point;
};

// A function can be armed only if it has a row here, so a new FaultPoint needs one too.
constexpr FaultName kNames[] = {
    {"AParcel_writeInt32", FaultPoint::kParcelWriteInt32},
    {"AParcel_writeUint32", FaultPoint::kParcelWriteUint32},
    {"AParcel_writeInt64", FaultPoint::kParcelWriteInt64},
    {"AParcel_writeBool", FaultPoint::kParcelWriteBool},
    {"AParcel_writeString", FaultPoint::kParcelWriteString},
    {"AParcel_writeByteArray", FaultPoint::kParcelWriteByteArray},
    {"AParcel_writeStrongBinder", FaultPoint::kParcelWriteStrongBinder},
    {"AParcel_writeStatusHeader", FaultPoint::kParcelWriteStatusHeader},
    {"AParcel_writeParcelableArray", FaultPoint::kParcelWriteParcelableArray},
    {"AParcel_readInt32", FaultPoint::kParcelReadInt32},
    {"AParcel_readBool", FaultPoint::kParcelReadBool},
    {"AParcel_readString", FaultPoint::kParcelReadString},
    {"AParcel_readByteArray", FaultPoint::kParcelReadByteArray},
    {"AParcel_readStrongBinder", FaultPoint::kParcelReadStrongBinder},
    {"AParcel_readStatusHeader", FaultPoint::kParcelReadStatusHeader},
    {"AParcel_readParcelableArray", FaultPoint::kParcelReadParcelableArray},
    {"AIBinder_prepareTransaction", FaultPoint::kPrepareTransaction},
    {"AIBinder_transact", FaultPoint::kTransact},
    {"AIBinder_Class_define", FaultPoint::kClassDefine},
    {"AIBinder_new", FaultPoint::kNew},
};

Mutex gMutex;
Fault gFaults[static_cast<int>(FaultPoint::kCount)] BINDER_GUARDED_BY(gMutex);

bool anyArmed() BINDER_REQUIRES(gMutex) {
  for (const Fault& fault : gFaults) {
    if (fault.remaining > 0) return true;
  }
  return false;
}

}  // namespace

// Armed with nth 3, the slot goes 3, 2, 1: two calls get STATUS_OK, the third takes it to 0 and
// gets the status, and later calls pass again.
binder_status_t consumeFault(FaultPoint point) {
  MutexLock lock(gMutex);
  Fault& fault = gFaults[static_cast<int>(point)];
  if (fault.remaining == 0) return STATUS_OK;
  if (--fault.remaining > 0) return STATUS_OK;
  // This slot is now 0, but other functions may still be armed, so the flag is recomputed rather
  // than cleared.
  gFaultsArmed.store(anyArmed(), std::memory_order_relaxed);
  return fault.status;
}

}  // namespace binder::internal

using binder::internal::gFaults;
using binder::internal::gMutex;
using binder::internal::MutexLock;

extern "C" bool ABinder_failNthCallForTesting(const char* function, int32_t nth,
                                              binder_status_t status) {
  // Zero would mean disarmed, and a negative count would fire on the very next call.
  if (function == nullptr || nth < 1) return false;
  for (const auto& entry : binder::internal::kNames) {
    if (std::strcmp(entry.name, function) != 0) continue;
    MutexLock lock(gMutex);
    // Arming a function again replaces its earlier count and status.
    gFaults[static_cast<int>(entry.point)] = {nth, status};
    binder::internal::gFaultsArmed.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

extern "C" void ABinder_clearFaultsForTesting(void) {
  MutexLock lock(gMutex);
  for (auto& fault : gFaults) fault = {};
  binder::internal::gFaultsArmed.store(false, std::memory_order_relaxed);
}

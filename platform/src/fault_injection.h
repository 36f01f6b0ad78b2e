// Test-armed failures of chosen platform calls. Only the testing build of the
// platform has them (BINDER_NDK_TESTING); in the shipped library every check
// is a constant STATUS_OK and compiles to nothing. In the testing build, when
// nothing is armed, a check is one relaxed load and a predictable branch.
#pragma once

#include <android/binder_status.h>

#include <atomic>

namespace binder::internal {

enum class FaultPoint : int {
  kParcelWriteInt32,
  kParcelWriteUint32,
  kParcelWriteInt64,
  kParcelWriteBool,
  kParcelWriteString,
  kParcelWriteByteArray,
  kParcelWriteStrongBinder,
  kParcelWriteStatusHeader,
  kParcelWriteParcelableArray,
  kParcelReadInt32,
  kParcelReadBool,
  kParcelReadString,
  kParcelReadByteArray,
  kParcelReadStrongBinder,
  kParcelReadStatusHeader,
  kParcelReadParcelableArray,
  kPrepareTransaction,
  kTransact,
  kClassDefine,
  kNew,
  kCount,
};

#if BINDER_NDK_TESTING

extern std::atomic<bool> gFaultsArmed;

// STATUS_OK, or the status an armed fault makes this call fail with.
binder_status_t consumeFault(FaultPoint point);

inline binder_status_t checkFault(FaultPoint point) {
  if (__builtin_expect(gFaultsArmed.load(std::memory_order_relaxed), false)) {
    return consumeFault(point);
  }
  return STATUS_OK;
}

#else

constexpr binder_status_t checkFault(FaultPoint /*point*/) { return STATUS_OK; }

#endif

}  // namespace binder::internal

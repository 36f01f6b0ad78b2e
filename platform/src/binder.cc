/*
 * Keeps a binder's strong and weak counts and settles its stability level and class when several
 * threads may race to set them. Dropping the last strong reference runs onLastStrongRef, then
 * gives up the weak reference the strong ones share. Whichever decWeak takes the weak count to
 * zero frees the object.
 */
#include "binder.h"

#include <cstdio>
#include <cstdlib>

namespace binder::internal {

bool isUserTransaction(transaction_code_t code) {
  return code >= FIRST_CALL_TRANSACTION && code <= LAST_CALL_TRANSACTION;
}

}  // namespace binder::internal

// A binder starts with no strong reference and the one weak reference that
// the strong ones share; its maker takes the first strong one.
void AIBinder::incStrong() { mStrong.fetch_add(1, std::memory_order_relaxed); }

// A failed exchange reloads `current`, so the loop sees a count that fell to zero meanwhile and
// never revives the binder.
bool AIBinder::tryIncStrong() {
  int32_t current = mStrong.load(std::memory_order_relaxed);
  while (current > 0) {
    if (mStrong.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void AIBinder::decStrong() {
  int32_t previous = mStrong.fetch_sub(1, std::memory_order_acq_rel);
  if (previous <= 0) {
    std::fprintf(stderr, "AIBinder: strong reference released more often than taken\n");
    std::abort();
  }
  // The hook must come first: decWeak may delete this object.
  if (previous == 1) {
    onLastStrongRef();
    decWeak();
  }
}

void AIBinder::incWeak() { mWeak.fetch_add(1, std::memory_order_relaxed); }

void AIBinder::decWeak() {
  if (mWeak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool AIBinder::settleStability(int32_t level, int32_t* settled) {
  int64_t expected = kStabilityUnsettled;
  if (mStability.compare_exchange_strong(expected, level, std::memory_order_acq_rel)) return true;
  // A failed exchange left the settled level in `expected`: after 12, another 12 succeeds, while
  // 63 fails and reports 12.
  if (expected == level) return true;
  *settled = static_cast<int32_t>(expected);
  return false;
}

bool AIBinder::adoptClassUnasked(const AIBinder_Class* clazz) {
  if (!isRemote()) return associateClass(clazz);
  const AIBinder_Class* expected = nullptr;
  return mClass.compare_exchange_strong(expected, clazz, std::memory_order_acq_rel) ||
         expected == clazz;
}

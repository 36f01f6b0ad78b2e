// BINDER_TRACE=1 prints one line per transaction to standard error. Read once
// at load; when off, a transaction pays one predictable branch.
#pragma once

#include <android/binder_ibinder.h>

#include <chrono>

namespace binder::internal {

extern const bool gTraceEnabled;

inline bool traceEnabled() { return __builtin_expect(gTraceEnabled, false); }

struct TraceRecord {
  const char* direction;  // "local", "out" or "in"
  const AIBinder_Class* clazz;
  transaction_code_t code;
  binder_flags_t flags;
  size_t requestSize;
  size_t replySize;
  binder_status_t status;
  std::chrono::steady_clock::duration elapsed;
};

void traceTransaction(const TraceRecord& record);

}  // namespace binder::internal

#include "trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binder.h"

namespace binder::internal {

namespace {
bool traceRequested() {
  const char* value = std::getenv("BINDER_TRACE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}
}  // namespace

const bool gTraceEnabled = traceRequested();

void traceTransaction(const TraceRecord& r) {
  const char* descriptor = r.clazz != nullptr ? r.clazz->descriptor.c_str() : "(no class)";
  const char* name = r.clazz != nullptr ? AIBinder_Class_getFunctionName(
                                              const_cast<AIBinder_Class*>(r.clazz), r.code)
                                        : nullptr;
  char codeText[16];
  if (name == nullptr) {
    std::snprintf(codeText, sizeof(codeText), "0x%x", r.code);
    name = codeText;
  }
  long long micros = std::chrono::duration_cast<std::chrono::microseconds>(r.elapsed).count();
  std::fprintf(stderr, "binder: %s %s.%s flags=0x%x request=%zu reply=%zu status=%d time=%lldus\n",
               r.direction, descriptor, name, r.flags, r.requestSize, r.replySize, r.status,
               micros);
}

}  // namespace binder::internal

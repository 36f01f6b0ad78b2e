#include "unknown_binder.h"

#include <android/binder_ibinder.h>

#include <map>
#include <mutex>
#include <string>

namespace mesk_e2e {

namespace {

void* onCreate(void* args) { return args; }
void onDestroy(void* /*userData*/) {}
binder_status_t onTransact(AIBinder* /*binder*/, transaction_code_t /*code*/, const AParcel* /*in*/,
                           AParcel* /*out*/) {
  return STATUS_UNKNOWN_TRANSACTION;
}

// One class per descriptor for the life of the process, as binders of it may outlive any caller.
const AIBinder_Class* unknownClass(const char* descriptor) {
  static std::mutex mutex;
  static auto* classes = new std::map<std::string, const AIBinder_Class*>();
  std::lock_guard<std::mutex> lock(mutex);
  const AIBinder_Class*& clazz = (*classes)[descriptor];
  if (clazz == nullptr) clazz = AIBinder_Class_define(descriptor, onCreate, onDestroy, onTransact);
  return clazz;
}

}  // namespace

ndk::SpAIBinder newUnknownTransactionBinder(const char* descriptor) {
  return ndk::SpAIBinder(AIBinder_new(unknownClass(descriptor), nullptr));
}

}  // namespace mesk_e2e

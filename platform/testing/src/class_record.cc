// The record of every class defined, and what each was defined with.
#include "class_record.h"

#include <vector>

#include "binder.h"
#include "binder_testing.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace {

using binder::internal::Mutex;
using binder::internal::MutexLock;

Mutex gClassesMutex;

// Never freed: classes live for the rest of the process, and so does their record.
std::vector<const AIBinder_Class*>& definedClasses() BINDER_REQUIRES(gClassesMutex) {
  static auto* classes = new std::vector<const AIBinder_Class*>();
  return *classes;
}

}  // namespace

namespace binder::internal {

void recordDefinedClass(const AIBinder_Class* clazz) {
  MutexLock lock(gClassesMutex);
  definedClasses().push_back(clazz);
}

}  // namespace binder::internal

extern "C" {

size_t AIBinder_Class_definedCountForTesting(void) {
  MutexLock lock(gClassesMutex);
  return definedClasses().size();
}

const AIBinder_Class* AIBinder_Class_definedAtForTesting(size_t index) {
  MutexLock lock(gClassesMutex);
  return index < definedClasses().size() ? definedClasses()[index] : nullptr;
}

AIBinder_ClassInfoForTesting AIBinder_Class_infoForTesting(const AIBinder_Class* clazz) {
  AIBinder_ClassInfoForTesting info{};
  if (clazz == nullptr) return info;
  info.descriptor = clazz->descriptor.c_str();
  info.onCreate = clazz->onCreate;
  info.onDestroy = clazz->onDestroy;
  info.onTransact = clazz->onTransact;
  info.onDump = clazz->onDump;
  info.handleShellCommand = clazz->handleShellCommand;
  info.functionNames = clazz->functionNames;
  info.functionNameCount = clazz->functionNameCount;
  return info;
}

}  // extern "C"

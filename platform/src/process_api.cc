// The C API of the process level: thread pool, calling identity, the context
// manager's role.
#include <android/binder_process.h>
#include <unistd.h>

#include "binder_private.h"
#include "ipc/process.h"
#include "ipc/thread_state.h"
#include "log.h"

using binder::internal::callingIdentity;
using binder::internal::Process;

namespace {

// Returns Process::current() unchanged, null included, after logging which call needed it. The log
// line doesn't replace the null check, so each caller still tests the pointer before using it.
std::shared_ptr<Process> currentOrComplain(const char* what) {
  std::shared_ptr<Process> process = Process::current();
  if (process == nullptr) {
    binder::internal::logLine(binder::internal::LogLevel::kError,
                              "%s: no binder driver could be opened", what);
  }
  return process;
}

}  // namespace

extern "C" {

void ABinderProcess_startThreadPool(void) {
  if (auto process = currentOrComplain("startThreadPool")) process->startThreadPool();
}

// False covers two cases: no process could be had, which is logged, or setMaxThreads turned the
// count down.
bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) {
  auto process = currentOrComplain("setThreadPoolMaxThreadCount");
  return process != nullptr && process->setMaxThreads(numThreads);
}

// Goes to Process::current() directly because a missing driver is a plain "no" to this question
// and not worth an error line.
bool ABinderProcess_isThreadPoolStarted(void) {
  auto process = Process::current();
  return process != nullptr && process->isThreadPoolStarted();
}

void ABinderProcess_joinThreadPool(void) {
  if (auto process = currentOrComplain("joinThreadPool")) process->joinThreadPool(true);
}

// During a transaction this is the uid recorded in callingIdentity(). Outside one the process
// counts as its own caller, and geteuid() answers when there is no Process to ask.
uid_t AIBinder_getCallingUid(void) {
  if (callingIdentity().inTransaction) return callingIdentity().uid;
  auto process = Process::current();
  return process != nullptr ? process->uid() : geteuid();
}

pid_t AIBinder_getCallingPid(void) {
  if (callingIdentity().inTransaction) return callingIdentity().pid;
  auto process = Process::current();
  return process != nullptr ? process->pid() : getpid();
}

bool AIBinder_isHandlingTransaction(void) { return callingIdentity().inTransaction; }

binder_status_t ABinderProcess_becomeContextManager(AIBinder* binder) {
  binder_status_t error = STATUS_OK;
  auto process = Process::current(&error);
  // A null process must not be reported as STATUS_OK, so STATUS_NO_INIT stands in when current()
  // left no error.
  if (process == nullptr) return error != STATUS_OK ? error : STATUS_NO_INIT;
  return process->becomeContextManager(binder);
}

binder_status_t ABinderProcess_getContextObject(AIBinder** object) {
  if (object == nullptr) return STATUS_UNEXPECTED_NULL;
  *object = nullptr;
  auto process = Process::current();
  if (process == nullptr) return STATUS_NO_INIT;
  // The local context object goes first, and handle 0 is tried only without one. release() then
  // passes the strong reference to the caller, who has to drop it.
  binder::internal::Strong<AIBinder> context = process->contextObject();
  if (!context) context = process->proxyForHandle(0);
  *object = context.release();
  return STATUS_OK;
}

}  // extern "C"

// The client side of the service registry (android/binder_manager.h): requests
// to the context manager, reached as handle 0 of the calling thread's binder
// process, or as the local context object in the registry's own process.
#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/process.h"
#include "log.h"

using binder::internal::Process;

namespace {

constexpr char kDescriptor[] = "android.os.IServiceManager";
enum : transaction_code_t {
  kGetServiceTransaction = FIRST_CALL_TRANSACTION + 0,
  kCheckServiceTransaction = FIRST_CALL_TRANSACTION + 1,
  kAddServiceTransaction = FIRST_CALL_TRANSACTION + 2,
};
constexpr int32_t kDumpPriorityDefault = 1 << 3;

constexpr std::chrono::milliseconds kFirstPollDelay{1};
constexpr std::chrono::milliseconds kMaxPollDelay{250};

// The client's own class: it gives the requests their interface token and is
// never served.
void* onCreate(void* args) { return args; }
void onDestroy(void* /*userData*/) {}
binder_status_t onTransact(AIBinder* /*binder*/, transaction_code_t /*code*/, const AParcel* /*in*/,
                           AParcel* /*out*/) {
  return STATUS_UNKNOWN_TRANSACTION;
}

const AIBinder_Class* managerClass() {
  static std::mutex mutex;
  static const AIBinder_Class* clazz = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (clazz == nullptr) clazz = AIBinder_Class_define(kDescriptor, onCreate, onDestroy, onTransact);
  return clazz;
}

std::string quoted(const char* instance) {
  return instance != nullptr ? "\"" + std::string(instance) + "\"" : std::string("null");
}

void complain(const char* function, const char* instance, const char* why) {
  binder::internal::logLine(binder::internal::LogLevel::kWarn, "%s(%s): %s", function,
                            quoted(instance).c_str(), why);
}

// One request to the registry: the reply, or a transport status that has
// been reported on stderr.
class RegistryCall {
 public:
  RegistryCall(const char* function, const char* instance)
      : mFunction(function), mInstance(instance) {}

  // Finds the registry and starts the request; STATUS_NO_INIT when there is
  // none.
  binder_status_t begin(AParcel** request) {
    std::shared_ptr<Process> process = Process::current();
    if (process == nullptr) {
      return fail(STATUS_NO_INIT, "no service manager is running (no binder driver)");
    }
    if (process->isShutDown()) return fail(STATUS_DEAD_OBJECT, "this binder process is dead");
    // The registry's own process cannot send to itself through the driver.
    mRegistry.set(process->contextObject());
    if (mRegistry.get() == nullptr) mRegistry.set(process->proxyForHandle(0));
    if (!usableAsRegistry()) return failUnreachable();
    binder_status_t status = AIBinder_prepareTransaction(mRegistry.get(), request);
    if (status != STATUS_OK) return fail(status, "the request could not be made");
    int32_t length = mInstance != nullptr ? static_cast<int32_t>(std::strlen(mInstance)) : -1;
    status = AParcel_writeString(*request, mInstance, length);
    if (status != STATUS_OK) return fail(status, "the name could not be written (not UTF-8?)");
    return STATUS_OK;
  }

  binder_status_t send(transaction_code_t code, AParcel** request, ndk::ScopedAParcel* reply) {
    binder_status_t status = AIBinder_transact(mRegistry.get(), code, request, reply->getR(), 0);
    if (status == STATUS_DEAD_OBJECT) return failUnreachable();
    if (status != STATUS_OK) return fail(status, "the service manager failed the request");
    return STATUS_OK;
  }

  // Reads the reply's status header; an exception is reported.
  binder_status_t readStatus(const AParcel* reply, binder_exception_t* exception) {
    ndk::ScopedAStatus status;
    binder_status_t read = AParcel_readStatusHeader(reply, status.getR());
    if (read != STATUS_OK) return fail(read, "the service manager's reply could not be read");
    *exception = status.getExceptionCode();
    if (*exception != EX_NONE) complain(mFunction, mInstance, status.getDescription().c_str());
    return STATUS_OK;
  }

  binder_status_t fail(binder_status_t status, const char* why) {
    complain(mFunction, mInstance, why);
    return status;
  }

 private:
  // A local context object serves with its own class; a proxy takes ours
  // unless it has one of the same interface already.
  bool usableAsRegistry() {
    AIBinder* binder = mRegistry.get();
    if (binder == nullptr) return false;
    if (isManagerClass(AIBinder_getClass(binder))) return true;
    const AIBinder_Class* clazz = managerClass();
    if (!AIBinder_isRemote(binder) || clazz == nullptr) return false;
    // Losing a race to another class of the interface is as good.
    return AIBinder_associateClass(binder, clazz) || isManagerClass(AIBinder_getClass(binder));
  }

  static bool isManagerClass(const AIBinder_Class* clazz) {
    return clazz != nullptr && std::strcmp(AIBinder_Class_getDescriptor(clazz), kDescriptor) == 0;
  }

  binder_status_t failUnreachable() {
    if (mRegistry.get() != nullptr && AIBinder_ping(mRegistry.get()) == STATUS_OK) {
      return fail(STATUS_NO_INIT, "the context manager is not a service manager");
    }
    return fail(STATUS_NO_INIT, "no service manager is running");
  }

  const char* mFunction;
  const char* mInstance;
  ndk::SpAIBinder mRegistry;
};

// What a getService or checkService came to.
struct LookUp {
  AIBinder* binder = nullptr;  // a new strong reference, or null
  // Null for good: no registry, a failed transport, or a refused request.
  bool failed = false;
};

LookUp lookUp(const char* function, transaction_code_t code, const char* instance) {
  LookUp result;
  result.failed = true;
  RegistryCall call(function, instance);
  AParcel* request = nullptr;
  binder_status_t status = call.begin(&request);
  ndk::ScopedAParcel owned(request);
  if (status != STATUS_OK) return result;
  ndk::ScopedAParcel reply;
  request = owned.release();
  if (call.send(code, &request, &reply) != STATUS_OK) return result;
  binder_exception_t exception = EX_NONE;
  if (call.readStatus(reply.get(), &exception) != STATUS_OK || exception != EX_NONE) return result;
  status = AParcel_readStrongBinder(reply.get(), &result.binder);
  if (status != STATUS_OK) {
    call.fail(status, "the service manager's reply has no binder");
    return result;
  }
  result.failed = false;
  return result;
}

}  // namespace

extern "C" {

binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance) {
  RegistryCall call("AServiceManager_addService", instance);
  AParcel* request = nullptr;
  binder_status_t status = call.begin(&request);
  ndk::ScopedAParcel owned(request);
  if (status != STATUS_OK) return status;
  status = AParcel_writeStrongBinder(request, binder);
  if (status == STATUS_OK) status = AParcel_writeBool(request, false);
  if (status == STATUS_OK) status = AParcel_writeInt32(request, kDumpPriorityDefault);
  if (status != STATUS_OK) return call.fail(status, "the request could not be made");
  ndk::ScopedAParcel reply;
  request = owned.release();
  status = call.send(kAddServiceTransaction, &request, &reply);
  if (status != STATUS_OK) return status;
  binder_exception_t exception = EX_NONE;
  status = call.readStatus(reply.get(), &exception);
  return status != STATUS_OK ? status : exception;
}

AIBinder* AServiceManager_checkService(const char* instance) {
  return lookUp("AServiceManager_checkService", kCheckServiceTransaction, instance).binder;
}

AIBinder* AServiceManager_getService(const char* instance) {
  return lookUp("AServiceManager_getService", kGetServiceTransaction, instance).binder;
}

// Polls rather than holding one of the registry's threads in a getService.
AIBinder* AServiceManager_waitForService(const char* instance) {
  std::chrono::milliseconds delay = kFirstPollDelay;
  for (;;) {
    LookUp result = lookUp("AServiceManager_waitForService", kCheckServiceTransaction, instance);
    if (result.binder != nullptr || result.failed) return result.binder;
    std::this_thread::sleep_for(delay);
    delay = std::min(delay * 2, kMaxPollDelay);
  }
}

}  // extern "C"

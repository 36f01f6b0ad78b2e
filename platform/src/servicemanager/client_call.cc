/*
 * Carries one request to the service registry and turns each way it can fail into a status and a
 * warning naming the calling function and its argument. A call runs in a fixed order on one
 * RegistryCall: begin or beginWith, then send or sendQuietly, then readStatus. The first step
 * stores the registry in mRegistry, which the later steps use, and leaves a request with the name
 * already written, so further arguments go in before sending. lookUpService runs the whole
 * sequence and reads a binder from the reply.
 */
#include "servicemanager/client_call.h"

#include <service_manager_protocol.h>

#include <cstring>
#include <memory>
#include <string>

#include "ipc/process.h"
#include "log.h"
#include "servicemanager/classes.h"

namespace binder::internal {

namespace {

// Compares descriptors, not class pointers, so a class defined elsewhere for the same interface
// also passes.
bool isManagerClass(const AIBinder_Class* clazz) {
  return clazz != nullptr &&
         std::strcmp(AIBinder_Class_getDescriptor(clazz), service_manager::kDescriptor) == 0;
}

}  // namespace

binder_status_t RegistryCall::begin(ndk::ScopedAParcel* request) {
  std::shared_ptr<Process> process = Process::current();
  if (process == nullptr) {
    return fail(STATUS_NO_INIT, "no service manager is running (no binder driver)");
  }
  if (process->isShutDown()) return fail(STATUS_DEAD_OBJECT, "this binder process is dead");
  // The registry's own process cannot send to itself through the driver.
  ndk::SpAIBinder registry(process->contextObject().release());
  if (registry.get() == nullptr) registry.set(process->proxyForHandle(0).release());
  return beginWith(registry, request);
}

binder_status_t RegistryCall::beginWith(const ndk::SpAIBinder& registry,
                                        ndk::ScopedAParcel* request) {
  // Keeps a strong reference for the rest of the call: the transaction and the ping in
  // failUnreachable both go to this binder.
  mRegistry = registry;
  // Has to come before the request is prepared, since AIBinder_prepareTransaction needs a class on
  // the binder to write the interface token.
  if (!usableAsRegistry()) return failUnreachable();
  AParcel* prepared = nullptr;
  binder_status_t status = AIBinder_prepareTransaction(mRegistry.get(), &prepared);
  // Ownership moves to the caller's wrapper before the status is checked, so the early returns
  // below don't leak the parcel.
  request->set(prepared);
  if (status != STATUS_OK) return fail(status, "the request could not be made");
  // Length -1 writes a null string, which differs on the wire from an empty name of length 0.
  int32_t length = mArgument != nullptr ? static_cast<int32_t>(std::strlen(mArgument)) : -1;
  status = AParcel_writeString(request->get(), mArgument, length);
  if (status != STATUS_OK) return fail(status, "the name could not be written (not UTF-8?)");
  return STATUS_OK;
}

binder_status_t RegistryCall::send(transaction_code_t code, ndk::ScopedAParcel* request,
                                   ndk::ScopedAParcel* reply) {
  binder_status_t status = sendQuietly(code, request, reply);
  // A dead registry comes back to the caller as STATUS_NO_INIT, not STATUS_DEAD_OBJECT.
  if (status == STATUS_DEAD_OBJECT) return failUnreachable();
  if (status != STATUS_OK) return fail(status, "the service manager failed the request");
  return STATUS_OK;
}

binder_status_t RegistryCall::sendQuietly(transaction_code_t code, ndk::ScopedAParcel* request,
                                          ndk::ScopedAParcel* reply) {
  // AIBinder_transact takes over the input parcel even when it fails. Without the release, the
  // wrapper would delete it a second time.
  AParcel* in = request->release();
  return AIBinder_transact(mRegistry.get(), code, &in, reply->getR(), 0);
}

// STATUS_OK means only that the header was readable; the registry's refusal arrives in *exception,
// so callers check both. quiet silences the exception's warning but not the one for an unreadable
// header.
binder_status_t RegistryCall::readStatus(const AParcel* reply, binder_exception_t* exception,
                                         bool quiet) {
  ndk::ScopedAStatus status;
  binder_status_t read = AParcel_readStatusHeader(reply, status.getR());
  if (read != STATUS_OK) return fail(read, "the service manager's reply could not be read");
  *exception = status.getExceptionCode();
  if (*exception != EX_NONE && !quiet) complain(status.getDescription().c_str());
  return STATUS_OK;
}

binder_status_t RegistryCall::fail(binder_status_t status, const char* why) {
  complain(why);
  return status;
}

void RegistryCall::complain(const char* why) const {
  std::string argument =
      mArgument != nullptr ? "\"" + std::string(mArgument) + "\"" : std::string("null");
  logLine(LogLevel::kWarn, "%s(%s): %s", mFunction, argument.c_str(), why);
}

// A local context object serves with its own class; a proxy takes ours
// unless it has one of the same interface already.
bool RegistryCall::usableAsRegistry() {
  AIBinder* binder = mRegistry.get();
  if (binder == nullptr) return false;
  if (isManagerClass(AIBinder_getClass(binder))) return true;
  const AIBinder_Class* clazz = serviceManagerClass();
  // Only a proxy can be given our class here. A local binder that reaches this point serves some
  // other interface, or none, and is refused.
  if (!AIBinder_isRemote(binder) || clazz == nullptr) return false;
  // Losing a race to another class of the interface is as good.
  return AIBinder_associateClass(binder, clazz) || isManagerClass(AIBinder_getClass(binder));
}

binder_status_t RegistryCall::failUnreachable() {
  // The ping only picks the message: a live binder of another interface, or nobody answering. The
  // status is the same either way.
  if (mRegistry.get() != nullptr && AIBinder_ping(mRegistry.get()) == STATUS_OK) {
    return fail(STATUS_NO_INIT, "the context manager is not a service manager");
  }
  return fail(STATUS_NO_INIT, "no service manager is running");
}

}  // namespace binder::internal

namespace binder::internal {

LookUp lookUpService(const char* function, transaction_code_t code, const char* instance) {
  LookUp result;
  RegistryCall call(function, instance);
  ndk::ScopedAParcel request;
  if (call.begin(&request) != STATUS_OK) return result;
  ndk::ScopedAParcel reply;
  if (call.send(code, &request, &reply) != STATUS_OK) return result;
  binder_exception_t exception = EX_NONE;
  if (call.readStatus(reply.get(), &exception) != STATUS_OK || exception != EX_NONE) return result;
  binder_status_t status = AParcel_readStrongBinder(reply.get(), &result.binder);
  if (status != STATUS_OK) {
    call.fail(status, "the service manager's reply has no binder");
    return result;
  }
  // Also reached when the reply holds a null binder, so a null binder with failed false means the
  // registry answered and had nothing to give.
  result.failed = false;
  return result;
}

}  // namespace binder::internal

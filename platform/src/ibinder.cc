// The C API of binder objects: creation, references, classes, transactions.
#include <android/binder_ibinder.h>
#include <android/binder_stability.h>

#include <cstring>
#include <memory>
#include <new>

#include "binder.h"
#include "binder_ref.h"
#include "fault_injection.h"
#include "parcel.h"
#include "trace.h"

using binder::internal::checkFault;
using binder::internal::FaultPoint;
using binder::internal::LocalBinder;
using binder::internal::ProxyBinder;
using binder::internal::Weak;

namespace {

// Lets each early return below free its parcels; a parcel that goes to the caller must leave
// through release().
struct ParcelDeleter {
  void operator()(AParcel* parcel) const { AParcel_delete(parcel); }
};
using OwnedParcel = std::unique_ptr<AParcel, ParcelDeleter>;

// Runs the transaction and reports it, whether it succeeded or failed. The request is measured
// before the call and the reply after it, when it has been filled. A local binder is recorded with
// handle 0, so the direction is what tells it from a proxy whose handle is 0.
binder_status_t transactTraced(AIBinder* binder, transaction_code_t code, AParcel* in, AParcel* out,
                               binder_flags_t flags) {
  using binder::internal::TraceDirection;
  binder::internal::TraceRecord record{};
  ProxyBinder* proxy = binder->asProxy();
  record.direction = proxy != nullptr ? TraceDirection::kOut : TraceDirection::kLocal;
  record.clazz = binder->getClass();
  record.handle = proxy != nullptr ? proxy->handle() : 0;
  record.code = code;
  record.flags = flags;
  record.requestSize = in->dataSize();
  record.requestObjects = in->objectCount();
  // Taken last, so that the elapsed time covers the transaction and not the filling of the record.
  record.start = std::chrono::steady_clock::now();
  binder_status_t status = binder->transact(code, in, out, flags);
  record.elapsed = std::chrono::steady_clock::now() - record.start;
  record.replySize = out->dataSize();
  record.replyObjects = out->objectCount();
  record.status = status;
  binder::internal::traceTransaction(record);
  return status;
}

// The common path of ping, dump and AIBinder_transact. It dereferences the binder and, when
// tracing, both parcels, so callers must have ruled out null.
binder_status_t transact(AIBinder* binder, transaction_code_t code, AParcel* in, AParcel* out,
                         binder_flags_t flags) {
  return binder::internal::traceEnabled() ? transactTraced(binder, code, in, out, flags)
                                          : binder->transact(code, in, out, flags);
}

// Only a local binder takes a level here; for a proxy or null the call silently does nothing.
void markStability(AIBinder* binder, int32_t level) {
  if (binder == nullptr || binder->asLocal() == nullptr) return;
  binder->setStability(level);
}

}  // namespace

extern "C" {

AIBinder* AIBinder_new(const AIBinder_Class* clazz, void* args) {
  if (clazz == nullptr) return nullptr;
  if (checkFault(FaultPoint::kNew) != STATUS_OK) return nullptr;
  return new LocalBinder(clazz, args);
}

bool AIBinder_isRemote(const AIBinder* binder) {
  // Null gives false here and in AIBinder_isAlive, so false alone does not prove that the binder
  // is local.
  return binder != nullptr && const_cast<AIBinder*>(binder)->isRemote();
}

bool AIBinder_isAlive(const AIBinder* binder) {
  return binder != nullptr && const_cast<AIBinder*>(binder)->isAlive();
}

// Sends an empty request with no interface token, so it needs no associated class. The reply
// parcel is dropped and only the status comes back.
binder_status_t AIBinder_ping(AIBinder* binder) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  OwnedParcel in(AParcel_create());
  OwnedParcel out(AParcel_create());
  if (ProxyBinder* proxy = binder->asProxy()) in->registry = proxy->registry();
  return transact(binder, binder::internal::kPingTransaction, in.get(), out.get(), 0);
}

// Request layout: the descriptor, the argument count, then each argument as a string. For {"-a",
// null} that is fd, 2, "-a" with length 2, and a null string with length -1. The first failed
// write ends the loop, and nothing is sent.
binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args, uint32_t numArgs) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  if (numArgs > 0 && args == nullptr) return STATUS_UNEXPECTED_NULL;
  // The count travels as an int32: 2147483648 would arrive as -2147483648.
  if (numArgs > static_cast<uint32_t>(INT32_MAX)) return STATUS_BAD_VALUE;
  OwnedParcel in(AParcel_create());
  OwnedParcel out(AParcel_create());
  if (ProxyBinder* proxy = binder->asProxy()) in->registry = proxy->registry();
  binder_status_t status = AParcel_writeParcelFileDescriptor(in.get(), fd);
  if (status == STATUS_OK) status = AParcel_writeInt32(in.get(), static_cast<int32_t>(numArgs));
  for (uint32_t i = 0; status == STATUS_OK && i < numArgs; ++i) {
    int32_t length = args[i] != nullptr ? static_cast<int32_t>(std::strlen(args[i])) : -1;
    status = AParcel_writeString(in.get(), args[i], length);
  }
  if (status != STATUS_OK) return status;
  // Writing left the position at the end; the receiver has to start at the descriptor.
  in->setPosition(0);
  return transact(binder, binder::internal::kDumpTransaction, in.get(), out.get(), 0);
}

void AIBinder_incStrong(AIBinder* binder) {
  if (binder != nullptr) binder->incStrong();
}

void AIBinder_decStrong(AIBinder* binder) {
  if (binder != nullptr) binder->decStrong();
}

int32_t AIBinder_debugGetRefCount(AIBinder* binder) {
  return binder != nullptr ? binder->strongCount() : -1;
}

bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz) {
  if (binder == nullptr || clazz == nullptr) return false;
  return binder->associateClass(clazz);
}

const AIBinder_Class* AIBinder_getClass(AIBinder* binder) {
  return binder != nullptr ? binder->getClass() : nullptr;
}

void* AIBinder_getUserData(AIBinder* binder) {
  if (binder == nullptr || binder->asLocal() == nullptr) return nullptr;
  return binder->asLocal()->userData();
}

// Starts a request with the class's interface token, so the caller's arguments follow it. The
// caller owns the parcel, normally until AIBinder_transact takes it. *in is set only on success.
binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in) {
  if (binder_status_t fault = checkFault(FaultPoint::kPrepareTransaction)) return fault;
  if (binder == nullptr || in == nullptr) return STATUS_UNEXPECTED_NULL;
  const AIBinder_Class* clazz = binder->getClass();
  // The token names the class: a binder used through no class has none.
  if (clazz == nullptr) return STATUS_INVALID_OPERATION;
  OwnedParcel parcel(AParcel_create());
  // Set before the first write, as in dump; a request to a local binder keeps the registry it was
  // created with.
  if (ProxyBinder* proxy = binder->asProxy()) parcel->registry = proxy->registry();
  binder_status_t status = binder::internal::writeInterfaceToken(parcel.get(), clazz);
  if (status != STATUS_OK) return status;
  *in = parcel.release();
  return STATUS_OK;
}

binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code, AParcel** in,
                                  AParcel** out, binder_flags_t flags) {
  // The request is consumed on every path, as callers rely on.
  OwnedParcel request(in != nullptr ? *in : nullptr);
  // Cleared before any check can return, so the caller is not left with a pointer to a parcel that
  // is freed here.
  if (in != nullptr) *in = nullptr;
  if (binder_status_t fault = checkFault(FaultPoint::kTransact)) return fault;
  if (binder == nullptr || request == nullptr || out == nullptr) return STATUS_UNEXPECTED_NULL;
  // One bit outside kAllowedFlags refuses the whole call before anything is sent.
  if ((flags & ~binder::internal::kAllowedFlags) != 0) return STATUS_BAD_VALUE;

  OwnedParcel reply(AParcel_create());
  request->setPosition(0);
  binder_status_t status = transact(binder, code, request.get(), reply.get(), flags);
  // On failure the reply is freed and *out keeps its old value, so callers must look at the status
  // before using it.
  if (status != STATUS_OK) return status;
  // A one-way call has no answer: whatever the parcel holds is discarded, yet the caller still
  // receives a parcel to delete.
  if ((flags & FLAG_ONEWAY) != 0) reply->reset();
  reply->setPosition(0);
  *out = reply.release();
  return STATUS_OK;
}

AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder) {
  if (binder == nullptr) return nullptr;
  // Returns null when memory runs out, instead of throwing through the C interface.
  return new (std::nothrow) AIBinder_Weak{Weak<AIBinder>(binder)};
}

void AIBinder_Weak_delete(AIBinder_Weak* weakBinder) { delete weakBinder; }

// release() passes the promoted strong reference to the caller, who must give it back with
// AIBinder_decStrong; without it the reference would be dropped at the end of the statement.
AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder) {
  if (weakBinder == nullptr) return nullptr;
  return weakBinder->binder.promote().release();
}

// The copy refers to the same binder but is a separate object, with its own AIBinder_Weak_delete.
AIBinder_Weak* AIBinder_Weak_clone(const AIBinder_Weak* weak) {
  if (weak == nullptr) return nullptr;
  return new (std::nothrow) AIBinder_Weak{weak->binder};
}

bool AIBinder_lt(const AIBinder* lhs, const AIBinder* rhs) { return lhs < rhs; }

// Orders by the binder referred to, not by the weak object's own address, so two weak objects for
// one binder are equivalent: neither is less. A null argument orders like a weak reference to
// null.
bool AIBinder_Weak_lt(const AIBinder_Weak* lhs, const AIBinder_Weak* rhs) {
  const AIBinder* left = lhs != nullptr ? lhs->binder.get() : nullptr;
  const AIBinder* right = rhs != nullptr ? rhs->binder.get() : nullptr;
  return left < right;
}

void AIBinder_markVintfStability(AIBinder* binder) {
  markStability(binder, binder::internal::kStabilityVintf);
}
void AIBinder_markVendorStability(AIBinder* binder) {
  markStability(binder, binder::internal::kStabilityVendor);
}
void AIBinder_markSystemStability(AIBinder* binder) {
  markStability(binder, binder::internal::kStabilitySystem);
}
// The compilation-unit level is the one called local internally.
void AIBinder_markCompilationUnitStability(AIBinder* binder) {
  markStability(binder, binder::internal::kStabilityLocal);
}

}  // extern "C"

// Binders in parcels: a local binder travels as a BINDER object naming this
// process's object, a remote one as the HANDLE of its process; both are
// followed by the binder's stability level.
#include <cstring>
#include <utility>

#include "binder.h"
#include "binder_ref.h"
#include "fault_injection.h"
#include "log.h"
#include "parcel.h"

using binder::internal::checkFault;
using binder::internal::FaultPoint;
using binder::internal::LogLevel;
using binder::internal::logLine;
using binder::internal::Strong;

namespace {

flat_binder_object flatten(AIBinder* binder) {
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_BINDER;
  if (binder == nullptr) return object;
  if (binder::internal::ProxyBinder* proxy = binder->asProxy()) {
    object.hdr.type = BINDER_TYPE_HANDLE;
    object.handle = proxy->handle();
    return object;
  }
  object.flags = FLAT_BINDER_FLAG_ACCEPTS_FDS;
  object.binder = reinterpret_cast<binder_uintptr_t>(binder);
  object.cookie = reinterpret_cast<binder_uintptr_t>(binder);
  return object;
}

bool isNullObject(const flat_binder_object& object) {
  return object.hdr.type == BINDER_TYPE_BINDER && object.binder == 0 && object.cookie == 0;
}

}  // namespace

namespace binder::internal {

Strong<AIBinder> binderForObject(const AParcel* parcel, const flat_binder_object& object) {
  switch (object.hdr.type) {
    case BINDER_TYPE_BINDER: {
      if (isNullObject(object)) return nullptr;
      // A parcel that came through a driver names our objects only as the
      // driver saw them published; one made here holds what it names.
      if (parcel->fromDriver) {
        if (parcel->registry == nullptr) return nullptr;
        return parcel->registry->localForObject(object.binder, object.cookie);
      }
      return Strong<AIBinder>::tryFrom(reinterpret_cast<AIBinder*>(object.cookie));
    }
    case BINDER_TYPE_HANDLE:
      if (parcel->registry == nullptr) return nullptr;
      return parcel->registry->proxyForHandle(object.handle);
    default:
      return nullptr;
  }
}

}  // namespace binder::internal

extern "C" {

binder_status_t AParcel_writeStrongBinder(AParcel* parcel, AIBinder* binder) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelWriteStrongBinder)) return fault;
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (binder::internal::ProxyBinder* proxy = binder != nullptr ? binder->asProxy() : nullptr) {
    // A handle means something only to the registry that holds it.
    if (parcel->registry == nullptr) parcel->registry = proxy->registry();
    if (parcel->registry != proxy->registry()) return STATUS_BAD_VALUE;
  }
  // The parcel's reference is taken first: a binder whose last strong
  // reference is gone is being destroyed and must not be revived.
  Strong<AIBinder> held = Strong<AIBinder>::tryFrom(binder);
  if (binder != nullptr && !held) return STATUS_DEAD_OBJECT;
  flat_binder_object object = flatten(binder);
  binder_status_t status = parcel->writeObject(&object, sizeof(object), binder != nullptr);
  int32_t stability = binder != nullptr ? binder->stability() : 0;
  if (status == STATUS_OK) status = parcel->write(&stability, sizeof(stability));
  if (status == STATUS_OK) parcel->holdBinder(std::move(held));
  return status;
}

binder_status_t AParcel_readStrongBinder(const AParcel* parcel, AIBinder** binder) {
  if (binder_status_t fault = checkFault(FaultPoint::kParcelReadStrongBinder)) return fault;
  if (parcel == nullptr || binder == nullptr) return STATUS_UNEXPECTED_NULL;
  size_t start = parcel->dataPosition();
  flat_binder_object object{};
  binder_status_t status = parcel->readObject(&object, sizeof(object));
  if (status == STATUS_BAD_TYPE) {
    // Not a listed object: only the null binder may stand here.
    parcel->setPosition(start);
    const uint8_t* raw = parcel->readInPlace(sizeof(object));
    if (raw == nullptr) return STATUS_NOT_ENOUGH_DATA;
    std::memcpy(&object, raw, sizeof(object));
    if (!isNullObject(object)) {
      parcel->setPosition(start);
      return STATUS_BAD_TYPE;
    }
    status = STATUS_OK;
  }
  if (status != STATUS_OK) return status;
  int32_t stability = 0;
  status = parcel->read(&stability, sizeof(stability));
  if (status != STATUS_OK) {
    parcel->setPosition(start);
    return status;
  }
  if (isNullObject(object)) {
    *binder = nullptr;
    return STATUS_OK;
  }
  if (object.hdr.type != BINDER_TYPE_BINDER && object.hdr.type != BINDER_TYPE_HANDLE) {
    parcel->setPosition(start);
    return STATUS_BAD_TYPE;
  }
  Strong<AIBinder> result = binder::internal::binderForObject(parcel, object);
  if (!result) {
    parcel->setPosition(start);
    return STATUS_BAD_TYPE;
  }
  int32_t settled = 0;
  if (result->isRemote() && !result->settleStability(stability, &settled)) {
    logLine(LogLevel::kWarn,
            "a binder arrived with stability 0x%x but was first received with 0x%x; refused",
            static_cast<unsigned>(stability), static_cast<unsigned>(settled));
    parcel->setPosition(start);
    return STATUS_BAD_TYPE;
  }
  *binder = result.release();
  return STATUS_OK;
}

}  // extern "C"

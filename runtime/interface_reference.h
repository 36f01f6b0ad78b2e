// How an interface object turns into a binder and back. A stub's own binder gives back the very
// implementation behind it; any other binder of the interface gives a new proxy; anything else
// gives nothing.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel.h>

#include <cstring>
#include <memory>

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

// `clazz` and `descriptor` are the interface's own; a binder whose class was defined elsewhere
// with the same descriptor is spoken to through a proxy as well.
template <typename Interface, typename Proxy>
std::shared_ptr<Interface> interfaceFromBinder(const ndk::SpAIBinder& binder,
                                               const AIBinder_Class* clazz,
                                               const char* descriptor) {
  AIBinder* raw = binder.get();
  if (AIBinder_associateClass(raw, clazz)) {
    std::shared_ptr<ndk::ICInterface> local = ndk::ICInterface::asInterface(raw);
    if (local != nullptr) return std::static_pointer_cast<Interface>(local);
    return ndk::SharedRefBase::make<Proxy>(binder);
  }
  if (raw == nullptr) return nullptr;
  const AIBinder_Class* actual = AIBinder_getClass(raw);
  if (actual == nullptr) return nullptr;
  if (std::strcmp(AIBinder_Class_getDescriptor(actual), descriptor) != 0) return nullptr;
  return ndk::SharedRefBase::make<Proxy>(binder);
}

// An empty pointer, and an object without a binder of its own, travel as a null binder.
template <typename Interface>
binder_status_t writeInterface(AParcel* parcel, const std::shared_ptr<Interface>& instance) {
  if (instance == nullptr) return AParcel_writeStrongBinder(parcel, nullptr);
  ndk::SpAIBinder binder = instance->asBinder();
  return AParcel_writeStrongBinder(parcel, binder.get());
}

// A failed read leaves *instance as it was; a binder of another interface gives an empty pointer.
template <typename Interface>
binder_status_t readInterface(const AParcel* parcel, std::shared_ptr<Interface>* instance) {
  ndk::SpAIBinder binder;
  binder_status_t status = AParcel_readStrongBinder(parcel, binder.getR());
  if (status != STATUS_OK) return status;
  *instance = Interface::fromBinder(binder);
  return STATUS_OK;
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

// The members every interface of the package defines the same way, written once: construction,
// the conversions between objects and binders, the default implementation's fixed answers, the
// proxy's cached meta-transactions and the stub's constant answers and binder.
//
// An interface's own unit states its codes, layouts, names and dispatcher, then expands
// MESK_SUPPLICANT_DEFINE_INTERFACE_MEMBERS(<Name>) inside the package's namespace.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <memory>
#include <string>

#include "runtime/class_definition.h"
#include "runtime/interface_reference.h"
#include "runtime/proxy_call.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

// A default that is already set is replaced; an empty one is refused.
template <typename Interface>
bool replaceDefault(std::shared_ptr<Interface>* slot, const std::shared_ptr<Interface>& impl) {
  // A null impl is turned away before the slot is touched, so setDefaultImpl can fill or replace a
  // default but can't clear one: with A in the slot, a call with nullptr returns false and A
  // stays. transactFromProxy relies on the slot's content, as it tests default_impl for null and
  // then dereferences it in a second read without a lock. Letting null through here would allow
  // the slot to become empty between those two reads. It would also turn a later
  // STATUS_UNKNOWN_TRANSACTION back into a plain error for the caller instead of a fallback call.
  if (impl == nullptr) return false;
  *slot = impl;
  // True means that impl now sits in the slot, including when the same object was there already.
  // The slot shares ownership with the caller, and the assignment has dropped its share of the
  // previous default, which is destroyed at that point if nobody else holds it. With A in the
  // slot, a call with B leaves B there and returns true. getDefaultImpl returns a reference to
  // this very slot, so a reference taken while A was set reads B afterwards; code that needs A to
  // outlive a replacement must copy the shared_ptr.
  return true;
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

// Name is given without its leading I: MeskSupplicantP2pIface yields members of
// IMeskSupplicantP2pIface, its Default, and the Bp and Bn classes. The hash and default_impl are
// left out because load_order.cc defines them; a second definition here would break the link.
// binder_class starts from a constant null, set before any dynamic initialisation, so it can't
// overwrite a value stored while the library loads. The Default's version 0 and empty hash reach a
// proxy's caller through the fallback without entering its caches. Lines before the last need
// their trailing backslash, and a double-slash comment inside would swallow the rest.
#define MESK_SUPPLICANT_DEFINE_INTERFACE_MEMBERS(Name)                                         \
  AIBinder_Class* I##Name::binder_class = nullptr;                                             \
                                                                                               \
  I##Name::I##Name() = default;                                                                \
  I##Name::~I##Name() = default;                                                               \
                                                                                               \
  std::shared_ptr<I##Name> I##Name::fromBinder(const ndk::SpAIBinder& binder) {                \
    return internal::interfaceFromBinder<I##Name, Bp##Name>(binder, binder_class, descriptor); \
  }                                                                                            \
  binder_status_t I##Name::writeToParcel(AParcel* parcel,                                      \
                                         const std::shared_ptr<I##Name>& instance) {           \
    return internal::writeInterface(parcel, instance);                                         \
  }                                                                                            \
  binder_status_t I##Name::readFromParcel(const AParcel* parcel,                               \
                                          std::shared_ptr<I##Name>* instance) {                \
    return internal::readInterface(parcel, instance);                                          \
  }                                                                                            \
  bool I##Name::setDefaultImpl(const std::shared_ptr<I##Name>& impl) {                         \
    return internal::replaceDefault(&default_impl, impl);                                      \
  }                                                                                            \
  const std::shared_ptr<I##Name>& I##Name::getDefaultImpl() { return default_impl; }           \
                                                                                               \
  ndk::ScopedAStatus I##Name##Default::getInterfaceVersion(int32_t* result) {                  \
    *result = 0;                                                                               \
    return ndk::ScopedAStatus::ok();                                                           \
  }                                                                                            \
  ndk::ScopedAStatus I##Name##Default::getInterfaceHash(std::string* result) {                 \
    *result = std::string();                                                                   \
    return ndk::ScopedAStatus::ok();                                                           \
  }                                                                                            \
  ndk::SpAIBinder I##Name##Default::asBinder() { return ndk::SpAIBinder(); }                   \
  bool I##Name##Default::isRemote() { return false; }                                          \
                                                                                               \
  Bp##Name::Bp##Name(const ndk::SpAIBinder& binder) : ndk::BpCInterface<I##Name>(binder) {}    \
  Bp##Name::~Bp##Name() = default;                                                             \
  ndk::ScopedAStatus Bp##Name::getInterfaceVersion(int32_t* result) {                          \
    return internal::proxyInterfaceVersion<I##Name>(asBinder(), &cached_version, result);      \
  }                                                                                            \
  ndk::ScopedAStatus Bp##Name::getInterfaceHash(std::string* result) {                         \
    return internal::proxyInterfaceHash<I##Name>(asBinder(), &cached_hash, &cached_hash_mutex, \
                                                 result);                                      \
  }                                                                                            \
                                                                                               \
  Bn##Name::Bn##Name() = default;                                                              \
  Bn##Name::~Bn##Name() = default;                                                             \
  ndk::ScopedAStatus Bn##Name::getInterfaceVersion(int32_t* result) {                          \
    *result = I##Name::version;                                                                \
    return ndk::ScopedAStatus::ok();                                                           \
  }                                                                                            \
  ndk::ScopedAStatus Bn##Name::getInterfaceHash(std::string* result) {                         \
    *result = I##Name::hash;                                                                   \
    return ndk::ScopedAStatus::ok();                                                           \
  }                                                                                            \
  ndk::SpAIBinder Bn##Name::createBinder() { return internal::newStubBinder(binder_class, this); }

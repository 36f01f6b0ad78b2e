// The receiving half of the transaction protocol: the dispatcher every interface's binder class
// runs, and the three ways one of its methods is served.
//
// Runs on whichever platform thread delivers the transaction, several at once for one binder, and
// takes no lock: implementations accept concurrent calls.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "runtime/package_identity.h"
#include "runtime/parcel_values.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

inline binder_status_t answerInterfaceVersion(AParcel* reply) {
  const ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  binder_status_t status = AParcel_writeStatusHeader(reply, ok.get());
  if (status != STATUS_OK) return status;
  return AParcel_writeInt32(reply, kInterfaceVersion);
}

inline binder_status_t answerInterfaceHash(AParcel* reply, const std::string& hash) {
  const ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  binder_status_t status = AParcel_writeStatusHeader(reply, ok.get());
  if (status != STATUS_OK) return status;
  return writeValue(reply, hash);
}

// `serve(implementation, code, request, reply)` handles the interface's method codes, 1 to
// kMethodCount. The meta-transactions are answered with the package's constants, whatever the
// implementation would say.
template <typename Interface, transaction_code_t kMethodCount, typename Serve>
binder_status_t dispatch(AIBinder* binder, transaction_code_t code, const AParcel* request,
                         AParcel* reply, Serve serve) {
  // Keeps the implementation alive to the end of the call, even if its binder goes meanwhile: the
  // one counted reference of the call (a cast of the shared pointer would count once more).
  const std::shared_ptr<ndk::ICInterface> implementation = ndk::ICInterface::asInterface(binder);
  if (code == kGetInterfaceVersion) return answerInterfaceVersion(reply);
  if (code == kGetInterfaceHash) return answerInterfaceHash(reply, Interface::hash);
  if (code < FIRST_CALL_TRANSACTION || code >= FIRST_CALL_TRANSACTION + kMethodCount) {
    return STATUS_UNKNOWN_TRANSACTION;
  }
  // Stubs always give their binders an implementation; a binder without one has no object left
  // to serve the call.
  if (implementation == nullptr) return STATUS_DEAD_OBJECT;
  return serve(static_cast<Interface&>(*implementation), code, request, reply);
}

template <typename... Args>
binder_status_t readTuple(const AParcel* parcel, std::tuple<Args...>* args) {
  return std::apply([parcel](Args&... arg) { return readValues(parcel, &arg...); }, *args);
}

// Reads the arguments into fresh locals; a read that fails answers at once, and the
// implementation is not called. The implementation's status has no reply to go to.
template <typename... Args, typename Interface, typename... Params>
binder_status_t serveOneWay(Interface& implementation,
                            ndk::ScopedAStatus (Interface::*method)(Params...),
                            const AParcel* request) {
  std::tuple<Args...> args{};
  binder_status_t status = readTuple(request, &args);
  if (status != STATUS_OK) return status;
  std::apply([&](Args&... arg) { (void)(implementation.*method)(arg...); }, args);
  return STATUS_OK;
}

// As serveOneWay, then answers with the status header and, only when that status is ok, the
// result (none when Result is void). A result starts as its type's zero or empty value.
template <typename Result, typename... Args, typename Interface, typename... Params>
binder_status_t serveTwoWay(Interface& implementation,
                            ndk::ScopedAStatus (Interface::*method)(Params...),
                            const AParcel* request, AParcel* reply) {
  std::tuple<Args...> args{};
  binder_status_t status = readTuple(request, &args);
  if (status != STATUS_OK) return status;
  if constexpr (std::is_void_v<Result>) {
    const ndk::ScopedAStatus returned =
        std::apply([&](Args&... arg) { return (implementation.*method)(arg...); }, args);
    return AParcel_writeStatusHeader(reply, returned.get());
  } else {
    Result result{};
    const ndk::ScopedAStatus returned =
        std::apply([&](Args&... arg) { return (implementation.*method)(arg..., &result); }, args);
    status = AParcel_writeStatusHeader(reply, returned.get());
    if (status != STATUS_OK || !returned.isOk()) return status;
    return writeValue(reply, result);
  }
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

/*
 * Both ends of a binder callback interface with a single one-way method. A call on the Bp proxy
 * goes out under kOnCommonEvents; in the receiving process onTransact gives the transaction to the
 * shared dispatcher along with serve, which picks the method by its code. The enum, serve, the
 * name table and the proxy describe the same method, so its code and argument types have to change
 * in all of them together.
 */
#include "aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h"

#include <tuple>

#include "runtime/class_definition.h"
#include "runtime/dispatch.h"
#include "runtime/interface_definition.h"
#include "runtime/proxy_call.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

namespace {

using Interface = ICommonSupplicantStaIfaceCallback;

enum : transaction_code_t {
  kOnCommonEvents = FIRST_CALL_TRANSACTION,
};
// Sizes transaction_names and is handed to the dispatcher, so it has to grow together with the
// enum.
constexpr transaction_code_t kMethodCount = 1;

// Request: the event id as an int32, then the event text as a string. No reply.
binder_status_t serve(Interface& impl, transaction_code_t code, const AParcel* request,
                      AParcel* /*reply*/) {
  switch (code) {
    case kOnCommonEvents:
      return internal::serveOneWay<int32_t, std::string>(impl, &Interface::onCommonEvents, request);
  }
  // Reached for a code outside the enum; the Default class answers with the same status.
  return STATUS_UNKNOWN_TRANSACTION;
}

binder_status_t
_aidl_vendor_mesk_hardware_wifi_supplicant_ICommonSupplicantStaIfaceCallback_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* request, AParcel* reply) {
  return internal::dispatch<Interface, kMethodCount>(binder, code, request, reply, serve);
}

}  // namespace

const char* ICommonSupplicantStaIfaceCallback::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.ICommonSupplicantStaIfaceCallback";

const char* const ICommonSupplicantStaIfaceCallback::transaction_names[kMethodCount] = {
    "onCommonEvents",
};

void ICommonSupplicantStaIfaceCallback::registerClass() {
  binder_class = internal::defineInterfaceClass(
      descriptor,
      _aidl_vendor_mesk_hardware_wifi_supplicant_ICommonSupplicantStaIfaceCallback_onTransact,
      transaction_names);
}

MESK_SUPPLICANT_DEFINE_INTERFACE_MEMBERS(CommonSupplicantStaIfaceCallback)

ndk::ScopedAStatus ICommonSupplicantStaIfaceCallbackDefault::onCommonEvents(
    int32_t /*eventId*/, const std::string& /*eventData*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus BpCommonSupplicantStaIfaceCallback::onCommonEvents(
    int32_t eventId, const std::string& eventData) {
  // The tie holds references in the order serve lists the types: int32_t, then the string.
  return internal::sendOneWay(asBinder(), kOnCommonEvents, &Interface::onCommonEvents,
                              std::tie(eventId, eventData));
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

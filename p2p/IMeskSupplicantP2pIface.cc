#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h"

#include <tuple>

#include "runtime/class_definition.h"
#include "runtime/dispatch.h"
#include "runtime/interface_definition.h"
#include "runtime/proxy_call.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

namespace {

using Interface = IMeskSupplicantP2pIface;

enum : transaction_code_t {
  kRegisterMeskP2pIfaceCallback = FIRST_CALL_TRANSACTION,
};
constexpr transaction_code_t kMethodCount = 1;

// Request: the callback as a strong binder, null for an empty pointer; no presence marker. No
// reply. An empty callback, or one of another interface, reaches the implementation as an empty
// pointer: what to do with it is the implementation's decision.
binder_status_t serve(Interface& impl, transaction_code_t code, const AParcel* request,
                      AParcel* /*reply*/) {
  switch (code) {
    case kRegisterMeskP2pIfaceCallback:
      return internal::serveOneWay<std::shared_ptr<IMeskSupplicantP2pIfaceCallback>>(
          impl, &Interface::registerMeskP2pIfaceCallback, request);
  }
  return STATUS_UNKNOWN_TRANSACTION;
}

binder_status_t _aidl_vendor_mesk_hardware_wifi_supplicant_IMeskSupplicantP2pIface_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* request, AParcel* reply) {
  return internal::dispatch<Interface, kMethodCount>(binder, code, request, reply, serve);
}

}  // namespace

const char* IMeskSupplicantP2pIface::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantP2pIface";

const char* const IMeskSupplicantP2pIface::transaction_names[kMethodCount] = {
    "registerMeskP2pIfaceCallback",
};

void IMeskSupplicantP2pIface::registerClass() {
  binder_class = internal::defineInterfaceClass(
      descriptor, _aidl_vendor_mesk_hardware_wifi_supplicant_IMeskSupplicantP2pIface_onTransact,
      transaction_names);
}

MESK_SUPPLICANT_DEFINE_INTERFACE_MEMBERS(MeskSupplicantP2pIface)

ndk::ScopedAStatus IMeskSupplicantP2pIfaceDefault::registerMeskP2pIfaceCallback(
    const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& /*callback*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus BpMeskSupplicantP2pIface::registerMeskP2pIfaceCallback(
    const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& callback) {
  return internal::sendOneWay(asBinder(), kRegisterMeskP2pIfaceCallback,
                              &Interface::registerMeskP2pIfaceCallback, std::tie(callback));
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

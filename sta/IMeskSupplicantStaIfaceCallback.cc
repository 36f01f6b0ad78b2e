/*
 * Both ends of a binder callback interface whose one method hands over an int32_t one-way. The Bp
 * proxy sends it under kOnPowerValueDetected; in the receiving process onTransact gives the
 * transaction to the shared dispatcher, and serve calls the implementation. The code and the
 * argument type appear both in serve and in the proxy, and the two have to agree for the value to
 * be read as it was written.
 */
#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h"

#include <tuple>

#include "runtime/class_definition.h"
#include "runtime/dispatch.h"
#include "runtime/interface_definition.h"
#include "runtime/proxy_call.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

namespace {

using Interface = IMeskSupplicantStaIfaceCallback;

enum : transaction_code_t {
  kOnPowerValueDetected = FIRST_CALL_TRANSACTION,
};
// Counts the codes above and fixes the length of transaction_names, so a new method has to raise
// it.
constexpr transaction_code_t kMethodCount = 1;

// Request: the power value as an int32. No reply.
binder_status_t serve(Interface& impl, transaction_code_t code, const AParcel* request,
                      AParcel* /*reply*/) {
  switch (code) {
    case kOnPowerValueDetected:
      return internal::serveOneWay<int32_t>(impl, &Interface::onPowerValueDetected, request);
  }
  // Any code but kOnPowerValueDetected ends here.
  return STATUS_UNKNOWN_TRANSACTION;
}

binder_status_t
_aidl_vendor_mesk_hardware_wifi_supplicant_IMeskSupplicantStaIfaceCallback_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* request, AParcel* reply) {
  return internal::dispatch<Interface, kMethodCount>(binder, code, request, reply, serve);
}

}  // namespace

const char* IMeskSupplicantStaIfaceCallback::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIfaceCallback";

const char* const IMeskSupplicantStaIfaceCallback::transaction_names[kMethodCount] = {
    "onPowerValueDetected",
};

void IMeskSupplicantStaIfaceCallback::registerClass() {
  binder_class = internal::defineInterfaceClass(
      descriptor,
      _aidl_vendor_mesk_hardware_wifi_supplicant_IMeskSupplicantStaIfaceCallback_onTransact,
      transaction_names);
}

MESK_SUPPLICANT_DEFINE_INTERFACE_MEMBERS(MeskSupplicantStaIfaceCallback)

ndk::ScopedAStatus IMeskSupplicantStaIfaceCallbackDefault::onPowerValueDetected(
    int32_t /*powerValue*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus BpMeskSupplicantStaIfaceCallback::onPowerValueDetected(int32_t powerValue) {
  // One-way, so the sender does not wait for the callback to run and gets no status from it.
  return internal::sendOneWay(asBinder(), kOnPowerValueDetected, &Interface::onPowerValueDetected,
                              std::tie(powerValue));
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

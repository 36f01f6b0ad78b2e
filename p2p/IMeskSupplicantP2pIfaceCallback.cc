/*
 * Carries the one call of this interface, a peer-to-peer state change, over binder in both
 * directions. On the sending side the Bp method hands the code and the record to
 * internal::sendOneWay. On the receiving side the onTransact function passes a transaction through
 * internal::dispatch to serve, which picks the implementation method by its code. registerClass
 * stores in binder_class the class built from the descriptor, the onTransact function and the name
 * table.
 */
#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h"

#include <tuple>

#include "runtime/class_definition.h"
#include "runtime/dispatch.h"
#include "runtime/interface_definition.h"
#include "runtime/proxy_call.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

namespace {

using Interface = IMeskSupplicantP2pIfaceCallback;

enum : transaction_code_t {
  kOnP2pStateChanged = FIRST_CALL_TRANSACTION,
};
// Has to grow with the enum above, since it sizes transaction_names and is also handed to
// dispatch.
constexpr transaction_code_t kMethodCount = 1;

// Request: the presence marker 1, then the state-change record's frame. No reply. A marker of 0
// or a record that cannot be read is answered with its status and never reaches the
// implementation.
binder_status_t serve(Interface& impl, transaction_code_t code, const AParcel* request,
                      AParcel* /*reply*/) {
  switch (code) {
    case kOnP2pStateChanged:
      return internal::serveOneWay<MeskP2pIfaceStateChangeData>(impl, &Interface::onP2pStateChanged,
                                                                request);
  }
  return STATUS_UNKNOWN_TRANSACTION;
}

binder_status_t
_aidl_vendor_mesk_hardware_wifi_supplicant_IMeskSupplicantP2pIfaceCallback_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* request, AParcel* reply) {
  return internal::dispatch<Interface, kMethodCount>(binder, code, request, reply, serve);
}

}  // namespace

const char* IMeskSupplicantP2pIfaceCallback::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantP2pIfaceCallback";

// A name stands at its code minus FIRST_CALL_TRANSACTION, so code 1 has index 0; keep the order of
// the enum.
const char* const IMeskSupplicantP2pIfaceCallback::transaction_names[kMethodCount] = {
    "onP2pStateChanged",
};

void IMeskSupplicantP2pIfaceCallback::registerClass() {
  binder_class = internal::defineInterfaceClass(
      descriptor,
      _aidl_vendor_mesk_hardware_wifi_supplicant_IMeskSupplicantP2pIfaceCallback_onTransact,
      transaction_names);
}

MESK_SUPPLICANT_DEFINE_INTERFACE_MEMBERS(MeskSupplicantP2pIfaceCallback)

ndk::ScopedAStatus IMeskSupplicantP2pIfaceCallbackDefault::onP2pStateChanged(
    const MeskP2pIfaceStateChangeData& /*data*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus BpMeskSupplicantP2pIfaceCallback::onP2pStateChanged(
    const MeskP2pIfaceStateChangeData& data) {
  // std::tie holds a reference to data and copies nothing, which is enough because the tuple lasts
  // only for this call.
  return internal::sendOneWay(asBinder(), kOnP2pStateChanged, &Interface::onP2pStateChanged,
                              std::tie(data));
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

/*
 * Client and service ends of a binder interface with seven methods. A call on the Bp proxy goes
 * out under its code with its arguments tied together; at the service, onTransact gives it to the
 * shared dispatcher along with serve, which maps the code to a method and its types. Six methods
 * are two-way, four of them with a result besides the status, and one is one-way. The enum, serve,
 * the name table and the proxy describe the same methods, so a change to one has to be made in all
 * of them.
 */
#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h"

#include <tuple>

#include "runtime/class_definition.h"
#include "runtime/dispatch.h"
#include "runtime/interface_definition.h"
#include "runtime/proxy_call.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

namespace {

using Interface = IMeskSupplicantStaIface;

// The codes count up from FIRST_CALL_TRANSACTION, which is 1, so
// kSetP2pAllowedWhenInfraStaDisabled is 7. Peers send the bare number: a new method belongs at the
// end, since one put in the middle would shift the codes after it and lead calls from a peer with
// the old numbering to the wrong method.
enum : transaction_code_t {
  kDoIntCommand = FIRST_CALL_TRANSACTION,
  kDoStringCommand,
  kGetWifiGenerationStatus,
  kRegisterMeskCallback,
  kRegisterCommonCallback,
  kGetMeskSignalPollResults,
  kSetP2pAllowedWhenInfraStaDisabled,
};
// Has to equal the number of codes above. It also sizes transaction_names, where a surplus name
// fails to compile but a forgotten one leaves a null entry.
constexpr transaction_code_t kMethodCount = 7;

// Requests carry the arguments in declaration order; two-way replies carry the status header and,
// when it is ok, the result.
binder_status_t serve(Interface& impl, transaction_code_t code, const AParcel* request,
                      AParcel* reply) {
  using internal::serveOneWay;
  using internal::serveTwoWay;
  switch (code) {
    case kDoIntCommand:
      // The first template argument is the result type and the rest are the argument types in
      // order: here an int32_t result from two strings.
      return serveTwoWay<int32_t, std::string, std::string>(impl, &Interface::doIntCommand, request,
                                                            reply);
    case kDoStringCommand:
      return serveTwoWay<std::string, std::string, std::string>(impl, &Interface::doStringCommand,
                                                                request, reply);
    case kGetWifiGenerationStatus:
      // A result type alone, because the method takes no arguments.
      return serveTwoWay<WifiGenerationStatus>(impl, &Interface::getWifiGenerationStatus, request,
                                               reply);
    case kRegisterMeskCallback:
      // With void for the result, the reply carries the status header and nothing after it.
      return serveTwoWay<void, std::shared_ptr<IMeskSupplicantStaIfaceCallback>>(
          impl, &Interface::registerMeskCallback, request, reply);
    case kRegisterCommonCallback:
      return serveTwoWay<void, std::shared_ptr<ICommonSupplicantStaIfaceCallback>>(
          impl, &Interface::registerCommonCallback, request, reply);
    case kGetMeskSignalPollResults:
      return serveTwoWay<std::vector<MeskSignalPollResult>, std::string>(
          impl, &Interface::getMeskSignalPollResults, request, reply);
    case kSetP2pAllowedWhenInfraStaDisabled:
      // The one method here that is served without the reply parcel, so nothing it returns can
      // reach the caller. The proxy has to send it one-way to match.
      return serveOneWay<bool>(impl, &Interface::setP2pAllowedWhenInfraStaDisabled, request);
  }
  return STATUS_UNKNOWN_TRANSACTION;
}

binder_status_t _aidl_vendor_mesk_hardware_wifi_supplicant_IMeskSupplicantStaIface_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* request, AParcel* reply) {
  return internal::dispatch<Interface, kMethodCount>(binder, code, request, reply, serve);
}

}  // namespace

const char* IMeskSupplicantStaIface::descriptor =
    "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface";

// Listed in the order of the enum, so a method's index is its code minus FIRST_CALL_TRANSACTION:
// getWifiGenerationStatus has code 3 and index 2. Nothing checks the order, so a swapped pair
// would compile and mislabel both calls.
const char* const IMeskSupplicantStaIface::transaction_names[kMethodCount] = {
    "doIntCommand",
    "doStringCommand",
    "getWifiGenerationStatus",
    "registerMeskCallback",
    "registerCommonCallback",
    "getMeskSignalPollResults",
    "setP2pAllowedWhenInfraStaDisabled",
};

// The onTransact function is local to this file, and it is handed out here, bound to the
// descriptor and the method names in one binder class.
void IMeskSupplicantStaIface::registerClass() {
  binder_class = internal::defineInterfaceClass(
      descriptor, _aidl_vendor_mesk_hardware_wifi_supplicant_IMeskSupplicantStaIface_onTransact,
      transaction_names);
}

MESK_SUPPLICANT_DEFINE_INTERFACE_MEMBERS(MeskSupplicantStaIface)

ndk::ScopedAStatus IMeskSupplicantStaIfaceDefault::doIntCommand(const std::string& /*first*/,
                                                                const std::string& /*second*/,
                                                                int32_t* /*result*/) {
  // The result is left untouched here and in the other defaults, so a caller has to look at the
  // status before reading it.
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IMeskSupplicantStaIfaceDefault::doStringCommand(const std::string& /*first*/,
                                                                   const std::string& /*second*/,
                                                                   std::string* /*result*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IMeskSupplicantStaIfaceDefault::getWifiGenerationStatus(
    WifiGenerationStatus* /*result*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IMeskSupplicantStaIfaceDefault::registerMeskCallback(
    const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& /*callback*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IMeskSupplicantStaIfaceDefault::registerCommonCallback(
    const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& /*callback*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IMeskSupplicantStaIfaceDefault::getMeskSignalPollResults(
    const std::string& /*argument*/, std::vector<MeskSignalPollResult>* /*result*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IMeskSupplicantStaIfaceDefault::setP2pAllowedWhenInfraStaDisabled(
    bool /*allowed*/) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus BpMeskSupplicantStaIface::doIntCommand(const std::string& first,
                                                          const std::string& second,
                                                          int32_t* result) {
  // Both arguments are strings, so tying them in the wrong order would still compile and reach the
  // service swapped.
  return internal::sendTwoWay(asBinder(), kDoIntCommand, &Interface::doIntCommand,
                              std::tie(first, second), result);
}

ndk::ScopedAStatus BpMeskSupplicantStaIface::doStringCommand(const std::string& first,
                                                             const std::string& second,
                                                             std::string* result) {
  return internal::sendTwoWay(asBinder(), kDoStringCommand, &Interface::doStringCommand,
                              std::tie(first, second), result);
}

ndk::ScopedAStatus BpMeskSupplicantStaIface::getWifiGenerationStatus(WifiGenerationStatus* result) {
  // The empty tie stands for a request without arguments.
  return internal::sendTwoWay(asBinder(), kGetWifiGenerationStatus,
                              &Interface::getWifiGenerationStatus, std::tie(), result);
}

ndk::ScopedAStatus BpMeskSupplicantStaIface::registerMeskCallback(
    const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& callback) {
  // No result pointer is passed, in step with the void result type in serve.
  return internal::sendTwoWay(asBinder(), kRegisterMeskCallback, &Interface::registerMeskCallback,
                              std::tie(callback));
}

ndk::ScopedAStatus BpMeskSupplicantStaIface::registerCommonCallback(
    const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& callback) {
  return internal::sendTwoWay(asBinder(), kRegisterCommonCallback,
                              &Interface::registerCommonCallback, std::tie(callback));
}

ndk::ScopedAStatus BpMeskSupplicantStaIface::getMeskSignalPollResults(
    const std::string& argument, std::vector<MeskSignalPollResult>* result) {
  return internal::sendTwoWay(asBinder(), kGetMeskSignalPollResults,
                              &Interface::getMeskSignalPollResults, std::tie(argument), result);
}

ndk::ScopedAStatus BpMeskSupplicantStaIface::setP2pAllowedWhenInfraStaDisabled(bool allowed) {
  // Being one-way, the call does not wait for the service to run the method: an ok status says
  // nothing about whether the service accepted the setting.
  return internal::sendOneWay(asBinder(), kSetP2pAllowedWhenInfraStaDisabled,
                              &Interface::setP2pAllowedWhenInfraStaDisabled, std::tie(allowed));
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

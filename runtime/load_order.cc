// The package's process-wide state and the order in which it comes to be when the library is
// loaded: for each interface its hash and its default, then the five binder classes, defined in
// the package's fixed order.
//
// C++ orders static initialisation only within one translation unit, so everything whose order
// matters is defined here: the hashes exist before any class is defined and before any call can
// read them, and at unload the defaults are released and the hashes destroyed in reverse.
#include "aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h"
#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h"
#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h"
#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h"
#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h"
#include "runtime/package_identity.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

const std::string ICommonSupplicantStaIfaceCallback::hash = internal::kInterfaceHash;
std::shared_ptr<ICommonSupplicantStaIfaceCallback> ICommonSupplicantStaIfaceCallback::default_impl;

const std::string IMeskSupplicantP2pIface::hash = internal::kInterfaceHash;
std::shared_ptr<IMeskSupplicantP2pIface> IMeskSupplicantP2pIface::default_impl;

const std::string IMeskSupplicantP2pIfaceCallback::hash = internal::kInterfaceHash;
std::shared_ptr<IMeskSupplicantP2pIfaceCallback> IMeskSupplicantP2pIfaceCallback::default_impl;

const std::string IMeskSupplicantStaIface::hash = internal::kInterfaceHash;
std::shared_ptr<IMeskSupplicantStaIface> IMeskSupplicantStaIface::default_impl;

const std::string IMeskSupplicantStaIfaceCallback::hash = internal::kInterfaceHash;
std::shared_ptr<IMeskSupplicantStaIfaceCallback> IMeskSupplicantStaIfaceCallback::default_impl;

namespace internal {

// No registration depends on another; the order is what the platform's record of classes shows.
class LoadOrder {
 public:
  LoadOrder() {
    ICommonSupplicantStaIfaceCallback::registerClass();
    IMeskSupplicantP2pIface::registerClass();
    IMeskSupplicantP2pIfaceCallback::registerClass();
    IMeskSupplicantStaIface::registerClass();
    IMeskSupplicantStaIfaceCallback::registerClass();
  }
};

namespace {
const LoadOrder kRegisteredAtLoad;
}  // namespace

}  // namespace internal

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

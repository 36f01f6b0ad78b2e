/*
 * Builds a table of descriptors and method names by making one local stub of each interface and
 * walking its binder class, then answers lookups from it in both directions. The table is built on
 * the first lookup that needs it and stays unchanged for the life of the process, so pointers into
 * it remain good. The two meta-methods are not in the table: they are matched first, whatever the
 * descriptor. Tying a binder to its class goes by comparing descriptors and does not touch the
 * table.
 */
#include "package_methods.h"

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>

#include "binder_calls.h"

namespace mesk_tools {

namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

// Stubs that never serve: a local binder of each interface carries its class, and so its names.
ndk::ScopedAStatus declined() { return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION); }

// Every method of the interface has to be overridden for the stub to be instantiable, so a method
// added to the interface needs an override here too.
class InertSta : public supplicant::BnMeskSupplicantStaIface {
 public:
  ndk::ScopedAStatus doIntCommand(const std::string&, const std::string&, int32_t*) override {
    return declined();
  }
  ndk::ScopedAStatus doStringCommand(const std::string&, const std::string&,
                                     std::string*) override {
    return declined();
  }
  ndk::ScopedAStatus getWifiGenerationStatus(supplicant::WifiGenerationStatus*) override {
    return declined();
  }
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback>&) override {
    return declined();
  }
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback>&) override {
    return declined();
  }
  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string&, std::vector<supplicant::MeskSignalPollResult>*) override {
    return declined();
  }
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool) override { return declined(); }
};

class InertP2p : public supplicant::BnMeskSupplicantP2pIface {
 public:
  ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback>&) override {
    return declined();
  }
};

class InertMeskCallback : public supplicant::BnMeskSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onPowerValueDetected(int32_t) override { return declined(); }
};

class InertCommonCallback : public supplicant::BnCommonSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onCommonEvents(int32_t, const std::string&) override { return declined(); }
};

class InertP2pCallback : public supplicant::BnMeskSupplicantP2pIfaceCallback {
 public:
  ndk::ScopedAStatus onP2pStateChanged(const supplicant::MeskP2pIfaceStateChangeData&) override {
    return declined();
  }
};

// Asks the class for a name at each code from FIRST_CALL_TRANSACTION up and stops at the first
// without one, so methods need consecutive codes to be listed; one after a gap would be missed.
// The strings are copied, so the result does not depend on the stub.
PackageInterface namesOf(const std::shared_ptr<ndk::ICInterface>& stub) {
  PackageInterface interface;
  ndk::SpAIBinder binder = stub->asBinder();
  auto* clazz = const_cast<AIBinder_Class*>(AIBinder_getClass(binder.get()));
  // A stub without a class comes back with an empty descriptor, which packageInterfaces takes as
  // the sign to leave it out.
  if (clazz == nullptr) return interface;
  interface.descriptor = AIBinder_Class_getDescriptor(clazz);
  for (transaction_code_t code = FIRST_CALL_TRANSACTION;; ++code) {
    const char* name = AIBinder_Class_getFunctionName(clazz, code);
    if (name == nullptr) break;
    interface.methods.push_back(name);
  }
  return interface;
}

// The pointer goes into the process-wide table, so callers may keep it and must not free it.
const PackageInterface* find(const std::string& descriptor) {
  for (const PackageInterface& interface : packageInterfaces()) {
    if (interface.descriptor == descriptor) return &interface;
  }
  return nullptr;
}

// Leaves the code untouched when the name is neither meta-method, so methodCode can go on to the
// table.
bool metaMethodCode(const std::string& name, transaction_code_t* code) {
  if (name == "getInterfaceVersion") {
    *code = kGetInterfaceVersionCode;
    return true;
  }
  if (name == "getInterfaceHash") {
    *code = kGetInterfaceHashCode;
    return true;
  }
  return false;
}

}  // namespace

const std::vector<PackageInterface>& packageInterfaces() {
  // A function-local static is initialized once even when threads race to it, and the vector is
  // never deleted, so it can still be read during exit.
  static const std::vector<PackageInterface>* interfaces = [] {
    auto* all = new std::vector<PackageInterface>();
    for (const std::shared_ptr<ndk::ICInterface>& stub :
         {std::shared_ptr<ndk::ICInterface>(ndk::SharedRefBase::make<InertCommonCallback>()),
          std::shared_ptr<ndk::ICInterface>(ndk::SharedRefBase::make<InertP2p>()),
          std::shared_ptr<ndk::ICInterface>(ndk::SharedRefBase::make<InertP2pCallback>()),
          std::shared_ptr<ndk::ICInterface>(ndk::SharedRefBase::make<InertSta>()),
          std::shared_ptr<ndk::ICInterface>(ndk::SharedRefBase::make<InertMeskCallback>())}) {
      PackageInterface interface = namesOf(stub);
      if (!interface.descriptor.empty()) all->push_back(std::move(interface));
    }
    return all;
  }();
  return *interfaces;
}

bool isKnownMethod(const std::string& name) {
  transaction_code_t code = 0;
  if (metaMethodCode(name, &code)) return true;
  for (const PackageInterface& interface : packageInterfaces()) {
    for (const std::string& method : interface.methods) {
      if (method == name) return true;
    }
  }
  return false;
}

bool methodCode(const std::string& descriptor, const std::string& name, transaction_code_t* code) {
  // Meta-methods resolve first, so they work even for a descriptor outside the table. For other
  // names the position gives the code: entry 2 is FIRST_CALL_TRANSACTION + 2, that is 3.
  if (metaMethodCode(name, code)) return true;
  const PackageInterface* interface = find(descriptor);
  if (interface == nullptr) return false;
  for (size_t i = 0; i < interface->methods.size(); ++i) {
    if (interface->methods[i] == name) {
      *code = FIRST_CALL_TRANSACTION + static_cast<transaction_code_t>(i);
      return true;
    }
  }
  return false;
}

// The interface object that fromBinder returns is dropped at once; only its effect on the binder
// counts. A null result, as for a binder that does not match the given descriptor, becomes false.
bool usePackageClass(const ndk::SpAIBinder& binder, const std::string& descriptor) {
  // fromBinder associates the interface's class with a binder of its descriptor.
  if (descriptor == supplicant::IMeskSupplicantStaIface::descriptor) {
    return supplicant::IMeskSupplicantStaIface::fromBinder(binder) != nullptr;
  }
  if (descriptor == supplicant::IMeskSupplicantP2pIface::descriptor) {
    return supplicant::IMeskSupplicantP2pIface::fromBinder(binder) != nullptr;
  }
  if (descriptor == supplicant::IMeskSupplicantStaIfaceCallback::descriptor) {
    return supplicant::IMeskSupplicantStaIfaceCallback::fromBinder(binder) != nullptr;
  }
  if (descriptor == supplicant::ICommonSupplicantStaIfaceCallback::descriptor) {
    return supplicant::ICommonSupplicantStaIfaceCallback::fromBinder(binder) != nullptr;
  }
  if (descriptor == supplicant::IMeskSupplicantP2pIfaceCallback::descriptor) {
    return supplicant::IMeskSupplicantP2pIfaceCallback::fromBinder(binder) != nullptr;
  }
  return false;
}

std::string methodName(const std::string& descriptor, transaction_code_t code) {
  if (code == kGetInterfaceVersionCode) return "getInterfaceVersion";
  if (code == kGetInterfaceHashCode) return "getInterfaceHash";
  const PackageInterface* interface = find(descriptor);
  // Codes below the first call are turned away before the unsigned subtraction, where 0 would wrap
  // to a huge index.
  if (interface == nullptr || code < FIRST_CALL_TRANSACTION) return "";
  size_t index = code - FIRST_CALL_TRANSACTION;
  return index < interface->methods.size() ? interface->methods[index] : "";
}

}  // namespace mesk_tools

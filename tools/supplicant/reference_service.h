// The reference supplicant: both services of the package (station and peer-to-peer) with the
// deterministic answers of reference_answers.h, standing in for a real supplicant so that the
// library can be exercised end to end.
//
// Thread-safe: calls arrive on any binder thread, several at once. Events go to the registered
// callbacks on the thread of the call that asks for them, outside the service's lock.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>
#include <android/binder_status.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mesk_tools {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

inline constexpr char kDefaultInstance[] = "default";

// The names the services are published under: "<descriptor>/<instance>".
std::string staServiceName(const std::string& instance);
std::string p2pServiceName(const std::string& instance);

// What both services share: the peer-to-peer policy and the registered callbacks, at most one
// of each kind (a new registration replaces the old one; an empty pointer drops it).
class ReferenceSupplicant {
 public:
  void setP2pAllowed(bool allowed);
  void setMeskCallback(std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback> callback);
  void setCommonCallback(std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback> callback);
  void setP2pCallback(std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback> callback);

  // "p2pAllowed=B meskCallback=yes|no commonCallback=yes|no p2pCallback=yes|no".
  std::string state() const;
  // Sends each registered callback its event for `argument`; a callback whose process is gone
  // is dropped. "onPowerValueDetected=R onCommonEvents=R onP2pStateChanged=R" with each R one
  // of sent, none (not registered) or failed(<status>).
  std::string sendEvents(const std::string& argument);
  // Asks each registered callback for its version and hash: "I<Name>=V/HASH" per callback
  // kind, separated by spaces, with none or failed(<status>) in place of V/HASH.
  std::string callbackInfo();

 private:
  struct Callbacks {
    std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback> mesk;
    std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback> common;
    std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback> p2p;
  };
  Callbacks callbacks() const;
  // Drops `dead` if it is still the one registered in `slot`.
  template <typename Callback>
  void dropIfStill(std::shared_ptr<Callback>* slot, const std::shared_ptr<Callback>& dead);

  mutable std::mutex mMutex;
  bool mP2pAllowed = false;
  Callbacks mCallbacks;
};

class ReferenceStaIface : public supplicant::BnMeskSupplicantStaIface {
 public:
  explicit ReferenceStaIface(std::shared_ptr<ReferenceSupplicant> supplicant);

  ndk::ScopedAStatus doIntCommand(const std::string& command, const std::string& argument,
                                  int32_t* result) override;
  ndk::ScopedAStatus doStringCommand(const std::string& command, const std::string& argument,
                                     std::string* result) override;
  ndk::ScopedAStatus getWifiGenerationStatus(supplicant::WifiGenerationStatus* result) override;
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string& argument, std::vector<supplicant::MeskSignalPollResult>* result) override;
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool allowed) override;

 private:
  std::shared_ptr<ReferenceSupplicant> mSupplicant;
};

class ReferenceP2pIface : public supplicant::BnMeskSupplicantP2pIface {
 public:
  explicit ReferenceP2pIface(std::shared_ptr<ReferenceSupplicant> supplicant);

  ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback>& callback) override;

 private:
  std::shared_ptr<ReferenceSupplicant> mSupplicant;
};

struct ReferenceServices {
  std::shared_ptr<ReferenceSupplicant> supplicant;
  std::shared_ptr<ReferenceStaIface> sta;
  std::shared_ptr<ReferenceP2pIface> p2p;
};

// Both services over one shared state.
ReferenceServices makeReferenceServices();

// Publishes both services under `instance` with the service manager of the calling thread's
// binder process. EX_NONE, or the first refusal (a transport status when no service manager
// runs); `failedName` then names the service that was refused.
binder_exception_t publishReferenceServices(const ReferenceServices& services,
                                            const std::string& instance, std::string* failedName);

}  // namespace mesk_tools

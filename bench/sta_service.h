// The station service the benchmarks call: doIntCommand answers 7, every other method succeeds
// and leaves its outputs alone. Holds no state, so any binder thread may call it at any time.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>

#include <memory>
#include <string>
#include <vector>

namespace bench {

// Overrides each method of the generated interface, so a benchmark can create the stub directly
// and time the binder call around a body that does next to nothing.
class StaService : public aidl::vendor::mesk::hardware::wifi::supplicant::BnMeskSupplicantStaIface {
 public:
  // Public, so a caller can compare the answer it got with the constant the method writes.
  static constexpr int32_t kIntCommandAnswer = 7;

  // Ignores both strings: any command gets the same 7, so the answer shows that a result travelled
  // back, not that the arguments were understood.
  ndk::ScopedAStatus doIntCommand(const std::string&, const std::string&,
                                  int32_t* result) override {
    *result = kIntCommandAnswer;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus doStringCommand(const std::string&, const std::string&,
                                     std::string*) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getWifiGenerationStatus(
      aidl::vendor::mesk::hardware::wifi::supplicant::WifiGenerationStatus*) override {
    return ndk::ScopedAStatus::ok();
  }
  // The callback is neither stored nor called, so registering one leaves no reference behind in
  // the service.
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<
          aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantStaIfaceCallback>&)
      override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<
          aidl::vendor::mesk::hardware::wifi::supplicant::ICommonSupplicantStaIfaceCallback>&)
      override {
    return ndk::ScopedAStatus::ok();
  }
  // Appends nothing, so a vector that was empty before the call stays empty.
  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string&,
      std::vector<aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult>*) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool) override {
    return ndk::ScopedAStatus::ok();
  }
};

}  // namespace bench

// A minimal station service: "add" answers the sum of its numbers, "echo"
// its text, and "power" calls the registered station callback. Its methods
// run on the process's binder threads, several at once, so what they share
// is locked.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/BnMeskSupplicantStaIface.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace example {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

class StationService : public supplicant::BnMeskSupplicantStaIface {
 public:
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
  std::mutex mMutex;
  std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback> mCallback;
};

// The name a station service is published under: "<descriptor>/<instance>".
std::string stationName(const std::string& instance = "default");

}  // namespace example

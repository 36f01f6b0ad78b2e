// Readable text for the values that travel through the package's calls, for the command-line
// client and the demo. What a peer sends cannot steer the terminal: strings are quoted, with
// control characters, text-reordering marks and bytes that are not UTF-8 escaped.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskP2pIfaceStateChangeData.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/WifiGenerationStatus.h>
#include <android/binder_auto_utils.h>

#include <string>
#include <vector>

namespace mesk_tools {

// "text": printable ASCII and UTF-8 as they are; \", \\, \n, \t, and \xNN for every other byte.
std::string quoted(const std::string& text);
// "ok", or the platform's description of the status.
std::string describe(const ndk::ScopedAStatus& status);

std::string format(const aidl::vendor::mesk::hardware::wifi::supplicant::WifiGenerationStatus& r);
std::string format(const aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult& r);
std::string format(
    const aidl::vendor::mesk::hardware::wifi::supplicant::MeskP2pIfaceStateChangeData& r);
std::string format(
    const std::vector<aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult>& r);

}  // namespace mesk_tools

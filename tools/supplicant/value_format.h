// The package's values as the tools show them: text with every field named
// ("{value=7, flag1=true, flag2=false}") and the same fields as JSON objects, for the
// command-line client and the demo. Strings from peers are quoted in text (terminal_text.h).
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskP2pIfaceStateChangeData.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/WifiGenerationStatus.h>
#include <android/binder_auto_utils.h>

#include <string>
#include <vector>

#include "json.h"
#include "terminal_text.h"

namespace mesk_tools {

// "ok", or the status naming its cause (status_text.h).
std::string describe(const ndk::ScopedAStatus& status);

std::string format(const aidl::vendor::mesk::hardware::wifi::supplicant::WifiGenerationStatus& r);
std::string format(const aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult& r);
std::string format(
    const aidl::vendor::mesk::hardware::wifi::supplicant::MeskP2pIfaceStateChangeData& r);
// "N records {..} {..}".
std::string format(
    const std::vector<aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult>& r);

// The fields by name; byte arrays as arrays of signed numbers, as they travel.
Json toJson(const aidl::vendor::mesk::hardware::wifi::supplicant::WifiGenerationStatus& r);
Json toJson(const aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult& r);
Json toJson(const aidl::vendor::mesk::hardware::wifi::supplicant::MeskP2pIfaceStateChangeData& r);

}  // namespace mesk_tools

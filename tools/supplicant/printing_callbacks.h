// The command-line client's callback objects: each event they receive becomes one line on
// standard output. Events arrive on binder threads, several at once; lines never interleave.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>

#include <memory>
#include <string>

namespace mesk_tools {

// One whole line on standard output, flushed; safe from any thread.
void printLine(const std::string& line);

std::shared_ptr<aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantStaIfaceCallback>
newPrintingMeskCallback();
std::shared_ptr<aidl::vendor::mesk::hardware::wifi::supplicant::ICommonSupplicantStaIfaceCallback>
newPrintingCommonCallback();
std::shared_ptr<aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantP2pIfaceCallback>
newPrintingP2pCallback();

}  // namespace mesk_tools

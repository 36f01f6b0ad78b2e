// The command-line client's callback objects: each event they receive goes to a sink as one
// line of text and as a JSON object ({"event":"onCommonEvents","eventId":105,"eventData":"x"}),
// then counts towards the watch's end. Events arrive on binder threads, several at once.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>

#include <functional>
#include <memory>
#include <string>

#include "json.h"

namespace mesk_tools {

// Called for every event, on the binder thread that delivered it.
using EventSink = std::function<void(const std::string& text, const Json& event)>;

std::shared_ptr<aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantStaIfaceCallback>
newPrintingMeskCallback(EventSink sink);
std::shared_ptr<aidl::vendor::mesk::hardware::wifi::supplicant::ICommonSupplicantStaIfaceCallback>
newPrintingCommonCallback(EventSink sink);
std::shared_ptr<aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantP2pIfaceCallback>
newPrintingP2pCallback(EventSink sink);

}  // namespace mesk_tools

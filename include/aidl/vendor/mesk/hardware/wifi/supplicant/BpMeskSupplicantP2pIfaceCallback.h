// BpMeskSupplicantP2pIfaceCallback, the client proxy of IMeskSupplicantP2pIfaceCallback, under the
// header name device sources include. The declarations live in IMeskSupplicantP2pIfaceCallback.h.
#pragma once

#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h"

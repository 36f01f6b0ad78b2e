// BnMeskSupplicantP2pIfaceCallback, the stub a service implementation of
// IMeskSupplicantP2pIfaceCallback derives from, under the header name device sources include. The
// declarations live in IMeskSupplicantP2pIfaceCallback.h.
#pragma once

#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h"

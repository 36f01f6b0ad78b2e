// BpMeskSupplicantP2pIface, the client proxy of IMeskSupplicantP2pIface, under the header name
// device sources include. The declarations live in IMeskSupplicantP2pIface.h.
#pragma once

#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h"

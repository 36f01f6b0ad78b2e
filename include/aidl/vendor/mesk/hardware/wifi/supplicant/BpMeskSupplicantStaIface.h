// BpMeskSupplicantStaIface, the client proxy of IMeskSupplicantStaIface, under the header name
// device sources include. The declarations live in IMeskSupplicantStaIface.h.
#pragma once

#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h"

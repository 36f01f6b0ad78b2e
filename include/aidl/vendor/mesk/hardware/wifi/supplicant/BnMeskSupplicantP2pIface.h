// BnMeskSupplicantP2pIface, the stub a service implementation of IMeskSupplicantP2pIface derives
// from, under the header name device sources include. The declarations live in
// IMeskSupplicantP2pIface.h.
#pragma once

#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h"

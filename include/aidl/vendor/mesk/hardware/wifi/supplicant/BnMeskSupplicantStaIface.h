// BnMeskSupplicantStaIface, the stub a service implementation of IMeskSupplicantStaIface derives
// from, under the header name device sources include. The declarations live in
// IMeskSupplicantStaIface.h.
#pragma once

#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h"

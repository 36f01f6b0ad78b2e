// BnMeskSupplicantStaIfaceCallback, the stub a service implementation of
// IMeskSupplicantStaIfaceCallback derives from, under the header name device sources include. The
// declarations live in IMeskSupplicantStaIfaceCallback.h.
#pragma once

#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h"

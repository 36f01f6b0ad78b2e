// BnCommonSupplicantStaIfaceCallback, the stub a service implementation of
// ICommonSupplicantStaIfaceCallback derives from, under the header name device sources include. The
// declarations live in ICommonSupplicantStaIfaceCallback.h.
#pragma once

#include "aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h"

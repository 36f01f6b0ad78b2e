// BpCommonSupplicantStaIfaceCallback, the client proxy of ICommonSupplicantStaIfaceCallback, under
// the header name device sources include. The declarations live in
// ICommonSupplicantStaIfaceCallback.h.
#pragma once

#include "aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h"

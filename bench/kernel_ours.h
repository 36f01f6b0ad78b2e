// Our side of the kernel benchmarks: the station service as the library serves it
// (doIntCommand answers kIntAnswer, doStringCommand echoes its second string) and a binder sink
// the platform serves (takeBinders reads every binder of the call and answers their count).
// The fleet's server process publishes both; kernel_wire_test serves them on the in-memory
// driver.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_ibinder.h>

#include <memory>

namespace kbench {

std::shared_ptr<aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantStaIface>
makeStation();

// The sink's class; the binders a client sends it may be of this class too (they are never
// called).
const AIBinder_Class* binderSinkClass();

}  // namespace kbench

// What the interface library shows to the programs that link it: the classes, their operations
// and their public statics. Everything else of the library stays inside it.
#pragma once

#define MESK_SUPPLICANT_EXPORT __attribute__((visibility("default")))
#define MESK_SUPPLICANT_HIDDEN __attribute__((visibility("hidden")))

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {
// The library's load-time registration: the one place that defines the package's binder classes,
// in their fixed order, and so the one friend of each interface's private class handle.
class LoadOrder;
}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

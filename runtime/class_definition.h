// The binder class of one interface and the local binders of its stubs.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>

#include <cstddef>

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

// Defines the class with the callbacks every interface shares and the interface's own dispatcher
// and method names (entry i names code i + 1). Null when the platform refuses the class, in which
// case nothing more is asked of it.
AIBinder_Class* defineInterfaceClass(const char* descriptor, AIBinder_Class_onTransact dispatcher,
                                     const char* const* names, size_t count);

template <size_t N>
AIBinder_Class* defineInterfaceClass(const char* descriptor, AIBinder_Class_onTransact dispatcher,
                                     const char* const (&names)[N]) {
  return defineInterfaceClass(descriptor, dispatcher, names, N);
}

// A new local binder of `clazz` whose user data keeps `implementation` alive, marked stable for
// use across the vendor interface.
ndk::SpAIBinder newStubBinder(const AIBinder_Class* clazz, ndk::ICInterface* implementation);

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal

/*
 * Registers an interface's binder class with the platform and creates local binders of such a
 * class, which has to be defined first.
 */
#include "runtime/class_definition.h"

#include <android/binder_stability.h>

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

using ndk::ICInterface;

AIBinder_Class* defineInterfaceClass(const char* descriptor, AIBinder_Class_onTransact dispatcher,
                                     const char* const* names, size_t count) {
  AIBinder_Class* clazz =
      AIBinder_Class_define(descriptor, ICInterface::ICInterfaceData::onCreate,
                            ICInterface::ICInterfaceData::onDestroy, dispatcher);
  if (clazz == nullptr) return nullptr;
  AIBinder_Class_setOnDump(clazz, ICInterface::ICInterfaceData::onDump);
  AIBinder_Class_setHandleShellCommand(clazz, ICInterface::ICInterfaceData::handleShellCommand);
  // The platform only reads the table; its C signature predates const.
  AIBinder_Class_setTransactionCodeToFunctionNameMap(clazz, const_cast<const char**>(names), count);
  return clazz;
}

ndk::SpAIBinder newStubBinder(const AIBinder_Class* clazz, ICInterface* implementation) {
  // The class's onCreate receives `implementation` and takes a shared reference to it, so a
  // shared_ptr must own it already.
  AIBinder* binder = AIBinder_new(clazz, implementation);
  // Stability has to be set before the binder goes to another process.
  AIBinder_markVintfStability(binder);
  // Takes over the reference AIBinder_new returned, without adding one.
  return ndk::SpAIBinder(binder);
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal
